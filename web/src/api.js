// The one place that talks to the server. It keeps the session (token and who is signed in)
// for the browser tab, sends the token as a bearer header, turns every failure into an
// ApiError carrying the server's own text, and sends a user whose token is refused back to
// the sign-in page with the page to return to.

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

function sessionEnded(notice = SESSION_ENDED) {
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

export function logout() {
  const session = getSession();
  clearSession();
  notify('session');
  // The server ends the token too, so a copy left behind on this computer opens nothing. The
  // page does not wait for the answer.
  if (session) {
    fetch(buildUrl('/api/logout'), {
      method: 'POST', headers: { Authorization: `Bearer ${session.token}` }, cache: 'no-store',
    }).catch(() => {});
  }
}
