// The director exports the demo school's lists from their pages: each file is a real .xlsx that
// an outside reader (Python's openpyxl) opens, right-to-left, with the school's heading, a bold
// header row that stays in view, and cells equal to the JSON of the same list: dates as dates,
// numbers as numbers. PINs appear only in the file the director asks for with them.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser, newPage, login, pageLoaded, api, officeToken } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let server;
let browser;
let folder;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  folder = mkdtempSync(path.join(os.tmpdir(), 'varenda-exports-'));
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Debian's Python, where python3-openpyxl is installed (not a python found first on PATH).
function readXlsx(file) {
  return JSON.parse(execFileSync('/usr/bin/python3', [path.join(here, 'read_xlsx.py'), file], { encoding: 'utf8' }));
}

async function exportFrom(page, buttonName = 'تصدير Excel') {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: buttonName, exact: true }).first().click(),
  ]);
  const file = path.join(folder, `${Date.now()}-${download.suggestedFilename()}`);
  await download.saveAs(file);
  return { name: download.suggestedFilename(), sheet: readXlsx(file) };
}

// What a cell of the file must hold for a JSON value, by the kind of its column.
const as = {
  text: (v) => (v === '' || v === null || v === undefined ? null : String(v)),
  number: (v) => (v === '' || v === null || v === undefined ? null : Number(v)),
  date: (v) => (v ? { date: v.slice(0, 10), format: 'dd/mm/yyyy' } : null),
  moment: (v) => ({ date: v.slice(0, 16), format: 'dd/mm/yyyy hh:mm' }),
  flag: (yes, no) => (v) => (v === true || v === 1 ? yes : no || null),
};

const CLASS = encodeURIComponent('1م1');
const LISTS = [
  {
    name: 'a class', page: `#/students?classe=${CLASS}`, route: `/api/students?classe=${CLASS}`,
    columns: { 'رقم التسجيل': ['matricule', as.number], 'اللقب': ['nom', as.text], 'الاسم': ['prenom', as.text],
      'تاريخ الميلاد': ['birth_date', as.date], 'القسم': ['classe', as.text], 'معيد': ['redoublant', as.text] },
  },
  {
    name: 'the day list', page: '#/absences?date=2026-12-08', route: '/api/absences/students?date=2026-12-08',
    columns: { 'التاريخ': ['date', as.date], 'التلميذ': ['name', as.text], 'ح1': ['s1', as.flag('غ')],
      'الساعات': ['hours', as.number], 'التبرير': ['justifie', as.flag('مبرَّر', 'غير مبرَّر')] },
  },
  {
    name: 'the month', page: '#/absences-month?year=2026&month=12', route: '/api/absences/students/monthly?year=2026&month=12',
    columns: { 'التاريخ': ['date', as.date], 'التلميذ': ['name', as.text], 'الأيام': ['nomb_abs', as.number],
      'منذ': ['date_debut', as.date], 'التبرير': ['justifie', as.flag('مبرَّر', 'غير مبرَّر')] },
  },
  {
    name: 'the notices', page: '#/notices', route: '/api/absences/students/notices',
    columns: { 'التلميذ': ['name', as.text], 'منذ': ['date_debut', as.date], 'أيام متواصلة': ['consecutive_days', as.number] },
  },
  {
    name: 'a special list', page: '#/registers?tab=lists&list=incoming', route: '/api/students/custom?filter=incoming',
    columns: { 'اللقب': ['nom', as.text], 'ملاحظة': ['remark', as.date] },
  },
  {
    name: 'the departed register', page: '#/registers?tab=departed', route: '/api/students/movement/departed',
    columns: { 'رقم السجل': ['num_ord_sortie', as.number], 'تاريخ الخروج': ['exit_date', as.date], 'سبب الخروج': ['type_sortie', as.text] },
  },
  {
    name: 'the teachers\' accounts', page: '#/accounts', route: '/api/admin/teachers-accounts', rows: (d) => d.accounts,
    columns: { 'اللقب': ['nom', as.text], 'اسم المستخدم': ['username', as.text] },
  },
  {
    name: 'the audit log', page: '#/audit', route: '/api/audit?limit=10000', rows: (d) => d.entries,
    columns: { 'الوقت': ['at', as.moment], 'المسار': ['route', as.text], 'الرد': ['status', as.number] },
  },
];

