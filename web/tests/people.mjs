// The demo school's people as the director's account pages list them: the tests learn the
// PINs there before signing in as teachers, supervisors and secretariat.

import { api, officeToken } from './harness.mjs';

export async function accounts(server) {
  const token = await officeToken(server);
  const [teachers, supervisors, secretariat] = await Promise.all([
    api(server, 'GET', '/api/admin/teachers-accounts', { token }),
    api(server, 'GET', '/api/admin/supervisors-accounts', { token }),
    api(server, 'GET', '/api/admin/secretariat-accounts', { token }),
  ]);
  return {
    token,
    teachers: teachers.data.accounts,
    allClasses: teachers.data.all_classes,
    supervisors: supervisors.data.accounts,
    secretariat: secretariat.data.accounts,
  };
}

// A teacher's PIN is what follows "username-" in the stored password.
export function teacherPin(account) {
  return account.password.slice(account.username.length + 1);
}

// A four-digit PIN that nobody holds yet.
export function unusedPin(people) {
  const taken = new Set(['4739', 'vexil',
    ...people.supervisors.map((a) => a.password), ...people.secretariat.map((a) => a.password),
    ...people.teachers.map(teacherPin)]);
  for (let n = 8123; ; n += 7) {
    if (!taken.has(String(n))) return String(n);
  }
}
