// The director's settings in the browser: a new office password takes effect at once (the old
// session ends, the new password opens the office), and the tunnel started from the page shows
// its public address as a link and a QR code. The tunnel client is the repository's stand-in,
// found as "cloudflared" on the server's PATH.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, symlink } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { SERVER, startServer, launchBrowser, newPage, login, pageLoaded, api, axeViolations } from './harness.mjs';

let server;
let browser;
let bin;

before(async () => {
  bin = await mkdtemp(path.join(tmpdir(), 'varenda-tunnel-'));
  await symlink(path.join(path.dirname(SERVER), 'fake_tunnel_client'), path.join(bin, 'cloudflared'));
  server = await startServer({
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      FAKE_TUNNEL_SCENARIO: 'quick',
      FAKE_TUNNEL_RECORD: path.join(bin, 'record.txt'),
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (bin) await rm(bin, { recursive: true, force: true });
});

test('the director changes the office password and signs in again with it', async () => {
  const page = await newPage(browser, { width: 390, height: 844 });
  await login(page, server, 'vexil');
  await page.goto(`${server.url}/#/settings`);
  await pageLoaded(page);
  assert.deepEqual(await axeViolations(page), []);

  // Two different texts are refused before anything is sent.
  await page.getByLabel('كلمة مرور المدير الجديدة').fill('Direction-2027');
  await page.getByLabel('أعد كتابة كلمة مرور المدير').fill('Direction-2028');
  await page.getByRole('button', { name: 'تغيير كلمات المرور' }).click();
  await page.getByText('كلمتا مرور المدير غير متطابقتين.').waitFor();

  await page.getByLabel('أعد كتابة كلمة مرور المدير').fill('Direction-2027');
  await page.getByRole('button', { name: 'تغيير كلمات المرور' }).click();
  await page.getByText('تم تغيير كلمة مرور المدير. سجّل الدخول بكلمة المرور الجديدة.').waitFor();

  const old = await api(server, 'POST', '/api/login', { body: { password: 'vexil' } });
  assert.equal(old.status, 401);
  await page.getByLabel('كلمة المرور أو الرمز السري').fill('Direction-2027');
  await page.getByRole('button', { name: 'دخول' }).click();
  await page.locator('nav#menu').waitFor({ state: 'attached' });
  // Back on the page the director was on.
  await page.getByRole('heading', { name: 'الإعدادات' }).waitFor();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a folder that does not hold the school database is refused with the reason', async () => {
  const page = await newPage(browser);
  await login(page, server, 'Direction-2027');
  await page.goto(`${server.url}/#/settings`);
  // The field shows the folder in force once the settings have come.
  await page.waitForFunction(() => document.getElementById('set-dbdir')?.value);
  const folder = page.getByLabel('المجلد', { exact: true });
  const before = await folder.inputValue();
  await folder.fill('/no/such/folder');
  await page.getByRole('button', { name: 'اختبار المجلد وحفظه' }).click();
  await page.getByText(/^فشل الاتصال بقاعدة البيانات في المسار الجديد: /).waitFor();
  // The server kept the folder it had.
  const token = await page.evaluate(() => JSON.parse(sessionStorage.getItem('varenda.session')).token);
  const { data } = await api(server, 'GET', '/api/config', { token });
  assert.equal(data.db_dir, before);
  await page.context().close();
});

test('the tunnel starts from the page and its address appears as a link', async () => {
  const page = await newPage(browser, { width: 390, height: 844 });
  await login(page, server, 'Direction-2027');
  await page.goto(`${server.url}/#/settings`);
  await page.getByText('متوقف').waitFor();
  await page.getByRole('button', { name: 'تشغيل النفق' }).click();
  const link = page.getByRole('link', { name: /trycloudflare\.com/ });
  await link.waitFor();
  assert.match(await link.getAttribute('href'), /^https:\/\/[a-z0-9-]+\.trycloudflare\.com$/);
  await page.getByRole('img', { name: /رمز QR للعنوان/ }).waitFor();
  await page.getByText('متصل').waitFor();
  await page.screenshot({ path: path.join(tmpdir(), 'varenda-settings-phone.png'), fullPage: true });

  await page.getByRole('button', { name: 'إيقاف النفق' }).click();
  await page.getByText('متوقف').waitFor();
  assert.equal(await link.count(), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
