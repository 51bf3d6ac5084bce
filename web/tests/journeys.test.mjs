// The dashboard in a real browser, against the real server on a fresh demo school.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login, menuTitles, pageLoaded, SCHOOL_DAY } from './harness.mjs';
import { accounts, teacherPin, unusedPin } from './people.mjs';

let server;
let browser;
let people;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  people = await accounts(server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function signedIn(password, options) {
  const page = await newPage(browser, options);
  await login(page, server, password);
  return page;
}

const EVERYONE = ['الرئيسية', 'التلاميذ', 'الأقسام والتوقيت'];
const STAFF_PAGES = ['القاعات', 'المواد', 'الأساتذة', 'المشرفون التربويون'];
const ABSENCES = ['غيابات اليوم', 'الغيابات الشهرية', 'الإشعارات والإعذارات', 'غيابات الأساتذة والمشرفين'];
const SYNC = 'المزامنة مع قاعدة المؤسسة';
const SUMMONS = 'استدعاءات الأولياء';
const CERTIFICATES = 'طلبات الشهادات المدرسية';
const RECORDS = ['الملف الصحي للتلميذ', 'القوائم الصحية', 'السجلات والقوائم الخاصة'];
const PLANNING = 'التعويضات وقاعات الأعمال التطبيقية';
const GROUPS = 'الأفواج الخاصة';
const CALENDAR = 'رزنامة التواريخ المهمة';
const MESSAGES = ['المحادثة الفورية', 'البريد الداخلي'];
const PLATFORM = ['مقارنة التلاميذ مع الرقمنة', 'بيانات الأولياء من الرقمنة'];
const REPEATERS = 'المعيدون وأرقام التعريف';
const TRANSFERS = 'التحويلات من الرقمنة';
const MARKED = 'متابعة تسجيل الغيابات';

describe('each role signs in and sees its own menu, and none of its pages is refused', () => {
  const roles = [
    ['admin', () => 'vexil', 'إدارة المؤسسة / المدير',
      [...EVERYONE, ...STAFF_PAGES, 'استيراد الأساتذة من الرقمنة', ...PLATFORM, REPEATERS, TRANSFERS, 'الحسابات', 'تسجيل الغيابات', MARKED, ...ABSENCES, SUMMONS, CERTIFICATES, ...RECORDS, PLANNING, GROUPS, CALENDAR, ...MESSAGES, 'التقرير اليومي', SYNC, 'الإعدادات', 'النسخ الاحتياطية', 'سجل العمليات']],
    ['user', () => '4739', 'مكتب مستشار التوجيه', [...EVERYONE, ...STAFF_PAGES, REPEATERS, TRANSFERS, 'تسجيل الغيابات', MARKED, ...ABSENCES, SUMMONS, CERTIFICATES, ...RECORDS, PLANNING, GROUPS, CALENDAR, ...MESSAGES, SYNC]],
    ['teacher', () => teacherPin(people.teachers[0]), 'أستاذ', [...EVERYONE, 'تسجيل الغيابات', 'غيابات اليوم', SUMMONS, CALENDAR, ...MESSAGES, SYNC]],
    ['supervisor', () => people.supervisors[0].password, 'مشرف تربوي', [...EVERYONE, ...STAFF_PAGES, TRANSFERS, 'تسجيل الغيابات', MARKED, ...ABSENCES, SUMMONS, CERTIFICATES, ...RECORDS, PLANNING, GROUPS, CALENDAR, ...MESSAGES, SYNC]],
    ['secretariat', () => people.secretariat[0].password, 'الأمانة', [...EVERYONE, ...STAFF_PAGES, TRANSFERS, ...ABSENCES, CERTIFICATES, ...RECORDS, GROUPS, CALENDAR, ...MESSAGES, SYNC]],
  ];
  for (const [role, password, label, menu] of roles) {
    test(role, async () => {
      const page = await signedIn(password());
      const refused = [];
      page.on('response', (r) => { if (r.url().includes('/api/') && [401, 403].includes(r.status())) refused.push(`${r.status()} ${r.url()}`); });
      assert.deepEqual(await menuTitles(page), menu);
      assert.match(await page.locator('.topbar .who').innerText(), new RegExp(label));
      for (const link of await page.locator('nav#menu a').all()) {
        await link.click();
        await pageLoaded(page);
        assert.equal(await page.locator('.state.error').count(), 0, `${await link.innerText()}: ${await page.locator('.state.error').allInnerTexts()}`);
      }
      assert.deepEqual(refused, []);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});

test('the director opens the statistics and the charts are drawn', async () => {
  const page = await signedIn('vexil');
  await page.locator('#chart-history svg rect.bar').first().waitFor();
  assert.equal(await page.locator('#chart-history svg rect.bar').count(), 15);
  assert.equal(await page.locator('#chart-levels svg rect.bar').count(), 4);
  assert.equal(await page.locator('#chart-gender svg rect.bar').count(), 8);
  assert.equal(await page.locator('#chart-classes svg rect.bar').count(), people.allClasses.length);
  // The last column is the day itself, and its height follows its figure.
  const today = await page.locator('.stat', { hasText: 'غيابات التلاميذ اليوم' }).locator('.stat-value').innerText();
  assert.ok(Number(today) > 0);
  const last = page.locator('#chart-history svg rect.bar').last();
  assert.match(await last.locator('title').textContent(), new RegExp(`10/12: .* ${today}$`));
  assert.ok(Number(await last.getAttribute('height')) > 0);
  await page.context().close();
});

test('search finds a student by a misspelled family name, only with the tolerant search', async () => {
  const page = await signedIn('vexil');
  await page.getByRole('link', { name: 'التلاميذ', exact: true }).click();
  // The demo school has بوشارب; the letter ا is missing from the search.
  await page.getByLabel('البحث بالاسم أو اللقب أو تاريخ الميلاد').fill('بوشرب');
  await page.getByRole('button', { name: 'بحث', exact: true }).click();
  const names = page.locator('table.list tbody tr td:nth-child(2)');
  await names.first().waitFor();
  const found = await names.allInnerTexts();
  assert.ok(found.length > 0 && found.every((n) => n.includes('بوشارب')), found.join(', '));
  await page.getByLabel('بحث متسامح مع الأخطاء الإملائية').uncheck();
  await page.getByRole('button', { name: 'بحث', exact: true }).click();
  await page.getByText('لا توجد نتائج للبحث عن «بوشرب»').waitFor();
  await page.context().close();
});

test('a teacher takes attendance for a class of theirs, and other classes are not offered', async () => {
  const teacher = people.teachers.find((t) => t.assigned_classes.length >= 2);
  const page = await signedIn(teacherPin(teacher), { width: 390, height: 844 });
  await page.goto(`${server.url}/#/attendance`);
  await page.locator('#att-class option').nth(1).waitFor({ state: 'attached' });
  const offered = (await page.locator('#att-class option').evaluateAll((os) => os.map((o) => o.value))).filter(Boolean);
  assert.deepEqual(offered.sort(), [...teacher.assigned_classes].sort());
  const other = people.allClasses.map((c) => c.codclasse).find((c) => !teacher.assigned_classes.includes(c));
  assert.ok(other && !offered.includes(other));

  const code = teacher.assigned_classes[0];
  await page.locator('#att-class').selectOption(code);
  let toggles = page.locator('.roll-toggle');
  await toggles.first().waitFor();
  if (await toggles.first().isDisabled()) {
    // No lesson for this class this morning: the afternoon has them.
    await page.getByRole('button', { name: 'المساء' }).click();
    toggles = page.locator('.roll-toggle');
    await toggles.first().waitFor();
  }
  // A student not yet absent today (a locator that stays on that student once marked).
  const index = (await toggles.evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-pressed')))).indexOf('false');
  const free = toggles.nth(index);
  const name = (await free.locator('.roll-name').innerText()).trim();
  await free.click();
  assert.equal(await free.getAttribute('aria-pressed'), 'true');
  await page.getByRole('button', { name: 'حفظ الغيابات' }).click();
  await page.getByText(/حُفظت الورقة/).waitFor();

  await page.getByRole('link', { name: 'غيابات اليوم' }).last().click();
  const row = page.locator('table.list tbody tr', { hasText: name });
  await row.waitFor();
  assert.match(await row.innerText(), new RegExp(code));
  assert.match(await row.innerText(), /مكتوب/);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the director changes a supervisor\'s PIN and the old sign-in is refused', async () => {
  const supervisor = people.supervisors[0];
  const supPage = await signedIn(supervisor.password);
  const admin = await signedIn('vexil');
  await admin.getByRole('link', { name: 'الحسابات' }).click();
  await admin.getByRole('tab', { name: 'المشرفون' }).click();
  const row = admin.locator(`tr[data-username="${supervisor.username}"]`);
  await row.getByRole('button', { name: 'تعديل' }).click();
  const pin = unusedPin(people);
  await admin.getByLabel('الرمز السري').fill(pin);
  await admin.getByRole('button', { name: 'حفظ الحساب' }).click();
  await row.getByText(pin).waitFor();

  // The supervisor's next request carries the old token: back to sign-in, with the reason.
  await supPage.getByRole('link', { name: 'التلاميذ' }).click();
  await supPage.getByText('انتهت صلاحية الدخول أو تغيرت كلمة المرور').waitFor();
  assert.equal(await supPage.locator('nav#menu').count(), 0);
  await supPage.getByLabel('كلمة المرور أو الرمز السري').fill(supervisor.password);
  await supPage.getByRole('button', { name: 'دخول' }).click();
  await supPage.getByText('اسم المستخدم أو كلمة المرور غير صحيحة').waitFor();
  await supPage.getByLabel('كلمة المرور أو الرمز السري').fill(pin);
  await supPage.getByRole('button', { name: 'دخول' }).click();
  // Signed in again, on the page that was refused.
  await supPage.getByRole('heading', { name: 'التلاميذ' }).waitFor();
  await admin.context().close();
  await supPage.context().close();
});

test('the pinned school day is the one the server sees', async () => {
  // Guards the harness: every journey above assumes both clocks agree.
  const page = await signedIn('vexil');
  await page.goto(`${server.url}/#/absences`);
  assert.equal(await page.locator('#day-date').inputValue(), SCHOOL_DAY.split('-').reverse().join('/'));
  await page.context().close();
});
