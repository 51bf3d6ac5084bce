// Screenshots of the main pages at phone and desktop widths, for a person to look at.
// Usage: VARENDA_SERVER=build/web/VarendaServer node web/tools/screenshots.mjs [OUT_DIR]
// Writes into build/screenshots by default (never committed).

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { startServer, launchBrowser, newPage, login, root, api, officeToken } from '../tests/harness.mjs';

const out = path.resolve(process.argv[2] || path.join(root, 'build/screenshots'));
await mkdir(out, { recursive: true });
const PAGES = [
  ['home', ''], ['students', 'students?classe=1م1'], ['search', 'students?q=مصطفي&fuzzy=1'], ['classes', 'classes?classe=1م1'],
  ['rooms', 'rooms'], ['subjects', 'subjects'], ['teachers', 'teachers'], ['supervisors', 'supervisors'],
  ['accounts', 'accounts'], ['attendance', 'attendance?classe=1م1&period=morning'], ['absences', 'absences'],
  ['monthly', 'absences-month?year=2026&month=12'], ['notices', 'notices'], ['staff', 'staff-absences'], ['sync', 'sync'],
  ['import', 'teacher-import'], ['report', 'daily-report'], ['summons', 'summons'], ['certificates', 'certificates'],
  ['health', 'health?classe=1م1&ideleve=4'], ['health-lists', 'health-lists'], ['registers', 'registers?tab=lists&list=twins'],
  ['tracking', 'registers?tab=tracking&classe=1 متوسط 1'], ['incoming', 'registers?tab=incoming'],
  ['planning', 'planning'], ['rooms', 'planning?tab=rooms'], ['groups', 'groups'], ['calendar', 'calendar'],
  ['chat', 'chat'], ['chat-general', 'chat?target=channel_general'], ['mail', 'mail'],
];
const only = process.env.ONLY ? process.env.ONLY.split(',') : null;

const server = await startServer();
const browser = await launchBrowser();
try {
  const token = await officeToken(server);
  await api(server, 'GET', '/api/admin/teachers-accounts', { token });
  // Something to show on the pages of the office's desk.
  const post = (route, body) => api(server, 'POST', route, { token, body });
  const summons = { summon_type: 'parent', class_name: '1م1', teacher_name: 'ملاك قريشي', subject_name: 'اللغة العربية', appointment_time: '10:00' };
  await post('/api/summons/save', { ...summons, student_name: 'بلقاسمي رحمة', parent_name: 'بلقاسمي مراد', reason: 'تراجع ملحوظ في النتائج وكثرة الغيابات' });
  const { data: arrived } = await post('/api/summons/save', { ...summons, student_name: 'شابي وفاء', parent_name: 'شابي عمر', reason: 'سلوك غير لائق في القسم', urgency: 'urgent' });
  await post('/api/summons/mark-arrival', { id: arrived.id });
  await post('/api/summons/save', { summon_type: 'admin_call', teacher_name: 'ملاك قريشي', office_name: 'مكتب المدير', reason: 'توقيع محضر المجلس' });
  await post('/api/certificates/requests/create', { student_name: 'بلقاسمي رحمة', class_name: '1م1', birth_date: '2015-06-28', notes: 'ملف المنحة' });
  await post('/api/certificates/requests/create', { student_name: 'شابي وفاء', class_name: '1م1', birth_date: '2015-02-11' });
  await post('/api/medical/save', { ideleve: 4, nom: 'بلقاسمي', prenom: 'رحمة', classe: '1 متوسط 1', blood_type: 'O+', has_chronic_disease: 1,
    chronic_disease_type: 'الربو', medication_location: 'مكتب المراقبة', emergency_contact_name: 'بلقاسمي مراد', emergency_contact_phone: '0660006194',
    daily_recommendations: 'تجنب الجهد البدني الشديد', emergency_protocol: 'استعمال البخاخ ثم الاتصال بالولي' });
  await post('/api/medical/certificates/save', { ideleve: 4, date_certif: '2026-11-20', doctor_name: 'د. سعدي', specialty: 'أمراض صدرية', diagnostic: 'ربو', duration: '15 يوماً' });
  await post('/api/compensations/save', { teacher_name: 'قريشي ملاك', class_name: '1م1', subject_name: 'اللغة العربية', absence_date: '2026-12-07', absence_time: '3', comp_date: '2026-12-12', comp_time: '14:00', status: 'scheduled' });
  await post('/api/custom-groups/save', [{ id: 'g1', name: 'نادي العلوم', description: 'كل خميس مساءً', students: [{ ideleve: 4, nom: 'بلقاسمي', prenom: 'رحمة', classe: '1م1', birth_date: '2015-06-28' }] }]);
  await post('/api/important-dates/save', { events: [{ id: 'e1', date: '2026-12-18', end_date: '2027-01-03', title: 'عطلة الشتاء', kind: 'holiday' },
    { id: 'e2', date: '2027-01-12', title: 'رأس السنة الأمازيغية', kind: 'holiday' }, { id: 'e3', date: '2026-12-14', title: 'مجالس الأقسام', kind: 'council' }] });
  // A conversation and some mail, written by a supervisor to the director.
  const { data: sup } = await api(server, 'POST', '/api/login', { body: { password: (await api(server, 'GET', '/api/admin/supervisors-accounts', { token })).data.accounts[0].password } });
  const as = (route, body) => api(server, 'POST', route, { token: sup.token, body });
  await post('/api/chat/send', { target_id: 'channel_general', message: 'صباح الخير للجميع، اجتماع المجلس التربوي يوم الأحد على الساعة العاشرة.' });
  await as('/api/chat/send', { target_id: 'channel_general', message: 'تم، شكراً على الإعلام.' });
  await as('/api/chat/send', { target_id: 'channel_general', message: 'تقرير الانضباط لهذا الأسبوع: لا حوادث تُذكر، مع بعض التأخرات الصباحية في أقسام السنة الأولى التي سنتابعها مع الأولياء خلال الأسبوع القادم إن شاء الله.', file_name: 'تقرير.txt', file_data: Buffer.from('تقرير').toString('base64') });
  await as('/api/mailbox/send', { recipient_id: 'admin', recipient_name: 'المدير', subject: 'طلب رخصة غياب', body: 'أطلب رخصة غياب يوم الخميس القادم لظرف عائلي.', priority: 'urgent' });
  await as('/api/mailbox/send', { recipient_id: 'admin', recipient_name: 'المدير', subject: 'جدول المناوبة', body: 'مرفق جدول المناوبة للشهر القادم.', file_name: 'مناوبة.csv', file_data: Buffer.from('a,b').toString('base64') });
  for (const [label, width, height] of [['phone', 390, 844], ['desktop', 1366, 768]]) {
    const page = await newPage(browser, { width, height });
    await page.goto(`${server.url}/`);
    await page.screenshot({ path: path.join(out, `${label}-login.png`) });
    await login(page, server, 'vexil');
    for (const [name, hash] of PAGES) {
      if (only && !only.includes(name)) continue;
      await page.goto(`${server.url}/#/${hash}`);
      await page.waitForLoadState('networkidle');
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(out, `${label}-${name}.png`), fullPage: process.env.FULL === '1' });
    }
    if (label === 'phone') {
      await page.goto(`${server.url}/#/`);
      await page.getByRole('button', { name: 'القائمة' }).click();
      await page.screenshot({ path: path.join(out, 'phone-menu.png') });
    }
    if (page.errors.length) console.error('page errors:', page.errors);
    await page.context().close();
  }
} finally {
  await browser.close();
  await server.stop();
}
console.log(`screenshots in ${out}`);
