// The one place that talks to the server. It keeps the session (token and who is signed in)
// for the browser tab, sends the token as a bearer header, turns every failure into an
// ApiError carrying the server's own text, and sends a user whose token is refused back to
// the sign-in page with the page to return to. Class sheets that cannot reach the server wait
// in the browser's queue (offline_queue.js) and are sent, once each, when it answers again.

import * as queue from './offline_queue.js';

const SESSION_KEY = 'varenda.session';
const RETURN_KEY = 'varenda.returnTo';
const NOTICE_KEY = 'varenda.loginNotice';

export class ApiError extends Error {
  constructor(message, status, body) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
  }
}

export const NETWORK_ERROR = 'تعذر الاتصال بالخادم. تحقق من الشبكة ثم أعد المحاولة.';
export const SESSION_ENDED = 'انتهت صلاحية الدخول أو تغيرت كلمة المرور. يرجى تسجيل الدخول من جديد.';
export const SHEETS_WAIT_NOTICE = 'انتهت صلاحية الدخول وفي هذا الجهاز أوراق غياب تنتظر الإرسال: سجّل الدخول بحسابك نفسه لتُرسل.';

export function getSession() {
  try {
    const session = JSON.parse(sessionStorage.getItem(SESSION_KEY) || 'null');
    return session && session.token ? session : null;
  } catch {
    return null;
  }
}

function setSession(session) {
  sessionStorage.setItem(SESSION_KEY, JSON.stringify(session));
}

export function clearSession() {
  sessionStorage.removeItem(SESSION_KEY);
}

// The page a refused user wanted, to open once signed in again.
export function takeReturnTo() {
  const page = sessionStorage.getItem(RETURN_KEY);
  sessionStorage.removeItem(RETURN_KEY);
  return page;
}

export function takeLoginNotice() {
  const notice = sessionStorage.getItem(NOTICE_KEY);
  sessionStorage.removeItem(NOTICE_KEY);
  return notice;
}

const listeners = new Set();

