// Class sheets saved while the server could not be reached, kept in the browser until they are
// sent, and the last copy of the lists the attendance page reads. Everything is filed under the
// account that made it: a sheet is only ever sent with that account's own sign-in, and signing
// out forgets that account's sheets and lists. Only api.js uses this module.

import * as store from './offline_store.js';

const listeners = new Set();
let sequence = 0;

// The account a session belongs to: its role and, for the staff accounts, its id.
export function accountOf(session) {
  if (!session || !session.role) return '';
  const id = session.id_prof ?? session.id ?? session.username ?? '';
  return `${session.role}:${id}`;
}

// 128 random bits in the form of a UUID. crypto.getRandomValues also works on the school's plain
// http address, where crypto.randomUUID does not exist.
export function newSheetId() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function onQueueChange(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function changed() {
  for (const listener of listeners) listener();
}

// The account's sheets, oldest first: they are sent in the order they were taken, so a sheet
// corrected later is never overwritten by the first version.
export async function sheetsOf(account) {
  const sheets = (await store.all(store.SHEETS)).filter((s) => s.account === account);
  return sheets.sort((a, b) => a.order - b.order);
}

export async function add(account, body, label) {
  const sheet = {
    id: body.sheet_id, account, body, label,
    queuedAt: new Date().toISOString(), order: Date.now() * 1000 + (sequence++ % 1000),
    state: 'waiting', error: '',
  };
  await store.put(store.SHEETS, sheet);
  changed();
  return sheet;
}

export async function drop(id) {
  await store.remove(store.SHEETS, id);
  changed();
}

// A sheet the server refused for good (another day, a class not the teacher's…): it stays, with
// the server's reason, until the teacher reads it and removes it.
export async function refuse(id, reason) {
  const sheet = await store.read(store.SHEETS, id);
  if (!sheet) return;
  await store.put(store.SHEETS, { ...sheet, state: 'refused', error: reason });
  changed();
}

export async function forget(account) {
  await store.removeWhere(store.SHEETS, (s) => s.account === account);
  await store.removeWhere(store.LISTS, (l) => l.account === account);
  changed();
}

export function keepList(account, url, data) {
  return store.put(store.LISTS, { key: `${account} ${url}`, account, url, data, keptAt: Date.now() });
}

export async function keptList(account, url) {
  const kept = await store.read(store.LISTS, `${account} ${url}`);
  return kept || null;
}
