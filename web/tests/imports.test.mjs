// The ministry platform's exports on the demo school, end to end: the student list compared
// with the school's, the parents and parent accounts imported, the repeaters and the national
// numbers previewed and then written. The server writes the demo school's exports into the
// downloads folder it searches.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, launchBrowser, newPage, login, sqlite, pageLoaded, axeViolations } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer({ platformFiles: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const statValue = (scope, label) => scope.locator('.stat', { has: scope.page().locator('.stat-label', { hasText: new RegExp(`^${label}$`) }) }).locator('.stat-value').innerText();

async function open(page, address) {
  await page.goto(`${server.url}/#/${address}`);
  await pageLoaded(page);
}

test('the platform list is compared with the school, kept across a reload, and read from an Arabic code page file too', async () => {
  const page = await newPage(browser);
  await login(page, server, 'vexil');
  await open(page, 'platform-file');
  await page.getByText('لا توجد مقارنة بعد.').waitFor();
  await page.getByRole('button', { name: 'قراءة أحدث ملف من التنزيلات' }).click();
  const result = page.getByTestId('comparison');
  await result.waitFor();
  assert.equal(await statValue(result, 'على الرقمنة فقط'), '4');
  const missing = Number(await statValue(result, 'في المؤسسة فقط'));
  assert.ok(missing > 0);
  assert.ok(Number(await statValue(result, 'بيانات مختلفة')) > 0);
  assert.match(await page.locator('table.list tbody').innerText(), /بوزيد/);
  await page.getByRole('tab', { name: /بيانات مختلفة/ }).click();
  assert.match(await page.locator('table.list tbody').innerText(), /القسم:|تاريخ الميلاد:|رقم التعريف:/);
  await page.screenshot({ path: '/tmp/varenda-platform-file-desktop.png', fullPage: true });

  // The comparison is the server's: a reload shows it again.
  await page.reload();
  await pageLoaded(page);
  await result.waitFor();
  assert.equal(await statValue(result, 'في المؤسسة فقط'), String(missing));

  // The same list saved in the Arabic code page gives the same answer.
  await page.locator('#platform-file').setInputFiles(path.join(server.downloads, 'ansi', 'eleve_arabic.xls'));
  await page.getByRole('button', { name: 'مقارنة الملف المختار' }).click();
  await page.getByText('eleve_arabic.xls').waitFor();
  assert.equal(await statValue(result, 'على الرقمنة فقط'), '4');
  assert.equal(await statValue(result, 'في المؤسسة فقط'), String(missing));
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('parents and parent accounts are imported, listed, and pushed into the empty columns after a confirmation', async () => {
  const page = await newPage(browser, { width: 390, height: 844 });
  await login(page, server, 'vexil');
  await open(page, 'parents-import');
  // A file that is not JSON says so, and the choice stays.
  await page.locator('#parents-file').setInputFiles(path.join(server.downloads, 'repeaters.csv'));
  await page.getByRole('button', { name: 'استيراد بيانات الأولياء' }).click();
  await page.getByText(/ليس ملف JSON صالحاً/).waitFor();

  await page.locator('#parents-file').setInputFiles(path.join(server.downloads, 'parents.json'));
  await page.getByRole('button', { name: 'استيراد بيانات الأولياء' }).click();
  const parents = page.getByTestId('parents-result');
  await parents.waitFor({ timeout: 120000 });
  assert.ok(Number(await statValue(parents, 'حُدّثوا')) > 0);
  // The four newcomers at least; a student the platform gives another birth day and no number of
  // the school's is not found either.
  assert.ok(Number(await statValue(parents, 'غير مسجلين')) >= 4);
  await page.getByRole('tab', { name: /غير مسجلين في المؤسسة/ }).click();
  assert.match(await parents.locator('table.list tbody').innerText(), /غير مسجل في المؤسسة/);
  await page.screenshot({ path: '/tmp/varenda-parents-phone.png', fullPage: true });

  await page.locator('#accounts-file').setInputFiles(path.join(server.downloads, 'parent_accounts.json'));
  await page.getByRole('button', { name: 'حفظ حسابات الأولياء' }).click();
  const accounts = page.getByTestId('accounts-result');
  await accounts.waitFor({ timeout: 120000 });
  assert.ok(Number(await statValue(accounts, 'منها باسم التلميذ')) > 0);
  assert.ok(Number(await statValue(accounts, 'حُفظت')) > 0);

  await page.getByLabel(/^بحث/).fill('0550999999');
  await page.getByRole('button', { name: 'بحث', exact: true }).click();
  await page.getByText('نتائج البحث: 0').waitFor();  // the child of another school was left out

  // Five students whose phone and address the office never typed.
  await sqlite(server.db, "UPDATE tbleleve SET tel = NULL, adresse = '' WHERE ideleve IN (SELECT ideleve FROM tbleleve ORDER BY ideleve LIMIT 5)");
  await page.getByRole('button', { name: 'نقل البيانات الناقصة إلى قاعدة المؤسسة' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'تأكيد النقل' }).click();
  const pushed = page.getByTestId('push-result');
  await pushed.waitFor({ timeout: 120000 });
  assert.equal(await statValue(pushed, 'هواتف'), '5');
  const empty = await sqlite(server.db, "SELECT COUNT(*) FROM tbleleve WHERE ideleve IN (SELECT ideleve FROM tbleleve ORDER BY ideleve LIMIT 5) AND (tel IS NULL OR tel = '')");
  assert.equal(empty.trim(), '0');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('repeaters are previewed by the office and written by the director; national numbers are shown before they are written', async () => {
  const office = await newPage(browser);
  await login(office, server, '4739');
  await open(office, 'repeaters');
  await office.getByRole('button', { name: 'البحث عن ملف المعيدين في التنزيلات' }).click();
  const preview = office.getByTestId('repeaters-preview');
  await preview.waitFor();
  assert.equal(await statValue(preview, 'غير مسجلين'), '1');
  assert.ok(Number(await statValue(preview, 'يُعلَّمون معيدين')) > 0);
  await office.getByText('تطبيق التغييرات من صلاحيات المدير.').waitFor();
  await office.context().close();

  const page = await newPage(browser);
  await login(page, server, 'vexil');
  await open(page, 'repeaters');
  await page.getByRole('button', { name: 'البحث عن ملف المعيدين في التنزيلات' }).click();
  await page.getByTestId('repeaters-preview').waitFor();
  const marked = Number(await statValue(page.getByTestId('repeaters-preview'), 'يُعلَّمون معيدين'));
  const before = Number(await sqlite(server.db, "SELECT COUNT(*) FROM tbleleve WHERE redoublant = 'نعم'"));
  await page.getByRole('button', { name: 'تطبيق التغييرات' }).click();
  await page.getByRole('dialog').getByText(`يُعلَّم ${marked} تلميذاً معيدين.`).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'تأكيد الكتابة' }).click();
  await page.getByText(/تم تحديث صفة الإعادة/).waitFor();
  const afterCount = Number(await sqlite(server.db, "SELECT COUNT(*) FROM tbleleve WHERE redoublant = 'نعم'"));
  assert.equal(afterCount, before + marked);

  await page.getByRole('tab', { name: 'أرقام التعريف الوطنية' }).click();
  await page.getByRole('button', { name: 'قراءة أحدث ملف من التنزيلات' }).click();
  const ids = page.getByTestId('ids-preview');
  await ids.waitFor();
  const shown = await ids.locator('table.list tbody tr').count();
  assert.ok(shown > 0);
  const without = Number(await sqlite(server.db, "SELECT COUNT(*) FROM tbleleve WHERE id_national IS NULL OR id_national = ''"));
  await page.getByRole('button', { name: 'كتابة الأرقام في قاعدة المؤسسة' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'تأكيد الكتابة' }).click();
  const written = page.getByTestId('ids-result');
  await written.waitFor();
  assert.equal(await statValue(written, 'كُتبت'), String(shown));
  const left = Number(await sqlite(server.db, "SELECT COUNT(*) FROM tbleleve WHERE id_national IS NULL OR id_national = ''"));
  assert.ok(left < without);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: '/tmp/varenda-repeaters-phone.png', fullPage: true });
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('transfers are loaded from the downloads folder, compared with the school, and a class set by hand stays', async () => {
  const page = await newPage(browser);
  await login(page, server, 'vexil');
  await open(page, 'transfers');
  await page.getByText('لم تُستورد التحويلات بعد').waitFor();
  await page.getByRole('button', { name: 'تحميل ملف التحويلات من التنزيلات' }).click();
  const transfers = page.getByTestId('transfers');
  await transfers.getByText(/آخر تحديث: \d{4}-/).waitFor();
  // Three of the four newcomers were accepted; none of them is in the school database yet.
  assert.equal(await statValue(transfers, 'وافدون'), '3');
  assert.equal(await statValue(transfers, 'وافدون لم يُسجلوا'), '3');
  const row = transfers.locator('table.list tbody tr', { hasText: 'بوزيد' });
  const field = row.getByLabel(/^فوج /);
  await field.fill('2م3');
  await row.getByRole('button', { name: 'حفظ' }).click();
  await page.getByText(/تم حفظ وتحديث الفوج التربوي بنجاح/).waitFor();
  await page.reload();
  await pageLoaded(page);
  assert.equal(await page.getByTestId('transfers').locator('table.list tbody tr', { hasText: 'بوزيد' }).getByLabel(/^فوج /).inputValue(), '2م3');

  await page.getByRole('tab', { name: /المغادرون/ }).click();
  const departed = Number(await statValue(transfers, 'مغادرون'));
  assert.ok(departed > 0);
  assert.equal(await statValue(transfers, 'مغادرون ما زالوا مسجلين'), String(departed));
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: '/tmp/varenda-transfers-phone.png', fullPage: true });
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
