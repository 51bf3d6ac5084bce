// The director's audit log on the demo school: a teacher's sheet, a failed sign-in and a refused
// page are listed with who, when and from where, the filters narrow the list, and no secret
// typed anywhere appears in it.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login, pageLoaded, axeViolations, api, officeToken } from './harness.mjs';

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

test('the log lists writes, failed sign-ins and refusals, filtered, and never a secret', async () => {
  const token = await officeToken(server);
  const classes = await api(server, 'GET', '/api/classes', { token });
  const students = await api(server, 'GET', `/api/students?classe=${encodeURIComponent(classes.data[0].classe)}`, { token });
  const student = students.data[0];
  assert.equal((await api(server, 'POST', '/api/absences/students/save', {
    token,
    body: { date: '2026-12-10', classe: classes.data[0].classe, period: 'morning',
      absences: [{ ideleve: student.ideleve, nameleve: `${student.nom} ${student.prenom}`, is_absent: true }] },
  })).status, 200);
  assert.equal((await api(server, 'POST', '/api/login', { body: { password: 'not-the-password-9137' } })).status, 401);
  const user = await officeToken(server, 'user');
  assert.equal((await api(server, 'GET', '/api/audit', { token: user })).status, 403);

  const page = await newPage(browser);
  await login(page, server, 'vexil');
  await page.goto(`${server.url}/#/audit`);
  await pageLoaded(page);
  const rows = page.locator('table.list tbody tr');
  assert.ok(await rows.count() >= 3);
  const text = await page.locator('main').innerText();
  assert.doesNotMatch(text, /not-the-password-9137|vexil/);
  assert.match(text, /دخول فاشل/);
  assert.match(text, /وصول مرفوض/);
  await page.screenshot({ path: '/tmp/varenda-audit-desktop.png' });
  assert.deepEqual(await axeViolations(page), []);

  await page.getByLabel('العملية').selectOption('write');
  await pageLoaded(page);
  await page.getByLabel('رقم التلميذ').fill(String(student.ideleve));
  await page.getByRole('button', { name: 'بحث' }).click();
  await pageLoaded(page);
  assert.equal(await rows.count(), 1);
  assert.match(await rows.first().innerText(), /\/api\/absences\/students\/save/);

  // A justification keeps the values before and after it.
  const day = await api(server, 'GET', '/api/absences/students?date=2026-12-10', { token });
  const absence = day.data.find((a) => a.ideleve === student.ideleve);
  assert.equal((await api(server, 'POST', '/api/absences/students/save', {
    token, body: { mode: 'justify', date: '2026-12-10', id: absence.id, justifie: true, obs: 'شهادة طبية 4417' },
  })).status, 200);
  await page.reload();
  await pageLoaded(page);
  assert.equal(await rows.count(), 2);
  assert.match(await rows.first().innerText(), /obs: "" → شهادة طبية 4417/);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: '/tmp/varenda-audit-phone.png', fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
