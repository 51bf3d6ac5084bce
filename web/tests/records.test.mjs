// The office's records in the browser: a student's health file with a medical certificate sent,
// shown and refused when too large; a special list printed; the registration fees corrected; the
// director's own documents (groups, important dates, practical-work rooms) kept across a reload.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login } from './harness.mjs';
import { accounts } from './people.mjs';

let server;
let browser;
let page;

// A 1×1 PNG.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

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

async function openHealthFile(on) {
  await on.goto(`${server.url}/#/health`);
  await on.getByLabel('القسم').selectOption('1م1');
  const student = on.getByLabel('التلميذ(ة)');
  await student.locator('option').nth(1).waitFor({ state: 'attached' });
  const name = (await student.locator('option').nth(1).innerText()).split(' — ')[0];
  await student.selectOption({ index: 1 });
  await on.getByRole('heading', { level: 2, name }).waitFor();
  return name;
}

test('the director keeps a student\'s health file and its medical certificate, and a file too large is refused with the reason', async () => {
  await openHealthFile(page);
  await page.getByText('لا يوجد ملف صحي بعد').waitFor();
  await page.getByLabel('مرض مزمن').check();
  await page.getByLabel('المرض المزمن').fill('داء السكري "النوع الأول"');
  await page.getByLabel('مكان الدواء في المؤسسة').fill('مكتب المراقبة العامة');
  await page.getByRole('button', { name: 'حفظ الملف الصحي' }).click();
  await page.getByText('تم حفظ الملف الصحي').waitFor();
  await page.reload();
  await page.getByText(/ملف صحي محفوظ/).waitFor();
  assert.equal(await page.getByLabel('المرض المزمن').inputValue(), 'داء السكري "النوع الأول"');

  // A scan too large: the server's reason is shown next to the form, and nothing typed is lost.
  await page.getByLabel('الطبيب').fill('د. بن عيسى');
  await page.getByLabel('صورة الشهادة').setInputFiles({ name: 'كبيرة.png', mimeType: 'image/png', buffer: Buffer.alloc(10 * 1024 * 1024 + 1, 1) });
  await page.getByRole('button', { name: 'حفظ الشهادة' }).click();
  await page.locator('#cert-error', { hasText: 'يتجاوز الحد المسموح به (10 ميغابايت)' }).waitFor();
  assert.equal(await page.getByLabel('الطبيب').inputValue(), 'د. بن عيسى');
  assert.equal(await page.getByRole('button', { name: 'حفظ الشهادة' }).isEnabled(), true);

  await page.getByLabel('التشخيص').fill('متابعة دورية');
  await page.getByLabel('صورة الشهادة').setInputFiles({ name: 'شهادة.png', mimeType: 'image/png', buffer: PIXEL });
  await page.getByRole('button', { name: 'حفظ الشهادة' }).click();
  const row = page.locator('table.list tbody tr', { hasText: 'د. بن عيسى' });
  await row.waitFor();
  assert.match(await row.innerText(), /متابعة دورية/);
  assert.equal(await page.getByLabel('الطبيب').inputValue(), '');

  // Shown from the bytes the server keeps, fetched with the token.
  await row.getByRole('button', { name: /عرض/ }).click();
  const picture = page.locator('dialog .file-view img');
  await picture.waitFor();
  assert.match(await picture.getAttribute('src'), /^blob:/);
  assert.equal(await picture.evaluate((img) => img.complete && img.naturalWidth), 1);
  await page.getByRole('button', { name: 'إغلاق', exact: true }).click();

  page.once('dialog', (dialog) => dialog.accept());
  await row.getByRole('button', { name: /حذف الشهادة/ }).click();
  await page.getByText('لا توجد شهادات طبية لهذا التلميذ').waitFor();
  assert.deepEqual(page.errors, []);
});

