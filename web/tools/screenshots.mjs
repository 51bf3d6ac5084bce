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
  ['import', 'teacher-import'], ['report', 'daily-report'],
];
const only = process.env.ONLY ? process.env.ONLY.split(',') : null;

const server = await startServer();
const browser = await launchBrowser();
try {
  await api(server, 'GET', '/api/admin/teachers-accounts', { token: await officeToken(server) });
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
