// Sheets taken with no signal: they wait in the browser, are sent when the server answers, and
// arrive once each, also when an answer is lost or the sign-in expired meanwhile. On the demo
// school at 09:00 on its reference Thursday, as a teacher with morning lessons in two classes.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, newPage, login, pageLoaded, axeViolations, api, officeToken, SCHOOL_DAY } from './harness.mjs';
import { accounts, teacherPin } from './people.mjs';

let server;
let browser;
let teachers; // teachers with morning lessons today: { pin, token, classes: [code…] }

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  const people = await accounts(server);
  teachers = [];
  const taken = new Set();
  for (const account of people.teachers) {
    const pin = teacherPin(account);
    const signIn = await api(server, 'POST', '/api/login', { body: { password: pin } });
    const view = await api(server, 'GET', '/api/attendance/completeness?period=morning', { token: signIn.data.token });
    // Classes with nobody absent yet this morning, and none another test marks, so that what a
    // test marks is all there is.
    const classes = [];
    for (const c of view.data.classes || []) {
      if (taken.has(c.classe) || (await absentNames(c.classe)).length > 0) continue;
      classes.push(c.classe);
    }
    if (classes.length < 2) continue;
    classes.forEach((c) => taken.add(c));
    teachers.push({ pin, classes });
    if (teachers.length === 3) break;
  }
  assert.equal(teachers.length, 3, 'three teachers with morning lessons in two classes');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const attendanceUrl = (classe) => `${server.url}/#/attendance?classe=${encodeURIComponent(classe)}&period=morning`;

// The names the day list of the class holds as absent this morning.
async function absentNames(classe) {
  const token = await officeToken(server);
  const day = await api(server, 'GET', `/api/absences/students?date=${SCHOOL_DAY}&classe=${encodeURIComponent(classe)}`, { token });
  return day.data.filter((a) => [1, 2, 3, 4].some((k) => a[`s${k}`])).map((a) => a.name.trim()).sort();
}

async function sheetTaken(classe) {
  const token = await officeToken(server);
  const view = await api(server, 'GET', '/api/attendance/completeness?period=morning', { token });
  const row = view.data.classes.find((c) => c.classe === classe);
  return row.cells.filter((c) => c.status !== 'free').every((c) => c.status === 'taken');
}

// On the class sheet open, marks the students at those places absent and saves; answers their
// names.
async function takeSheet(page, places) {
  const toggles = page.locator('.roll-toggle');
  await toggles.first().waitFor();
  const names = [];
  for (const place of places) {
    await toggles.nth(place).click();
    names.push((await toggles.nth(place).locator('.roll-name').innerText()).trim());
  }
  await page.getByRole('button', { name: 'حفظ الغيابات' }).click();
  return names.sort();
}

// What the dashboard keeps in the browser's database: the entries of one of its stores.
function browserEntries(page, store) {
  return page.evaluate(async (name) => {
    const db = await new Promise((resolve) => { const r = indexedDB.open('varenda-offline'); r.onsuccess = () => resolve(r.result); });
    try {
      if (!db.objectStoreNames.contains(name)) return [];
      return await new Promise((resolve) => { const r = db.transaction(name).objectStore(name).getAll(); r.onsuccess = () => resolve(r.result); });
    } finally {
      db.close();
    }
  }, store);
}

// Waits until the browser's queue holds that many sheets, of any account.
async function waitForSheetsInBrowser(page, count) {
  for (let i = 0; i < 300; i += 1) {
    if ((await browserEntries(page, 'sheets')).length === count) return;
    await page.waitForTimeout(100);
  }
  assert.fail(`the browser never held ${count} sheets`);
}

const waitingCount = (page) => page.getByTestId('waiting-count').innerText();

