// The office's desk in the browser: a teacher summons a parent, the office marks the arrival,
// the teacher is told by the next poll and acknowledges, and the office sees it; a certificate
// request goes from a supervisor to the secretariat, who prints it and marks it done.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login, pageLoaded } from './harness.mjs';
import { accounts, teacherPin } from './people.mjs';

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
  // window.print() would wait for a dialog nobody answers; the print area is what is checked.
  await page.addInitScript(() => { window.print = () => {}; });
  await login(page, server, password);
  return page;
}

test('a summons goes from the teacher to the office and back', async () => {
  const account = people.teachers.find((t) => t.active && t.assigned_classes.length);
  const teacherName = `${account.prenom} ${account.nom}`.trim();
  const classe = account.assigned_classes[0];
  const teacher = await signedIn(teacherPin(account), { width: 390, height: 844 });
  const office = await signedIn('4739');
  try {
    // 1. The teacher summons the parent of a student of one of their classes.
    await teacher.goto(`${server.url}/#/summons`);
    await teacher.getByRole('button', { name: 'استدعاء ولي أمر' }).click();
    await teacher.getByLabel('القسم').selectOption(classe);
    const studentSelect = teacher.getByLabel('التلميذ(ة)');
    await studentSelect.locator('option').nth(1).waitFor({ state: 'attached' });
    const student = await studentSelect.locator('option').nth(1).innerText();
    await studentSelect.selectOption({ index: 1 });
    await teacher.getByLabel('سبب الاستدعاء').fill('تراجع النتائج في الفصل الأول');
    await teacher.getByRole('button', { name: 'حفظ الاستدعاء' }).click();
    const mine = teacher.locator('.summons-card', { hasText: student });
    await mine.getByText('في انتظار الولي').waitFor();
    assert.match(await mine.innerText(), new RegExp(teacherName));
    // Only the teacher's own classes are offered.
    await teacher.getByRole('button', { name: 'استدعاء ولي أمر' }).click();
    // The dialog loads its classes anew: read the list once it is there.
    await teacher.locator('#sm-class option').nth(1).waitFor({ state: 'attached' });
    const offered = await teacher.locator('#sm-class option').evaluateAll((os) => os.map((o) => o.value).filter(Boolean));
    assert.deepEqual(offered.sort(), [...account.assigned_classes].sort());
    await teacher.getByRole('button', { name: 'إغلاق', exact: true }).click();

    // 2. The office sees it among today's summons and marks the arrival.
    await office.goto(`${server.url}/#/summons`);
    const card = office.locator('.summons-card', { hasText: student });
    await card.getByRole('button', { name: 'تسجيل حضور الولي' }).click();
    await card.getByText('حاضر الآن').waitFor();
    await card.getByText('لم يطّلع بعد').waitFor();

    // 3. The teacher's page is told by its next poll, without a reload, and acknowledges.
    await teacher.getByRole('status').getByText(`حضر ولي التلميذ(ة) ${student}`).waitFor();
    const alert = teacher.getByRole('region', { name: /تنبيه/ });
    await alert.getByText(student).waitFor();
    assert.equal(await teacher.locator('nav#menu a', { hasText: 'استدعاءات الأولياء' }).locator('.menu-badge > [aria-hidden="true"]').innerText(), '1');
    await alert.getByRole('button', { name: 'تأكيد الاطلاع' }).click();
    await alert.waitFor({ state: 'detached' });

    // 4. The office is told too, and the card shows the acknowledgement.
    await office.getByRole('status').getByText(new RegExp(`اطّلع الأستاذ\\(ة\\) ${teacherName}`)).waitFor();
    await card.locator('.status.done', { hasText: 'اطّلع' }).waitFor();
    await card.getByRole('button', { name: 'إغلاق الاستدعاء' }).click();
    await office.getByLabel('ملاحظات').fill('اتفاق على متابعة أسبوعية');
    await office.getByRole('button', { name: 'إغلاق الاستدعاء' }).last().click();
    await card.getByText('تمت المقابلة').waitFor();

    // The printed summons names the student, the teacher and the reason.
    await card.getByRole('button', { name: 'طباعة الاستدعاء' }).click();
    const letter = office.locator('.print-area .letter');
    await letter.waitFor({ state: 'attached' });
    assert.match(await letter.textContent(), new RegExp(`${student}[\\s\\S]*تراجع النتائج`));
    assert.deepEqual([...teacher.errors, ...office.errors], []);
  } finally {
    await teacher.context().close();
    await office.context().close();
  }
});

