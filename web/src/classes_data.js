// The class list is wanted by several pages (students, attendance, day lists); one request
// per session is enough, and it is already limited to a teacher's own classes by the server.

import * as api from './api.js';

let pending = null;
let owner = null;

export function loadClasses() {
  const session = api.getSession();
  const token = session && session.token;
  if (!pending || owner !== token) {
    owner = token;
    pending = api.getKept('/api/classes').catch((error) => { pending = null; throw error; });
  }
  return pending;
}

// Levels in the order the classes come (the server sorts by level then code).
export function levelsOf(classes) {
  return [...new Set(classes.map((c) => c.niveau).filter(Boolean))];
}
