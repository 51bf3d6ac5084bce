// Every page of the dashboard, in menu order. A page is one module and one line here: its
// address, its menu title, the roles that see it (the server's gates decide what they may do;
// the menu only spares people pages that would refuse them), the polled counter shown beside
// its title if any (see office_alerts.js) and its view.

import { ALL, STAFF, ADMIN } from '../roles.js';
import { HomePage } from './home.js';
import { StudentsPage } from './students.js';
import { ClassesPage } from './classes.js';
import { RoomsPage } from './rooms.js';
import { SubjectsPage } from './subjects.js';
import { TeachersPage } from './teachers.js';
import { SupervisorsPage } from './supervisors.js';
import { TeacherImportPage } from './teacher_import.js';
import { AccountsPage } from './accounts.js';
import { PlatformFilePage } from './platform_file.js';
import { ParentsImportPage } from './parents_import.js';
import { RepeatersPage } from './repeaters.js';
import { TransfersPage } from './transfers.js';
import { AttendancePage } from './attendance.js';
import { AttendanceStatusPage } from './attendance_status.js';
import { DayAbsencesPage } from './day_absences.js';
import { MonthlyAbsencesPage } from './monthly_absences.js';
import { NoticesPage } from './notices.js';
import { StaffAbsencesPage } from './staff_absences.js';
import { SyncPage } from './sync.js';
import { DailyReportPage } from './daily_report.js';
import { SummonsPage } from './summons.js';
import { CertificatesPage } from './certificates.js';
import { HealthPage } from './health.js';
import { HealthListsPage } from './health_lists.js';
import { RegistersPage } from './registers.js';
import { PlanningPage } from './planning.js';
import { GroupsPage } from './groups.js';
import { CalendarPage } from './calendar.js';
import { ChatPage } from './chat.js';
import { MailPage } from './mail.js';
import { SettingsPage } from './settings.js';
import { BackupsPage } from './backups.js';
import { AuditPage } from './audit.js';

export const PAGES = [
  { path: '', title: 'الرئيسية', roles: ALL, view: HomePage },
  { path: 'students', title: 'التلاميذ', roles: ALL, view: StudentsPage },
  { path: 'classes', title: 'الأقسام والتوقيت', roles: ALL, view: ClassesPage },
  { path: 'rooms', title: 'القاعات', roles: STAFF, view: RoomsPage },
  { path: 'subjects', title: 'المواد', roles: STAFF, view: SubjectsPage },
  { path: 'teachers', title: 'الأساتذة', roles: STAFF, view: TeachersPage },
  { path: 'supervisors', title: 'المشرفون التربويون', roles: STAFF, view: SupervisorsPage },
  { path: 'teacher-import', title: 'استيراد الأساتذة من الرقمنة', roles: ADMIN, view: TeacherImportPage },
  { path: 'platform-file', title: 'مقارنة التلاميذ مع الرقمنة', roles: ADMIN, view: PlatformFilePage },
  { path: 'parents-import', title: 'بيانات الأولياء من الرقمنة', roles: ADMIN, view: ParentsImportPage },
  { path: 'repeaters', title: 'المعيدون وأرقام التعريف', roles: ['admin', 'user'], view: RepeatersPage },
  { path: 'transfers', title: 'التحويلات من الرقمنة', roles: STAFF, view: TransfersPage },
  { path: 'accounts', title: 'الحسابات', roles: ADMIN, view: AccountsPage },
  { path: 'attendance', title: 'تسجيل الغيابات', roles: ['admin', 'user', 'teacher', 'supervisor'], view: AttendancePage },
  { path: 'attendance-status', title: 'متابعة تسجيل الغيابات', roles: ['admin', 'user', 'supervisor'], badge: 'attendance', view: AttendanceStatusPage },
  { path: 'absences', title: 'غيابات اليوم', roles: ALL, view: DayAbsencesPage },
  { path: 'absences-month', title: 'الغيابات الشهرية', roles: STAFF, view: MonthlyAbsencesPage },
  { path: 'notices', title: 'الإشعارات والإعذارات', roles: STAFF, view: NoticesPage },
  { path: 'staff-absences', title: 'غيابات الأساتذة والمشرفين', roles: STAFF, view: StaffAbsencesPage },
  { path: 'summons', title: 'استدعاءات الأولياء', roles: ['admin', 'user', 'supervisor', 'teacher'], badge: 'summons', view: SummonsPage },
  { path: 'certificates', title: 'طلبات الشهادات المدرسية', roles: STAFF, badge: 'certificates', view: CertificatesPage },
  { path: 'health', title: 'الملف الصحي للتلميذ', roles: STAFF, view: HealthPage },
  { path: 'health-lists', title: 'القوائم الصحية', roles: STAFF, view: HealthListsPage },
  { path: 'registers', title: 'السجلات والقوائم الخاصة', roles: STAFF, view: RegistersPage },
  { path: 'planning', title: 'التعويضات وقاعات الأعمال التطبيقية', roles: ['admin', 'user', 'supervisor'], view: PlanningPage },
  { path: 'groups', title: 'الأفواج الخاصة', roles: STAFF, view: GroupsPage },
  { path: 'calendar', title: 'رزنامة التواريخ المهمة', roles: ALL, view: CalendarPage },
  { path: 'chat', title: 'المحادثة الفورية', roles: ALL, badge: 'chat', view: ChatPage },
  { path: 'mail', title: 'البريد الداخلي', roles: ALL, badge: 'mail', view: MailPage },
  { path: 'daily-report', title: 'التقرير اليومي', roles: ADMIN, view: DailyReportPage },
  { path: 'sync', title: 'المزامنة مع قاعدة المؤسسة', roles: ALL, view: SyncPage },
  { path: 'settings', title: 'الإعدادات', roles: ADMIN, view: SettingsPage },
  { path: 'backups', title: 'النسخ الاحتياطية', roles: ADMIN, view: BackupsPage },
  { path: 'audit', title: 'سجل العمليات', roles: ADMIN, view: AuditPage },
];

export function pagesFor(role) {
  return PAGES.filter((page) => page.roles.includes(role));
}

export function findPage(path) {
  return PAGES.find((page) => page.path === path);
}