test('an administrative call reaches only the teacher called, who acknowledges it', async () => {
  const [first, second] = people.teachers.filter((t) => t.active);
  const office = await signedIn('vexil');
  try {
    await office.goto(`${server.url}/#/summons`);
    await office.getByRole('button', { name: 'نداء إداري لأستاذ' }).click();
    const select = office.locator('#call-teacher');
    await select.locator('option').nth(1).waitFor({ state: 'attached' });
    const wanted = await select.locator('option', { hasText: `${first.nom} ${first.prenom}` }).first().getAttribute('value');
    await select.selectOption(wanted);
    await office.getByLabel('المكتب').fill('مكتب المدير');
    await office.getByRole('button', { name: 'إرسال النداء' }).click();
    await office.locator('.summons-card', { hasText: `نداء إداري: ${first.prenom} ${first.nom}` }).waitFor();
  } finally {
    await office.context().close();
  }
  const other = await signedIn(teacherPin(second));
  try {
    // The call would reach a teacher through the list and through the polls: the check waits
    // for two answered polls (the first sets where the next one starts), then for the page.
    let polls = 0;
    other.on('response', (r) => { if (r.url().includes('/api/summons/count') && r.ok()) polls += 1; });
    await other.goto(`${server.url}/#/summons`);
    await other.getByRole('heading', { name: 'استدعاءات الأولياء' }).waitFor();
    for (let waited = 0; polls < 2; waited += 100) {
      if (waited > 60000) throw new Error(`${polls} summons polls answered in a minute`);
      await other.waitForTimeout(100);
    }
    await other.waitForLoadState('networkidle');
    await pageLoaded(other);
    assert.equal(await other.getByText('مكتب المدير').count(), 0);
  } finally {
    await other.context().close();
  }
  const called = await signedIn(teacherPin(first));
  try {
    await called.goto(`${server.url}/#/summons`);
    const alert = called.getByRole('region', { name: /تنبيه/ }).getByRole('listitem').filter({ hasText: 'أنت مدعو(ة) إلى مكتب المدير' });
    await alert.getByRole('button', { name: 'تأكيد الاطلاع' }).click();
    await alert.waitFor({ state: 'detached' });
  } finally {
    await called.context().close();
  }
});

test('a certificate request goes from a supervisor to the secretariat, is printed and done', async () => {
  const supervisor = await signedIn(people.supervisors.find((s) => s.active && s.can_send_cert_requests).password);
  const secretariat = await signedIn(people.secretariat.find((s) => s.active && s.can_complete_cert_requests).password);
  try {
    await secretariat.goto(`${server.url}/#/certificates`);
    await secretariat.getByText('لا توجد طلبات في الانتظار').waitFor();

    await supervisor.goto(`${server.url}/#/certificates`);
    await supervisor.getByLabel('القسم').selectOption('2م3');
    const studentSelect = supervisor.getByLabel('التلميذ(ة)');
    await studentSelect.locator('option').nth(2).waitFor({ state: 'attached' });
    const student = await studentSelect.locator('option').nth(2).innerText();
    await studentSelect.selectOption({ index: 2 });
    await supervisor.getByLabel(/ملاحظة/).fill('ملف المنحة');
    await supervisor.getByRole('button', { name: 'إرسال الطلب' }).click();
    await supervisor.getByText(`تم إرسال طلب شهادة ${student}`).waitFor();
    const asked = supervisor.locator('table.list tbody tr', { hasText: student });
    assert.match(await asked.innerText(), /مشرف: /);
    // A supervisor asks; the secretariat completes.
    assert.equal(await asked.getByRole('button', { name: /تم إنجاز/ }).count(), 0);

    // The secretariat's page is told by its next poll and lists the request.
    await secretariat.getByRole('status').getByText('طلبات شهادات مدرسية جديدة: 1').waitFor();
    const row = secretariat.locator('table.list tbody tr', { hasText: student });
    await row.waitFor();
    assert.equal(await secretariat.locator('nav#menu a', { hasText: 'طلبات الشهادات' }).locator('.menu-badge > [aria-hidden="true"]').innerText(), '1');
    await row.getByRole('button', { name: `طباعة شهادة ${student}` }).click();
    const printed = secretariat.locator('.print-area .certificate');
    await printed.waitFor({ state: 'attached' });
    const text = await printed.textContent();
    assert.match(text, new RegExp(`شهادة مدرسية[\\s\\S]*${student}[\\s\\S]*2م3`));
    assert.match(text, /\d{2}\/\d{2}\/\d{4}/);
    await row.getByRole('button', { name: `تم إنجاز شهادة ${student}` }).click();
    await secretariat.getByText('لا توجد طلبات في الانتظار').waitFor();
    await secretariat.getByRole('tab', { name: 'المنجزة' }).click();
    const done = secretariat.locator('table.list tbody tr', { hasText: student });
    assert.match(await done.innerText(), /أُنجزت[\s\S]*أمانة: /);
    await secretariat.locator('nav#menu .menu-badge').waitFor({ state: 'detached' });
    assert.deepEqual([...supervisor.errors, ...secretariat.errors], []);
  } finally {
    await supervisor.context().close();
    await secretariat.context().close();
  }
});

test('the old addresses of the summons and certificate pages open the dashboard\'s pages', async () => {
  const page = await newPage(browser, { width: 390, height: 844 });
  try {
    for (const [address, title] of [['/summons_mobile', 'استدعاءات الأولياء'], ['/certs', 'طلبات الشهادات المدرسية']]) {
      await page.goto(`${server.url}${address}`);
      await page.getByLabel('كلمة المرور أو الرمز السري').fill('vexil');
      await page.getByRole('button', { name: 'دخول' }).click();
      await page.getByRole('heading', { level: 1, name: title }).waitFor();
      await page.evaluate(() => sessionStorage.clear());
    }
  } finally {
    await page.context().close();
  }
});