test('the counsellor\'s office reads the health file without being offered to change it', async () => {
  const office = await newPage(browser);
  try {
    await login(office, server, '4739');
    await openHealthFile(office);
    await office.getByText('للاطلاع فقط').waitFor();
    assert.equal(await office.getByLabel('المرض المزمن').isDisabled(), true);
    assert.equal(await office.getByRole('button', { name: 'حفظ الملف الصحي' }).count(), 0);
    assert.equal(await office.getByRole('button', { name: 'حفظ الشهادة' }).count(), 0);
  } finally {
    await office.context().close();
  }
});

test('a certificate is shown as what its bytes are: a PDF in a tab of its own, a page dressed as a PDF refused', async () => {
  await openHealthFile(page);
  await page.getByLabel('الطبيب').fill('د. مراد');
  await page.getByLabel('صورة الشهادة').setInputFiles({ name: 'شهادة.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n%%EOF\n') });
  await page.getByRole('button', { name: 'حفظ الشهادة' }).click();
  const row = page.locator('table.list tbody tr', { hasText: 'د. مراد' });
  await row.waitFor();
  await row.getByRole('button', { name: /عرض/ }).click();
  const open = page.locator('dialog .file-view').getByRole('link', { name: 'فتح المستند' });
  await open.waitFor();
  assert.equal(await page.locator('dialog iframe').count(), 0);
  const [tab] = await Promise.all([page.context().waitForEvent('page'), open.click()]);
  await tab.waitForLoadState();
  assert.match(tab.url(), /^blob:/);
  assert.equal(await tab.evaluate(() => document.contentType), 'application/pdf');
  await tab.close();
  await page.getByRole('button', { name: 'إغلاق', exact: true }).click();

  await page.getByLabel('صورة الشهادة').setInputFiles({ name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.from('<script>parent.stolen = localStorage.length</script>') });
  await page.getByRole('button', { name: 'حفظ الشهادة' }).click();
  await page.locator('#cert-error', { hasText: 'نوع ملف الشهادة غير مقبول' }).waitFor();
  page.once('dialog', (dialog) => dialog.accept());
  await row.getByRole('button', { name: /حذف الشهادة/ }).click();
  await row.waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
});

test('a supervisor reads what keeps the student safe, and neither the rest nor the certificates', async () => {
  const people = await accounts(server);
  const supervisor = await newPage(browser);
  try {
    await login(supervisor, server, people.supervisors[0].password);
    await openHealthFile(supervisor);
    await supervisor.getByText('ما يلزم لسلامة التلميذ').waitFor();
    assert.equal(await supervisor.getByLabel('مرض مزمن').count(), 1);
    assert.equal(await supervisor.getByLabel('هاتف الطوارئ').count(), 1);
    for (const hidden of ['ملاحظات', 'التوصيات اليومية', 'زمرة الدم']) assert.equal(await supervisor.getByLabel(hidden).count(), 0, hidden);
    assert.equal(await supervisor.getByRole('heading', { name: 'الشهادات الطبية' }).count(), 0);
    assert.deepEqual(supervisor.errors, []);
  } finally {
    await supervisor.context().close();
  }
});

test('a special list prints on its own, with the school\'s heading and every student', async () => {
  await page.goto(`${server.url}/#/registers?tab=lists&list=twins`);
  await page.getByText(/^التوائم: \d+/).waitFor();
  const count = Number((await page.getByText(/^التوائم: \d+/).innerText()).split(': ')[1]);
  assert.ok(count > 0);
  await page.emulateMedia({ media: 'print' });
  try {
    const printed = page.locator('.printed-list');
    assert.equal(await printed.isVisible(), true);
    assert.match(await printed.innerText(), /الجمهورية الجزائرية الديمقراطية الشعبية[\s\S]*قائمة التوائم/);
    assert.equal(await printed.locator('tbody tr').count(), count);
    assert.equal(await page.locator('.printed-list tbody tr').first().locator('td').last().innerText().then((t) => t.startsWith('توأم مع:')), true);
    for (const hidden of ['nav#menu', '.topbar', 'table.list', '#special-list']) assert.equal(await page.locator(hidden).first().isVisible(), false, hidden);
  } finally {
    await page.emulateMedia({ media: 'screen' });
  }
});

