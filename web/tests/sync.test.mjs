// With the school database refusing writes, a saved sheet waits in the server's own store,
// says so, and "write now" writes it once the database takes writes again.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login, sqlite, api } from './harness.mjs';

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

const LOCK = "CREATE TRIGGER refuse_absences BEFORE INSERT ON absanceleve BEGIN SELECT RAISE(ABORT, 'locked'); END;";
const UNLOCK = 'DROP TRIGGER refuse_absences;';

test('a sheet saved while the school database refuses writes is pending until "write now" after the release', async () => {
  const page = await newPage(browser);
  await login(page, server, 'vexil');
  const badge = page.locator('.sync-badge');
  await badge.and(page.locator('[data-count="0"]')).waitFor();

  await sqlite(server.db, LOCK);
  await page.goto(`${server.url}/#/attendance?classe=${encodeURIComponent('3م2')}&period=morning`);
  const toggles = page.locator('.roll-toggle');
  await toggles.first().waitFor();
  const index = (await toggles.evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-pressed')))).indexOf('false');
  const name = (await toggles.nth(index).locator('.roll-name').innerText()).trim();
  await toggles.nth(index).click();
  await page.getByRole('button', { name: 'حفظ الغيابات' }).click();
  await page.getByText(/حُفظت الورقة/).waitFor();
  // Kept by the server, not yet in the school database: the sheet, the day list and the badge say so.
  await toggles.nth(index).getByText('في الانتظار').waitFor();
  await badge.and(page.locator('[data-count="1"]')).waitFor();
  await page.goto(`${server.url}/#/absences?classe=${encodeURIComponent('3م2')}`);
  const row = page.locator('table.list tbody tr', { hasText: name });
  await row.getByText('لم يُكتب بعد في قاعدة المؤسسة').waitFor();

  // Still refused: the write fails and the page gives the reason.
  await badge.click();
  await page.getByRole('button', { name: 'الكتابة الآن في قاعدة المؤسسة' }).click();
  const result = page.getByTestId('sync-result');
  await result.waitFor();
  assert.match(await result.innerText(), /بعض السجلات لم تُكتب/);
  const pending = page.locator('table.list tbody tr', { hasText: name });
  await pending.getByText('locked').waitFor();

  await sqlite(server.db, UNLOCK);
  const button = page.getByRole('button', { name: 'الكتابة الآن في قاعدة المؤسسة' });
  await button.click();
  await page.getByText('لا توجد غيابات في الانتظار').waitFor();
  assert.equal(await result.locator('.stat', { hasText: 'تلاميذ كُتبوا' }).locator('.stat-value').innerText(), '1');
  await badge.and(page.locator('[data-count="0"]')).waitFor();
  const written = await sqlite(server.db, `SELECT COUNT(*) FROM absanceleve WHERE nameleve = '${name.replace(/'/g, "''")}' AND dateabsance LIKE '2026-12-10%';`);
  assert.equal(written.trim(), '1');

  await page.goto(`${server.url}/#/absences?classe=${encodeURIComponent('3م2')}`);
  await page.locator('table.list tbody tr', { hasText: name }).getByText('مكتوب').waitFor();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Last in this file: it leaves the loopback address throttled.
test('after too many wrong passwords the server\'s throttle message is shown as it is', async () => {
  let status = 0;
  for (let i = 0; i < 12 && status !== 429; i += 1) {
    ({ status } = await api(server, 'POST', '/api/login', { body: { password: `wrong-${i}` } }));
  }
  assert.equal(status, 429);
  const page = await newPage(browser);
  await page.goto(`${server.url}/`);
  await page.getByLabel('كلمة المرور أو الرمز السري').fill('vexil');
  await page.getByRole('button', { name: 'دخول' }).click();
  await page.getByRole('alert').getByText('محاولات دخول فاشلة كثيرة. يرجى الانتظار بضع دقائق ثم المحاولة من جديد.').waitFor();
  assert.equal(await page.locator('nav#menu').count(), 0);
  await page.context().close();
});