// Called after every write that may change the pending absences or the session.
export function onChange(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function notify(kind) {
  for (const listener of listeners) listener(kind);
}

// Sheets of the signed-in account waiting in this browser, counted after every change.
let waitingHere = 0;

function sessionEnded(notice = SESSION_ENDED) {
  // Whoever sees the sign-in page must know that signing in again sends what waits.
  if (waitingHere > 0 && notice === SESSION_ENDED) notice = SHEETS_WAIT_NOTICE;
  const current = location.hash || '#/';
  if (!current.startsWith('#/login')) sessionStorage.setItem(RETURN_KEY, current);
  sessionStorage.setItem(NOTICE_KEY, notice);
  clearSession();
  notify('session');
  location.hash = '#/login';
}

// Back to the sign-in page with a word of why, keeping the page to return to (after the
// person's own password changed, which ended their session on the server).
export function signInAgain(notice) {
  sessionEnded(notice);
}

function buildUrl(path, query) {
  const url = new URL(path, location.origin);
  for (const [key, value] of Object.entries(query || {})) {
    if (value !== undefined && value !== null && value !== '') url.searchParams.set(key, value);
  }
  // Spaces travel as %20, which every reader of a query takes for a space (a "+" typed by the
  // user is already %2B here).
  return url.pathname + url.search.replace(/\+/g, '%20');
}

async function readBody(response) {
  const text = await response.text();
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function errorText(status, body) {
  if (body && typeof body === 'object' && typeof body.error === 'string' && body.error) return body.error;
  if (typeof body === 'string' && body.trim()) return body.trim();
  return `خطأ من الخادم (${status})`;
}

// One request. GETs are tried a second time when the network fails; writes never are, so a
// sheet is never sent twice.
export async function request(method, path, { query, body, auth = true } = {}) {
  const headers = {};
  const session = getSession();
  if (auth && session) headers.Authorization = `Bearer ${session.token}`;
  const init = { method, headers, cache: 'no-store' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const url = buildUrl(path, query);
  let response;
  for (let attempt = 0; ; attempt += 1) {
    try {
      response = await fetch(url, init);
      break;
    } catch {
      if (method !== 'GET' || attempt >= 1) throw new ApiError(NETWORK_ERROR, 0, null);
    }
  }
  const data = await readBody(response);
  if (response.ok) return data;
  if (response.status === 401 && auth && session) {
    sessionEnded();
    throw new ApiError(SESSION_ENDED, 401, data);
  }
  throw new ApiError(errorText(response.status, data), response.status, data);
}

export const get = (path, query) => request('GET', path, { query });

// A file the server sends as bytes (attachments): fetched with the token like everything else,
// and handed over as a Blob with the name the server gives, never as an address that would have
// to carry the token.
export async function getFile(path, query) {
  const session = getSession();
  const headers = session ? { Authorization: `Bearer ${session.token}` } : {};
  let response;
  try {
    response = await fetch(buildUrl(path, query), { headers, cache: 'no-store' });
  } catch {
    throw new ApiError(NETWORK_ERROR, 0, null);
  }
  if (!response.ok) {
    const data = await readBody(response);
    if (response.status === 401 && session) {
      sessionEnded();
      throw new ApiError(SESSION_ENDED, 401, data);
    }
    throw new ApiError(errorText(response.status, data), response.status, data);
  }
  const blob = await response.blob();
  return { blob, name: fileNameOf(response.headers.get('Content-Disposition')) };
}

// The name in a Content-Disposition header: filename* (UTF-8, exact) before filename.
export function fileNameOf(disposition) {
  const text = String(disposition || '');
  const exact = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(text);
  if (exact) {
    try { return decodeURIComponent(exact[1].trim()); } catch { /* fall through */ }
  }
  const plain = /filename\s*=\s*"([^"]*)"/i.exec(text) || /filename\s*=\s*([^;]+)/i.exec(text);
  return plain ? plain[1].trim() : '';
}

export async function post(path, body) {
  const answer = await request('POST', path, { body: body ?? {} });
  notify(path);
  return answer;
}

export async function login(password, username) {
  const body = { password };
  if (username) body.username = username;
  const answer = await request('POST', '/api/login', { body, auth: false });
  setSession({ ...answer, token: answer.token, role: answer.role });
  notify('session');
  return answer;
}

// Signing out forgets the account's waiting sheets and kept lists: the next person to use this
// browser must find nothing of it. The page asks first when sheets are still waiting.
export async function logout() {
  const session = getSession();
  clearSession();
  notify('session');
  if (session) await queue.forget(queue.accountOf(session)).catch(() => {});
  // The server ends the token too, so a copy left behind on this computer opens nothing. The
  // page does not wait for the answer.
  if (session) {
    fetch(buildUrl('/api/logout'), {
      method: 'POST', headers: { Authorization: `Bearer ${session.token}` }, cache: 'no-store',
    }).catch(() => {});
  }
}

// ---- class sheets that survive a lost signal ----

const SHEET_PATH = '/api/absences/students/save';

// No answer, or the tunnel's answer for a server it cannot reach: the sheet waits.
const unreachable = (status) => status === 0 || status === 502 || status === 503 || status === 504;

export const onSheetsChange = queue.onQueueChange;

export async function waitingSheets() {
  const session = getSession();
  return session ? queue.sheetsOf(queue.accountOf(session)) : [];
}

export async function cancelSheet(id) {
  await queue.drop(id);
}

// Saves a class sheet: sent at once when the server answers, else kept in the queue (also when
// the sign-in expired, then sent after the same person signs in again). Sheets go in the order
// they were taken, so while older ones wait, a new one waits behind them. Answers
// { answer } from the server, or { queued: true }.
export async function saveSheet(sheet, label) {
  const session = getSession();
  const account = queue.accountOf(session);
  const body = { ...sheet, sheet_id: queue.newSheetId() };
  const older = (await queue.sheetsOf(account)).some((s) => s.state === 'waiting');
  if (!older && navigator.onLine !== false) {
    try {
      return { answer: await post(SHEET_PATH, body) };
    } catch (error) {
      if (!unreachable(error.status) && error.status !== 401) throw error;
      if (error.status === 401) sessionStorage.setItem(NOTICE_KEY, SHEETS_WAIT_NOTICE);
    }
  }
  await queue.add(account, body, label);
  sendWaitingSheets();
  return { queued: true };
}

let sending = null;

// Sends the signed-in account's waiting sheets, one at a time, oldest first; stops at the first
// that cannot reach the server. A sheet carries its id, so one the server applied before its
// answer was lost is answered again, not applied twice.
export function sendWaitingSheets() {
  if (!sending) sending = sendSheets().catch(() => {}).finally(() => { sending = null; });
  return sending;
}

async function sendSheets() {
  const session = getSession();
  if (!session) return;
  for (const sheet of await queue.sheetsOf(queue.accountOf(session))) {
    if (sheet.state !== 'waiting') continue;
    const current = getSession();
    if (!current || current.token !== session.token) return;
    let response;
    try {
      response = await fetch(buildUrl(SHEET_PATH), {
        method: 'POST', cache: 'no-store', body: JSON.stringify(sheet.body),
        headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
      });
    } catch {
      return;
    }
    const data = await readBody(response);
    if (response.ok) {
      await queue.drop(sheet.id);
      notify(SHEET_PATH);
      continue;
    }
    if (response.status === 401) {
      sessionEnded(SHEETS_WAIT_NOTICE);
      return;
    }
    // The server is there but could not keep the sheet now: it is tried again later.
    if (unreachable(response.status) || response.status === 429 || response.status >= 500) return;
    await queue.refuse(sheet.id, errorText(response.status, data));
  }
}

// Sends waiting sheets when the browser is back online, after each sign-in, and every few
// seconds while any wait (a server that was down comes back without the browser noticing).
export function startSheetQueue() {
  const count = () => waitingSheets()
    .then((sheets) => { waitingHere = sheets.filter((s) => s.state === 'waiting').length; }, () => {});
  queue.onQueueChange(count);
  count();
  window.addEventListener('online', () => sendWaitingSheets());
  onChange((kind) => {
    if (kind !== 'session') return;
    count();
    if (getSession()) sendWaitingSheets();
  });
  setInterval(() => { if (getSession()) sendWaitingSheets(); }, 15000);
  sendWaitingSheets();
}

// A list the attendance page needs: from the server when it answers (and kept for later), else
// the copy kept the last time, so a sheet can be taken with no signal.
export async function getKept(path, query) {
  const session = getSession();
  const account = queue.accountOf(session);
  const url = buildUrl(path, query);
  try {
    const data = await get(path, query);
    // An answer that arrives after its account signed out is not kept for the next person.
    const now = getSession();
    if (session && now && now.token === session.token) queue.keepList(account, url, data).catch(() => {});
    return data;
  } catch (error) {
    if (!unreachable(error.status)) throw error;
    const kept = await queue.keptList(account, url).catch(() => null);
    if (!kept) throw error;
    return kept.data;
  }
}