test('the director corrects a registration fee', async () => {
  await page.goto(`${server.url}/#/registers?tab=tracking`);
  await page.getByLabel('القسم').selectOption({ label: '1م2' });
  const fee = page.locator('select[aria-label^="رسوم التسجيل لـ"]').first();
  await fee.waitFor();
  const who = (await fee.getAttribute('aria-label')).replace('رسوم التسجيل لـ ', '');
  const paid = Number(await page.locator('.stat', { hasText: 'دفعوا الرسوم' }).locator('.stat-value').innerText());
  const next = (await fee.inputValue()) === '1' ? '0' : '1';
  await fee.selectOption(next);
  await page.getByText('1 تعديل غير محفوظ').waitFor();
  await page.getByRole('button', { name: 'حفظ التعديلات' }).click();
  await page.getByText('تم حفظ 1 تعديل').waitFor();
  await page.reload();
  const again = page.getByLabel(`رسوم التسجيل لـ ${who}`);
  await again.waitFor();
  assert.equal(await again.inputValue(), next);
  assert.equal(Number(await page.locator('.stat', { hasText: 'دفعوا الرسوم' }).locator('.stat-value').innerText()), paid + (next === '1' ? 1 : -1));
});

test('a group of students, an important date and a practical-work room are kept across a reload', async () => {
  await page.goto(`${server.url}/#/groups`);
  await page.getByLabel('اسم الفوج الجديد').fill('نادي المطالعة');
  await page.getByRole('button', { name: 'إنشاء' }).click();
  await page.getByLabel('القسم').selectOption('2م1');
  await page.getByRole('button', { name: 'إضافة القسم كاملاً' }).click();
  await page.locator('table.list tbody tr').nth(20).waitFor();
  const members = await page.locator('table.list tbody tr').count();
  assert.ok(members > 20);
  await page.getByRole('button', { name: 'حفظ الأفواج' }).click();
  await page.getByText('تم حفظ الأفواج').waitFor();
  await page.reload();
  await page.getByRole('link', { name: /نادي المطالعة/ }).click();
  await page.locator('table.list tbody tr').nth(members - 1).waitFor();
  assert.equal(await page.locator('table.list tbody tr').count(), members);

  await page.goto(`${server.url}/#/calendar`);
  await page.getByRole('button', { name: 'موعد جديد' }).click();
  await page.getByLabel('العنوان').fill('امتحانات الفصل الأول');
  await page.getByLabel('النوع').selectOption('exam');
  await page.getByLabel('اليوم (أو أول يوم)').fill('06/12/2026');
  await page.getByLabel('آخر يوم (للعطل والفترات)').fill('01/12/2026');
  await page.getByRole('button', { name: 'إضافة الموعد' }).click();
  await page.getByText('يوم النهاية قبل يوم البداية.').waitFor();
  await page.getByLabel('آخر يوم (للعطل والفترات)').fill('17/12/2026');
  await page.getByRole('button', { name: 'إضافة الموعد' }).click();
  await page.getByRole('button', { name: 'حفظ الرزنامة' }).click();
  await page.getByText('تم حفظ رزنامة التواريخ المهمة').waitFor();
  await page.reload();
  await page.locator('.calendar-list li', { hasText: 'امتحانات الفصل الأول' }).waitFor();
  assert.match(await page.locator('.calendar-list li', { hasText: 'امتحانات الفصل الأول' }).innerText(), /06\/12\/2026[\s\S]*17\/12\/2026[\s\S]*امتحان/);

  await page.goto(`${server.url}/#/planning?tab=rooms`);
  const cell = page.getByLabel('قاعة العلوم الفيزيائية للقسم 3م2');
  await cell.selectOption({ index: 1 });
  const room = await cell.inputValue();
  await page.getByText(`القسم 3م2: العلوم الفيزيائية في ${room}`).waitFor();
  await page.reload();
  assert.equal(await page.getByLabel('قاعة العلوم الفيزيائية للقسم 3م2').inputValue(), room);
  assert.deepEqual(page.errors, []);
});
