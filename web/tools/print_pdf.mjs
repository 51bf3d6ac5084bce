// Prints the dashboard's print views to PDF with chromium, for a person to look at the pages
// (pdftoppm -png turns them into pictures).
// Usage: VARENDA_SERVER=build/web/VarendaServer node web/tools/print_pdf.mjs [OUT_DIR]
// Writes into build/print by default (never committed).

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { startServer, launchBrowser, newPage, login, root, officeToken, api } from '../tests/harness.mjs';

const out = path.resolve(process.argv[2] || path.join(root, 'build/print'));
await mkdir(out, { recursive: true });
const server = await startServer();
const browser = await launchBrowser();
try {
  const token = await officeToken(server);
  await api(server, 'GET', '/api/admin/teachers-accounts', { token });
  await api(server, 'POST', '/api/summons/save', { token, body: {
    class_name: '1م1', student_name: 'بلقاسمي رحمة', parent_name: 'بلقاسمي مراد', teacher_name: 'ملاك قريشي',
    subject_name: 'اللغة العربية', appointment_time: '10:00', reason: 'تراجع ملحوظ في النتائج وكثرة الغيابات' } });
  await api(server, 'POST', '/api/certificates/requests/create', { token, body: {
    student_name: 'بلقاسمي رحمة', class_name: '1م1', birth_date: '2015-06-28' } });
  const page = await newPage(browser);
  // window.print() would wait for a dialog nobody answers; the PDF below is the printout.
  await page.addInitScript(() => { window.print = () => {}; });
  await login(page, server, 'vexil');

  await page.goto(`${server.url}/#/notices`);
  await page.getByRole('button', { name: /طباعة الكل/ }).click();
  await page.locator('.print-area .letter').first().waitFor({ state: 'attached' });
  await page.pdf({ path: path.join(out, 'notices.pdf'), format: 'A4', preferCSSPageSize: true });

  await page.goto(`${server.url}/#/accounts`);
  await page.getByRole('button', { name: /طباعة بطاقات الدخول/ }).click();
  await page.locator('.print-area .slip').first().waitFor({ state: 'attached' });
  await page.pdf({ path: path.join(out, 'slips.pdf'), format: 'A4', preferCSSPageSize: true });

  await page.goto(`${server.url}/#/daily-report`);
  await page.getByLabel('الإجراءات المتخذة').fill('استقبال أولياء التلاميذ المتغيبين وتوجيههم إلى مستشار التوجيه.\nمتابعة دخول التلاميذ بعد الاستراحة.');
  await page.getByLabel('ملاحظات وتوجيهات المدير').fill('السهر على انضباط التلاميذ في الساحة.');
  await page.locator('.print-area .report-print').waitFor({ state: 'attached' });
  await page.pdf({ path: path.join(out, 'daily_report.pdf'), format: 'A4', preferCSSPageSize: true });

  await page.goto(`${server.url}/#/summons`);
  await page.getByRole('button', { name: 'طباعة الاستدعاء' }).first().click();
  await page.locator('.print-area .letter').first().waitFor({ state: 'attached' });
  await page.pdf({ path: path.join(out, 'summons.pdf'), format: 'A4', preferCSSPageSize: true });

  await page.goto(`${server.url}/#/certificates`);
  await page.getByRole('button', { name: /طباعة شهادة/ }).first().click();
  await page.locator('.print-area .certificate').first().waitFor({ state: 'attached' });
  await page.pdf({ path: path.join(out, 'certificate.pdf'), format: 'A4', preferCSSPageSize: true });

  for (const [name, hash] of [['special_list', 'registers?tab=lists&list=repeaters'], ['incoming_register', 'registers?tab=incoming'],
    ['fees', 'registers?tab=tracking&classe=1 متوسط 1']]) {
    await page.goto(`${server.url}/#/${hash}`);
    await page.locator('.print-area .printed-list tbody tr').first().waitFor({ state: 'attached' });
    await page.pdf({ path: path.join(out, `${name}.pdf`), format: 'A4', preferCSSPageSize: true });
  }
  await page.context().close();
} finally {
  await browser.close();
  await server.stop();
}
console.log(`PDFs in ${out}`);