test('two sheets saved offline are sent when the signal returns, and the grid shows them', async () => {
  const teacher = teachers[0];
  const [first, second] = teacher.classes;
  const page = await newPage(browser, { width: 390, height: 844 });
  await login(page, server, teacher.pin);
  await page.goto(attendanceUrl(first));
  await page.locator('.roll-toggle').first().waitFor();
  // The page keeps the teacher's classes while online; wait until the second class is kept.
  for (let i = 0; ; i += 1) {
    const lists = await browserEntries(page, 'lists');
    if (lists.some((l) => l.url.startsWith('/api/students') && l.url.includes(encodeURIComponent(second)))) break;
    assert.ok(i < 300, 'the second class was never kept');
    await page.waitForTimeout(100);
  }

  await page.context().setOffline(true);
  await page.getByText('لا اتصال بالخادم').waitFor();
  const firstNames = await takeSheet(page, [0]);
  await page.getByText(/حُفظت الورقة في هذا الجهاز/).first().waitFor();
  // The second class opens from the lists kept in the browser.
  await page.goto(attendanceUrl(second));
  const secondNames = await takeSheet(page, [1, 2]);
  await page.waitForFunction(() => document.querySelector('[data-testid="waiting-count"]')?.textContent === '2');
  assert.equal(await waitingCount(page), '2');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: '/tmp/varenda-offline-queue-phone.png' });
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(await absentNames(second), []);

  await page.context().setOffline(false);
  await page.getByTestId('waiting-count').waitFor({ state: 'detached' });
  assert.deepEqual(await absentNames(first), firstNames);
  assert.deepEqual(await absentNames(second), secondNames);
  assert.ok(await sheetTaken(first));
  assert.ok(await sheetTaken(second));

  // The director's grid shows both classes taken.
  const office = await newPage(browser);
  await login(office, server, 'vexil');
  await office.goto(`${server.url}/#/attendance-status?period=morning`);
  await pageLoaded(office);
  for (const classe of [first, second]) {
    const statuses = await office.locator(`tr[data-classe="${classe}"] td.lesson`).evaluateAll((cells) => cells.map((c) => c.dataset.status));
    assert.ok(statuses.length > 0 && statuses.every((s) => s === 'taken'), `${classe}: ${statuses.join(' ')}`);
  }
  assert.deepEqual(page.errors, []);
  await office.context().close();
  await page.context().close();
});