test('every list exports the rows the page lists, read back by openpyxl', async () => {
  const token = await officeToken(server);
  const page = await newPage(browser);
  await login(page, server, 'vexil');
  for (const list of LISTS) {
    await page.goto(`${server.url}/${list.page}`);
    await pageLoaded(page);
    const { name, sheet } = await exportFrom(page);
    // The JSON is read after the file, so that the audit log holds the same entries.
    const answer = await api(server, 'GET', list.route, { token });
    const rows = (list.rows || ((d) => d))(answer.data);
    assert.ok(rows.length > 0, `${list.name}: the demo school has rows`);
    assert.match(name, /\.xlsx$/, list.name);
    assert.equal(sheet.rtl, true, list.name);
    assert.equal(sheet.freeze, 'A5', list.name);
    assert.equal(sheet.headerBold, true, list.name);
    assert.equal(sheet.heading[0], 'متوسطة وادي النسيم الجديدة', list.name);
    assert.match(sheet.heading[1], / — 10\/12\/2026$/, list.name);
    // The audit log gains entries while the test reads it; the file holds the ones before.
    if (list.name === 'the audit log') assert.ok(rows.length >= sheet.rows.length && sheet.rows.length > 0);
    else assert.equal(sheet.rows.length, rows.length, list.name);
    const offset = list.name === 'the audit log' ? rows.length - sheet.rows.length : 0;
    for (const [header, [key, expected]] of Object.entries(list.columns)) {
      const column = sheet.header.indexOf(header);
      assert.ok(column >= 0, `${list.name}: no column ${header} in ${sheet.header}`);
      sheet.rows.forEach((cells, i) => {
        assert.deepEqual(cells[column], expected(rows[i + offset][key]), `${list.name}, row ${i + 1}, ${header}`);
      });
    }
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the accounts file holds PINs only when the director asks for them', async () => {
  const token = await officeToken(server);
  const page = await newPage(browser);
  await login(page, server, 'vexil');
  await page.goto(`${server.url}/#/accounts`);
  await pageLoaded(page);
  const accounts = (await api(server, 'GET', '/api/admin/teachers-accounts', { token })).data.accounts;
  const pinOf = (a) => a.password.slice(a.username.length + 1);
  const plain = (await exportFrom(page)).sheet;
  assert.ok(!plain.header.includes('الرمز السري'));
  assert.ok(!JSON.stringify(plain.rows).includes(pinOf(accounts[0])));
  const slips = (await exportFrom(page, 'تصدير Excel مع الرموز السرية')).sheet;
  const column = slips.header.indexOf('الرمز السري');
  assert.deepEqual(slips.rows.map((r) => r[column]), accounts.map(pinOf));
  await page.context().close();
});

test('a teacher\'s export holds only the teacher\'s class, and the button works on a phone', async () => {
  const token = await officeToken(server);
  const accounts = (await api(server, 'GET', '/api/admin/teachers-accounts', { token })).data.accounts;
  const teacher = accounts.find((a) => a.active && a.assigned_classes.length);
  const page = await newPage(browser, { width: 390, height: 844 });
  await login(page, server, teacher.password.slice(teacher.username.length + 1));
  const mine = teacher.assigned_classes[0];
  const other = (await api(server, 'GET', '/api/classes', { token })).data.find((c) => !teacher.assigned_classes.includes(c.classe));
  await page.goto(`${server.url}/#/students?classe=${encodeURIComponent(mine)}`);
  await pageLoaded(page);
  const { sheet } = await exportFrom(page);
  const students = (await api(server, 'GET', `/api/students?classe=${encodeURIComponent(mine)}`, { token })).data;
  assert.equal(sheet.rows.length, students.length);
  await page.screenshot({ path: '/tmp/varenda-export-phone.png' });
  // The file of another class is answered exactly as its list is.
  const refused = await page.evaluate(async (classe) => {
    const session = JSON.parse(sessionStorage.getItem(Object.keys(sessionStorage).find((k) => sessionStorage.getItem(k).includes('token'))));
    const ask = (format) => fetch(`/api/students?classe=${encodeURIComponent(classe)}${format}`, { headers: { Authorization: `Bearer ${session.token}` } })
      .then((r) => r.status);
    return [await ask(''), await ask('&format=xlsx')];
  }, other.classe);
  assert.equal(refused[0], refused[1]);
  await page.context().close();
});
