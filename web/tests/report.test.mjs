// The daily report: the director writes the day's texts, they survive a reload, a number that
// another day already uses is refused with the server's reason, and the print shows the texts.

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

test('today\'s report opens with the day\'s absences, and a written section survives a reload', async () => {
  await page.getByRole('link', { name: 'التقرير اليومي' }).click();
  await page.getByRole('heading', { name: /التقرير رقم 1 — الخميس 10 ديسمبر 2026/ }).waitFor();
  assert.ok(await page.locator('table.report-table').first().locator('tbody tr').count() > 0);
  const text = 'استقبال أولياء تلاميذ القسم 1م1 — سطر ثانٍ\nوسطر ثالث';
  await page.getByLabel('الإجراءات المتخذة').fill(text);
  await page.getByText('تغييرات غير محفوظة').waitFor();
  await page.getByRole('button', { name: 'حفظ التقرير' }).click();
  await page.getByText('تم حفظ التقرير').waitFor();
  await page.reload();
  await page.getByRole('heading', { name: /التقرير رقم 1/ }).waitFor();
  assert.equal(await page.getByLabel('الإجراءات المتخذة').inputValue(), text);
  assert.equal(await page.getByText('تغييرات غير محفوظة').count(), 0);
});

test('a number that another day uses is refused with the reason, and the typed text stays', async () => {
  await page.goto(`${server.url}/#/daily-report`);
  await page.getByRole('button', { name: /التقرير السابق/ }).click();
  await page.getByRole('heading', { name: /الأربعاء 9 ديسمبر 2026/ }).waitFor();
  await page.getByLabel('ملاحظات الناظر').fill('دخول متأخر لبعض التلاميذ');
  await page.getByLabel('رقم التقرير', { exact: true }).fill('1');
  await page.getByRole('button', { name: 'حفظ التقرير' }).click();
  await page.locator('#report-save-error', { hasText: 'مستعمل في تقرير يوم 10/12/2026' }).waitFor();
  assert.equal(await page.getByLabel('ملاحظات الناظر').inputValue(), 'دخول متأخر لبعض التلاميذ');
  assert.equal(await page.getByRole('button', { name: 'حفظ التقرير' }).isEnabled(), true);
});

test('what was typed and not saved is still there after a visit to another page', async () => {
  await page.goto(`${server.url}/#/daily-report?date=2026-12-08`);
  await page.getByRole('heading', { name: /الثلاثاء 8 ديسمبر 2026/ }).waitFor();
  await page.getByLabel('ملاحظات عامة حول سير اليوم').fill('مسودة لم تحفظ');
  await page.getByRole('link', { name: 'الرئيسية' }).click();
  await page.locator('#chart-history').waitFor();
  await page.goBack();
  assert.equal(await page.getByLabel('ملاحظات عامة حول سير اليوم').inputValue(), 'مسودة لم تحفظ');
  await page.getByText('تغييرات غير محفوظة').waitFor();
});

test('the print shows the heading, the number and the texts, and nothing of the screen', async () => {
  await page.goto(`${server.url}/#/daily-report`);
  await page.getByRole('heading', { name: /التقرير رقم 1/ }).waitFor();
  await page.emulateMedia({ media: 'print' });
  try {
    const printed = page.locator('.report-print');
    assert.equal(await printed.isVisible(), true);
    assert.match(await printed.innerText(), /التقرير اليومي رقم 1[\s\S]*ليوم الخميس 10 ديسمبر 2026[\s\S]*استقبال أولياء تلاميذ القسم 1م1/);
    assert.equal(await page.locator('.report-form').isVisible(), false);
    assert.equal(await page.locator('nav#menu').isVisible(), false);
  } finally {
    await page.emulateMedia({ media: 'screen' });
  }
  assert.deepEqual(page.errors, []);
});
