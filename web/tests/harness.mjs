// What every browser test needs: a real server on a fresh demo school, on a free port, and a
// headless Debian chromium driven by playwright-core. Servers and browsers are stopped by the
// test that started them.
//
// Both clocks are pinned to the demo school's reference day (Thursday 10 December 2026, 09:00):
// attendance may only be taken for the current school day, so a run on a Friday would otherwise
// have nothing to record. The server runs under libfaketime, the browser under playwright's clock.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile, readFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const SERVER = process.env.VARENDA_SERVER ? path.resolve(process.env.VARENDA_SERVER) : path.join(root, 'build/asan/VarendaServer');
export const CHROMIUM = process.env.VARENDA_CHROMIUM || '/usr/bin/chromium';
export const SCHOOL_DAY = '2026-12-10';

// Where this machine's libfaketime is, whatever its architecture (the multiarch folder differs).
function faketimeLibrary() {
  if (process.env.VARENDA_FAKETIME_LIB) return process.env.VARENDA_FAKETIME_LIB;
  let listed = '';
  try {
    listed = execFileSync('dpkg', ['-S', 'libfaketimeMT.so.1'], { encoding: 'utf8' });
  } catch {
    throw new Error('libfaketime is not installed (Debian package libfaketime); scripts/setup installs it');
  }
  const file = listed.split('\n').map((line) => line.split(': ')[1]).find((p) => p && p.endsWith('/libfaketimeMT.so.1'));
  if (!file) throw new Error(`libfaketimeMT.so.1 not found in: ${listed}`);
  return file.trim();
}

export const OFFICE = { admin: 'vexil', user: '4739' };

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function waitForServer(url, child, log) {
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.pid === undefined) throw new Error(`the server exited (${child.exitCode}):\n${log()}`);
    try {
      const answer = await fetch(`${url}/api/version`);
      if (answer.ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`the server did not answer within 60 s:\n${log()}`);
}

// The school day must be the server's too, not only the browser's: a library that did not load
// would leave the server on the real date, and every write of "today" refused or misplaced.
async function expectServerDay(url) {
  const login = await fetch(`${url}/api/login`, { method: 'POST', body: JSON.stringify({ password: OFFICE.admin }) });
  const { token } = await login.json();
  const answer = await fetch(`${url}/api/summons/count`, { headers: { Authorization: `Bearer ${token}` } });
  const { server_time: serverTime } = await answer.json();
  if (!String(serverTime).startsWith(SCHOOL_DAY))
    throw new Error(`the server's clock says ${serverTime}, not the school day ${SCHOOL_DAY}: libfaketime did not take`);
}

// Starts the server on a new demo school. { pinClock: false } runs it on the real time; env
// adds to the server's environment; { platformFiles: true } writes the ministry platform's
// exports of the demo school into a downloads folder the server searches (server.downloads).
export async function startServer({ pinClock = true, env: extraEnv = {}, platformFiles = false } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'varenda-web-'));
  const port = await freePort();
  await writeFile(path.join(dir, 'config.json'),
    JSON.stringify({ port, open_browser: false, db_dir: path.join(dir, 'db') }));
  const downloads = path.join(dir, 'downloads');
  const env = { ...process.env, VARENDA_SWITCH_TO_8080: 'no', XDG_DOWNLOAD_DIR: downloads, ...extraEnv };
  if (pinClock) {
    Object.assign(env, {
      LD_PRELOAD: faketimeLibrary(),
      FAKETIME: `@${SCHOOL_DAY} 09:00:00`,
      // The sanitizer runtime wants to be first in the library list; the clock library is
      // loaded ahead of it on purpose.
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
    });
  }
  let output = '';
  const args = ['--demo', dir, ...(platformFiles ? ['--demo-platform-files', downloads] : [])];
  const spawnChild = () => {
    const started = spawn(SERVER, args, { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
    started.stdout.on('data', (d) => { output += d; });
    started.stderr.on('data', (d) => { output += d; });
    started.on('error', (error) => { output += `\n${error.message}`; });
    return started;
  };
  let child = spawnChild();
  const endChild = async () => {
    if (child.exitCode !== null) return;
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
    await ended;
    clearTimeout(timer);
  };
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitForServer(url, child, () => output);
    if (pinClock) await expectServerDay(url);
  } catch (error) {
    child.kill('SIGKILL');
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
  return {
    url,
    dir,
    db: path.join(dir, 'db', 'DB3.rar'),
    downloads,
    output: () => output,
    // Stops the server and starts it again on the same school, folder and port (the demo
    // school already there is kept).
    async restart() {
      await endChild();
      child = spawnChild();
      await waitForServer(url, child, () => output);
    },
    async stop() {
      await endChild();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
}

// A page on its own browser context (its own session storage), with the clock pinned.
// serviceWorkers: 'block' keeps the dashboard's service worker out, for tests that route requests.
export async function newPage(browser, { width = 1366, height = 768, pinClock = true, serviceWorkers = 'allow' } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale: 'ar-DZ', timezoneId: 'Africa/Algiers', serviceWorkers });
  const page = await context.newPage();
  if (pinClock) await page.clock.setFixedTime(new Date(`${SCHOOL_DAY}T09:00:00+01:00`));
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  // Whatever the server's Content-Security-Policy blocks (an inline script or style) is an error.
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/.test(message.text())) errors.push(message.text());
  });
  page.errors = errors;
  return page;
}

// JSON API calls from the test itself (to learn the PINs the director's pages show).
export async function api(server, method, route, { token, body } = {}) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const answer = await fetch(`${server.url}${route}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await answer.text();
  let data;
  try { data = JSON.parse(text); } catch { data = text; }
  return { status: answer.status, data };
}

export async function officeToken(server, role = 'admin') {
  const { status, data } = await api(server, 'POST', '/api/login', { body: { password: OFFICE[role] } });
  if (status !== 200) throw new Error(`${role} login refused: ${JSON.stringify(data)}`);
  return data.token;
}

export async function login(page, server, password, username) {
  await page.goto(`${server.url}/`);
  await page.getByLabel('كلمة المرور أو الرمز السري').fill(password);
  if (username) await page.getByLabel('اسم المستخدم (اختياري)').fill(username);
  await page.getByRole('button', { name: 'دخول' }).click();
  await page.locator('nav#menu').waitFor({ state: 'attached' });
}

// Waits until the page the address names has loaded what it shows (the dashboard marks <main>
// with the address once no load is under way).
export async function pageLoaded(page) {
  await page.waitForFunction(() => {
    const main = document.getElementById('main');
    return main !== null && main.dataset.loaded !== undefined && main.dataset.loaded === location.hash;
  });
}

// The menu entries the signed-in person sees (their titles, without the counters beside some).
export async function menuTitles(page) {
  return page.locator('nav#menu a').evaluateAll((links) => links.map((a) => [...a.childNodes]
    .filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('').trim()));
}

// axe-core, run inside the page; the serious and critical violations.
export async function axeViolations(page) {
  const source = await readFile(path.join(root, 'web/node_modules/axe-core/axe.min.js'), 'utf8');
  // Evaluated, not added as an inline script, which the page's Content-Security-Policy refuses.
  await page.evaluate(source);
  const result = await page.evaluate(async () => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.help} — ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
}

// Runs SQL on the demo school's file with the sqlite3 command line tool.
export function sqlite(db, sql) {
  return new Promise((resolve, reject) => {
    const child = spawn('sqlite3', ['-cmd', '.timeout 10000', db, sql], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`sqlite3: ${err}`))));
  });
}
