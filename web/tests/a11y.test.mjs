// axe-core finds no serious or critical accessibility fault on the main pages, at desktop and
// phone widths.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login, axeViolations, pageLoaded } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const PAGES = [
  ['home', ''], ['students', 'students?classe=1م1'], ['search', 'students?q=فاطمه&fuzzy=1'],
  ['timetable', 'classes?classe=2م3'], ['teachers', 'teachers'], ['accounts', 'accounts'],
  ['attendance', 'attendance?classe=1م1&period=morning'], ['day list', 'absences'], ['notices', 'notices'],
  ['staff absences', 'staff-absences'], ['subjects', 'subjects'], ['sync', 'sync'], ['daily report', 'daily-report'],
  ['summons', 'summons'], ['certificates', 'certificates'], ['health file', 'health?classe=1م1&ideleve=4'],
  ['health lists', 'health-lists'], ['special lists', 'registers?tab=lists&list=twins'], ['fees', 'registers?tab=tracking&classe=1 متوسط 1'],
  ['planning', 'planning'], ['rooms', 'planning?tab=rooms'], ['groups', 'groups'], ['calendar', 'calendar'],
  ['chat', 'chat?target=channel_general'], ['mail', 'mail'], ['settings', 'settings'],
];

for (const [width, height] of [[1366, 768], [390, 844]]) {
  describe(`${width}px wide`, () => {
    test('sign-in page', async () => {
      const page = await newPage(browser, { width, height });
      await page.goto(`${server.url}/`);
      await page.getByLabel('كلمة المرور أو الرمز السري').waitFor();
      assert.deepEqual(await axeViolations(page), []);
      await page.context().close();
    });
    test('pages of the director', async () => {
      const page = await newPage(browser, { width, height });
      await login(page, server, 'vexil');
      const faults = [];
      for (const [name, hash] of PAGES) {
        await page.goto(`${server.url}/#/${hash}`);
        await pageLoaded(page);
        for (const fault of await axeViolations(page)) faults.push(`${name}: ${fault}`);
      }
      assert.deepEqual(faults, []);
      await page.context().close();
    });
  });
}
