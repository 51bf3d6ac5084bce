// The five roles and who they are in the school's words.

export const ROLE_LABELS = {
  admin: 'إدارة المؤسسة / المدير',
  user: 'مكتب مستشار التوجيه',
  teacher: 'أستاذ',
  supervisor: 'مشرف تربوي',
  secretariat: 'الأمانة',
};

export const ALL = ['admin', 'user', 'teacher', 'supervisor', 'secretariat'];
// Everyone but teachers: the staff's own records are not for teachers to read.
export const STAFF = ['admin', 'user', 'supervisor', 'secretariat'];
export const ADMIN = ['admin'];
