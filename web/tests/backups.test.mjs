// The director's backups on the demo school: the home page warns while no good backup exists, a
// backup is taken from the page, a sheet saved after it is undone by restoring it, and the
// archive downloads.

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

async function sheetsOfTheDay() {
  const token = await officeToken(server);
  const view = await api(server, 'GET', '/api/attendance/completeness?period=morning', { token });
  return view.data.counts.taken;
}

test('a backup taken from the page brings back what was there when it is restored', async () => {
  const page = await newPage(browser);
  await login(page, server, 'vexil');
  await page.getByTestId('backup-warning').waitFor();
  await page.getByTestId('backup-warning').getByRole('link').click();
  await pageLoaded(page);
  await page.getByRole('button', { name: 'نسخة احتياطية الآن' }).click();
  const row = page.locator('tr[data-name]').first();
  await row.waitFor();
  assert.match(await row.innerText(), /يدوية/);
  assert.match(await row.innerText(), /سليمة/);
  await page.getByTestId('last-good').waitFor();
  assert.equal(await sheetsOfTheDay(), 0);

  // A class sheet saved after the backup.
  const token = await officeToken(server);
  const classes = await api(server, 'GET', '/api/classes', { token });
  const saved = await api(server, 'POST', '/api/absences/students/save', {
    token, body: { date: '2026-12-10', classe: classes.data[0].classe, period: 'morning', absences: [] },
  });
  assert.equal(saved.status, 200);
  assert.ok(await sheetsOfTheDay() > 0);

  const download = page.waitForEvent('download');
  await row.getByRole('button', { name: 'تنزيل' }).click();
  const file = await download;
  assert.match(file.suggestedFilename(), /^varenda-backup-.*\.zip$/);
  const bytes = await new Promise((resolve, reject) => {
    file.createReadStream().then((stream) => {
      const chunks = [];
      stream.on('data', (c) => chunks.push(c));
      stream.on('end', () => resolve(Buffer.concat(chunks)));
      stream.on('error', reject);
    }, reject);
  });
  assert.equal(bytes.subarray(0, 2).toString(), 'PK');

  await row.getByRole('button', { name: 'استرجاع' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  await page.screenshot({ path: '/tmp/varenda-backups-restore-desktop.png' });
  await dialog.getByRole('button', { name: 'استرجاع' }).click();
  await page.getByText(/استُرجعت النسخة/).waitFor();
  assert.equal(await sheetsOfTheDay(), 0);
  // The safety backup taken before the restore is listed too.
  await page.locator('tr[data-name]', { hasText: 'قبل الاسترجاع' }).waitFor();
  assert.deepEqual(await axeViolations(page), []);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: '/tmp/varenda-backups-phone.png', fullPage: true });
  await page.goto(`${server.url}/#/`);
  await pageLoaded(page);
  assert.equal(await page.getByTestId('backup-warning').count(), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('only the director reaches the backups', async () => {
  const user = await officeToken(server, 'user');
  for (const [method, route] of [['GET', '/api/backups'], ['POST', '/api/backups/create'], ['GET', '/api/backups/download?name=x.zip']])
    assert.equal((await api(server, method, route, { token: user })).status, 403, route);
});
