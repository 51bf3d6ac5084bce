// The office's everyday work in the browser: justifying, staff absences, the teacher file, the
// subjects dictionary, and a refused import whose reason is shown.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login } from './harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await newPage(browser);
  await login(page, server, 'vexil');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('an absence of the day is justified with its reason', async () => {
  await page.goto(`${server.url}/#/absences`);
  const row = page.locator('table.list tbody tr', { hasText: 'غير مبرَّر' }).first();
  const name = await row.locator('td').first().innerText();
  await row.getByRole('button', { name: 'تبرير' }).click();
  await page.getByLabel('الغياب مبرَّر').check();
  await page.getByLabel('الملاحظة (سبب الغياب)').fill('شهادة طبية');
  await page.getByRole('button', { name: 'حفظ التبرير' }).click();
  const same = page.locator('table.list tbody tr', { hasText: name });
  await same.getByText('شهادة طبية').waitFor();
  assert.match(await same.innerText(), /مبرَّر/);
  assert.doesNotMatch(await same.innerText(), /غير مبرَّر/);
});

test('a teacher\'s absence takes the classes of their timetable for the day', async () => {
  await page.goto(`${server.url}/#/staff-absences`);
  await page.getByRole('button', { name: 'تسجيل غياب أستاذ' }).click();
  const select = page.locator('#ta-teacher');
  await select.locator('option').nth(1).waitFor({ state: 'attached' });
  // The first teacher who teaches on Thursday.
  const options = await select.locator('option').evaluateAll((os) => os.map((o) => o.value).filter(Boolean));
  let slots = [];
  for (const value of options) {
    await select.selectOption(value);
    slots = (await page.locator('.slots input').evaluateAll((is) => is.map((i) => i.value))).filter(Boolean);
    if (slots.length) break;
  }
  assert.ok(slots.length > 0);
  const teacher = (await select.locator('option:checked').innerText()).split(' — ')[0];
  await page.getByLabel('السبب').fill('عطلة مرضية');
  await page.getByRole('button', { name: 'حفظ الغياب' }).click();
  const row = page.locator('table.list tbody tr', { hasText: teacher });
  await row.getByText('عطلة مرضية').waitFor();
  assert.match(await row.innerText(), new RegExp(slots[0]));
  assert.match(await row.innerText(), /مكتوب/);
});

test('a supervisor\'s morning absence is recorded', async () => {
  await page.goto(`${server.url}/#/staff-absences?tab=supervisors`);
  await page.getByRole('button', { name: 'تسجيل غياب مشرف' }).click();
  const select = page.locator('#sa-who');
  await select.locator('option').nth(1).waitFor({ state: 'attached' });
  const who = await select.locator('option').nth(1).getAttribute('value');
  await select.selectOption(who);
  await page.getByLabel('السبب').fill('مهمة إدارية');
  await page.getByRole('button', { name: 'حفظ الغياب' }).click();
  const row = page.locator('table.list tbody tr', { hasText: who });
  await row.getByText('مهمة إدارية').waitFor();
});

test('the director edits a teacher\'s file', async () => {
  await page.goto(`${server.url}/#/teachers`);
  const first = page.locator('table.list tbody tr').first();
  await first.getByRole('button').click();
  await page.getByLabel('الهاتف').fill('0555123456');
  await page.getByRole('button', { name: 'حفظ ملف الأستاذ' }).click();
  await page.locator('table.list tbody tr').first().getByText('0555123456').waitFor();
});

test('the subjects dictionary keeps what the director saved', async () => {
  await page.goto(`${server.url}/#/subjects`);
  await page.getByLabel('الاسم المختصر لـ الرياضيات').fill('رياضيات');
  await page.getByRole('button', { name: 'حفظ القاموس' }).click();
  await page.getByText('تم حفظ قاموس المواد').waitFor();
  await page.reload();
  assert.equal(await page.getByLabel('الاسم المختصر لـ الرياضيات').inputValue(), 'رياضيات');
});

test('an import the server refuses shows the server\'s reason and can be tried again', async () => {
  await page.goto(`${server.url}/#/teacher-import`);
  await page.getByRole('button', { name: 'استعمال الملف المحفوظ في الخادم' }).click();
  await page.getByText('لم يتم العثور على ملف teachers_data.json').waitFor();
  assert.equal(await page.getByRole('button', { name: 'استعمال الملف المحفوظ في الخادم' }).isEnabled(), true);
  assert.deepEqual(page.errors, []);
});