test('a sheet whose answer was lost is sent again and applied once', async () => {
  const teacher = teachers[1];
  const classe = teacher.classes[0];
  const page = await newPage(browser, { serviceWorkers: 'block' });
  await login(page, server, teacher.pin);
  const sent = [];
  await page.route('**/api/absences/students/save', async (route) => {
    sent.push(route.request().postDataJSON().sheet_id);
    if (sent.length > 1) return route.continue();
    // The server writes the sheet, then goes down before its answer reaches the phone.
    await route.fetch();
    await server.restart();
    return route.abort('connectionreset');
  });
  await page.goto(attendanceUrl(classe));
  const names = await takeSheet(page, [0, 1]);
  await waitForSheetsInBrowser(page, 1);
  assert.deepEqual(await absentNames(classe), names);

  // The office removes one of the absences before the phone sends the sheet again: applying it a
  // second time would bring the absence back.
  const token = await officeToken(server);
  const day = await api(server, 'GET', `/api/absences/students?date=${SCHOOL_DAY}&classe=${encodeURIComponent(classe)}`, { token });
  const removed = day.data.find((a) => a.name.trim() === names[0]);
  assert.equal((await api(server, 'POST', '/api/absences/students/delete', { token, body: { id: removed.id } })).status, 200);

  // The restart ended the teacher's sign-in: the sheet waits for them to sign in again.
  await page.getByText('أوراق غياب تنتظر الإرسال').waitFor();
  await login(page, server, teacher.pin);
  await waitForSheetsInBrowser(page, 0);
  // Sent again after the restart (refused: the sign-in had ended), then under the new sign-in.
  assert.ok(sent.length >= 2, sent.join(' '));
  assert.ok(sent.every((id) => id === sent[0]), 'every send carries the same sheet id');
  assert.deepEqual(await absentNames(classe), [names[1]]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a sheet queued when the sign-in expired waits for the same teacher, never another', async () => {
  const [teacher, other] = [teachers[2], teachers[0]];
  const classe = teacher.classes[1];
  const page = await newPage(browser, { width: 390, height: 844, serviceWorkers: 'block' });
  await login(page, server, teacher.pin);
  await page.goto(attendanceUrl(classe));
  await page.locator('.roll-toggle').first().waitFor();
  await page.context().setOffline(true);
  const names = await takeSheet(page, [2]);
  await page.getByText(/حُفظت الورقة في هذا الجهاز/).first().waitFor();

  // The sign-in ends on the server while the phone is offline (a new PIN, a sign-out elsewhere).
  const token = await page.evaluate(() => JSON.parse(sessionStorage.getItem('varenda.session')).token);
  assert.equal((await api(server, 'POST', '/api/logout', { token })).status, 200);
  await page.context().setOffline(false);
  await page.getByText('أوراق غياب تنتظر الإرسال').waitFor();
  assert.deepEqual(await absentNames(classe), []);

  // Another teacher signs in on this phone: the sheet is not theirs to send.
  await login(page, server, other.pin);
  await page.goto(attendanceUrl(other.classes[0]));
  await page.locator('.roll-toggle').first().waitFor();
  assert.equal(await page.getByTestId('waiting-count').count(), 0);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  assert.deepEqual(await absentNames(classe), []);
  await page.getByRole('button', { name: 'خروج' }).click();

  // The same teacher again: the sheet goes under the new sign-in.
  await login(page, server, teacher.pin);
  await waitForSheetsInBrowser(page, 0);
  assert.deepEqual(await absentNames(classe), names);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('signing out with sheets waiting asks first, then forgets them and the kept lists', async () => {
  const teacher = teachers[1];
  const classe = teacher.classes[1];
  const page = await newPage(browser, { serviceWorkers: 'block' });
  await login(page, server, teacher.pin);
  await page.goto(attendanceUrl(classe));
  await page.locator('.roll-toggle').first().waitFor();
  await page.context().setOffline(true);
  await takeSheet(page, [0]);
  await page.getByText(/حُفظت الورقة في هذا الجهاز/).first().waitFor();
  await page.screenshot({ path: '/tmp/varenda-offline-queue-desktop.png' });
  let question = '';
  page.once('dialog', (dialog) => { question = dialog.message(); dialog.dismiss(); });
  await page.getByRole('button', { name: 'خروج' }).click();
  for (let i = 0; i < 50 && !question; i += 1) await page.waitForTimeout(100);
  assert.match(question, /لم تُرسل بعد/);
  assert.equal(await waitingCount(page), '1', 'still signed in, the sheet still waiting');

  page.once('dialog', (dialog) => dialog.accept());
  await page.getByRole('button', { name: 'خروج' }).click();
  await page.getByRole('button', { name: 'دخول' }).waitFor();
  const left = { sheets: (await browserEntries(page, 'sheets')).length, lists: (await browserEntries(page, 'lists')).length };
  assert.deepEqual(left, { sheets: 0, lists: 0 });
  await page.context().close();
});

test('on a secure address the attendance page opens with no network at all', async () => {
  const teacher = teachers[0];
  const classe = teacher.classes[0];
  const page = await newPage(browser);
  await login(page, server, teacher.pin);
  await page.goto(attendanceUrl(classe));
  await page.locator('.roll-toggle').first().waitFor();
  await page.evaluate(() => navigator.serviceWorker.ready);
  // The page asks the worker only once it controls the page: after the next load.
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await page.locator('.roll-toggle').first().waitFor();

  await page.context().setOffline(true);
  await page.reload();
  await page.locator('.roll-toggle').first().waitFor();
  await page.getByText('لا اتصال بالخادم').waitFor();
  assert.equal(await page.getByText('عنوان غير مؤمَّن').count(), 0);
  await page.context().setOffline(false);

  const manifest = await api(server, 'GET', '/manifest.webmanifest');
  assert.equal(manifest.status, 200);
  assert.match(manifest.data.name, /Varenda/);
  assert.ok(manifest.data.name.length > 'Varenda'.length, 'the manifest carries the school name');
  for (const icon of manifest.data.icons) {
    const answer = await fetch(`${server.url}${icon.src}`);
    assert.equal(answer.status, 200, icon.src);
    assert.equal(answer.headers.get('content-type'), icon.type);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
