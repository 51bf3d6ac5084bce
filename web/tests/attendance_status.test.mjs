// Which classes have been marked, on the demo school at 09:00 on its reference Thursday: the
// grid shows the first session over without a sheet and the second one under way, a sheet saved
// with nobody absent turns its class's morning green, the menu counts the lessons still without
// a sheet, and a teacher's home lists their own lessons of the day.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login, pageLoaded, axeViolations, api } from './harness.mjs';
import { accounts, teacherPin } from './people.mjs';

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

const CLASS = '3م2';
const statValue = (scope, label) => scope.locator('.stat', { has: scope.page().locator('.stat-label', { hasText: new RegExp(`^${label}$`) }) }).locator('.stat-value').innerText();

test('the grid shows what is taken, late and missing, and a sheet with nobody absent counts', async () => {
  const page = await newPage(browser);
  await login(page, server, 'vexil');
  // The menu counts the lessons without a sheet once its first poll is in.
  await page.locator('.menu-badge[data-feed="attendance"]').first().waitFor();
  await page.goto(`${server.url}/#/attendance-status`);
  await pageLoaded(page);
  const counts = page.getByTestId('completeness-counts');
  assert.equal(await statValue(counts, 'سُجّلت'), '0');
  const row = page.locator(`tr[data-classe="${CLASS}"]`);
  const statuses = async () => row.locator('td.lesson').evaluateAll((cells) => cells.map((c) => c.dataset.status));
  const before = await statuses();
  assert.ok(before.includes('late') || before.includes('missing'), before.join(' '));
  await page.screenshot({ path: '/tmp/varenda-attendance-status-desktop.png', fullPage: true });
  assert.deepEqual(await axeViolations(page), []);

  await page.goto(`${server.url}/#/attendance?classe=${encodeURIComponent(CLASS)}&period=morning`);
  await page.locator('.roll-toggle').first().waitFor();
  await page.getByRole('button', { name: 'حفظ الغيابات' }).click();
  await page.getByText(/حُفظت الورقة/).waitFor();

  await page.goto(`${server.url}/#/attendance-status?period=morning`);
  await pageLoaded(page);
  const after = await statuses();
  assert.ok(after.length > 0 && after.every((s) => s === 'taken'), after.join(' '));
  assert.match(await row.locator("td.lesson").first().innerText(), /غائبون: \d+/);
  assert.equal(await statValue(counts, 'سُجّلت'), String(after.length));
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: '/tmp/varenda-attendance-status-phone.png', fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a teacher's home lists their own lessons of the day and the secretariat may not see the grid", async () => {
  const people = await accounts(server);
  const token = people.token;
  // A teacher with lessons on the reference Thursday.
  let teacher = null;
  for (const account of people.teachers) {
    const login = await api(server, 'POST', '/api/login', { body: { password: teacherPin(account) } });
    const view = await api(server, 'GET', '/api/attendance/completeness', { token: login.data.token });
    if (view.data.counts && view.data.counts.lessons > 0) { teacher = { account, view: view.data }; break; }
  }
  assert.ok(teacher, 'a teacher with lessons today');
  const secretariat = await api(server, 'POST', '/api/login', { body: { password: people.secretariat[0].password } });
  assert.equal((await api(server, 'GET', '/api/attendance/completeness', { token: secretariat.data.token })).status, 403);
  assert.equal((await api(server, 'GET', '/api/attendance/completeness', { token })).status, 200);

  const page = await newPage(browser, { width: 390, height: 844 });
  await login(page, server, teacherPin(teacher.account));
  const mine = page.getByTestId('my-lessons');
  await mine.waitFor();
  assert.equal(await mine.locator('li').count(), teacher.view.counts.lessons);
  await page.screenshot({ path: '/tmp/varenda-teacher-home-phone.png', fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
