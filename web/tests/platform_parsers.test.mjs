// The readers of the platform's exports on known files and on random input: the CSV reader gives
// back every field it was given, however it is quoted, and the table reader and the comparison
// never throw, whatever a damaged export holds.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { parseCsv, parseRepeatersCsv, comparePlatform, classKey, isoFromPlatform, normalizeName } from '../src/platform.js';
import { root, launchBrowser } from './harness.mjs';

// A small seeded generator, so a failure can be replayed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const ALPHABET = ['a', 'ب', 'ة', 'إ', ' ', ';', ',', '\t', '"', '\n', '\r\n', '0', '9', '/', '<', '>', 'td', 'tr', '\uFEFF', '\u0000'];
function text(rand, max) {
  let out = '';
  const n = Math.floor(rand() * max);
  for (let i = 0; i < n; i++) out += ALPHABET[Math.floor(rand() * ALPHABET.length)];
  return out;
}

test('the repeaters list is read by its headers, in any column order, with quotes and a byte-order mark', () => {
  const csv = '\uFEFFالقسم;"اللقب";الاسم;رقم التعريف;تاريخ الميلاد\r\n"2 متوسط 1";"بن ""علي""";محمد;100;05/03/2011\r\n\r\n3 متوسط 2;قاسمي;ليلى;;\n';
  assert.deepEqual(parseRepeatersCsv(csv), [
    { matricule: '100', nom: 'بن "علي"', prenom: 'محمد', sexe: '', date_naissance: '05/03/2011', classe: '2 متوسط 1', regime: '' },
    { matricule: '', nom: 'قاسمي', prenom: 'ليلى', sexe: '', date_naissance: '', classe: '3 متوسط 2', regime: '' },
  ]);
  // Without a header it recognises, the platform's column order.
  assert.deepEqual(parseRepeatersCsv('200,سعدي,أمينة,أنثى,01/01/2011,1م2,خارجي')[0].regime, 'خارجي');
});

test('classes, dates and names compare whatever their spelling', () => {
  const cases = [
    [classKey('2 متوسط 4'), '2-4'], [classKey('2م4'), '2-4'], [classKey(' 1 ج م ع ت 12 '), '1-12'], [classKey('قسم'), ''],
    [isoFromPlatform('5/3/2011'), '2011-03-05'], [isoFromPlatform('2011/03/05'), '2011-03-05'], [isoFromPlatform('31-02'), '31-02'],
    [normalizeName('إبراهيم فاطمة'), normalizeName('ابراهيمفاطمه')],
  ];
  for (const [actual, expected] of cases) assert.equal(actual, expected);
});

test('random fields written as CSV come back unchanged', () => {
  const rand = random(20261214);
  for (let round = 0; round < 2000; round++) {
    const separator = [';', ',', '\t'][round % 3];
    const rows = Array.from({ length: 1 + Math.floor(rand() * 4) }, () => Array.from({ length: 3 }, () => text(rand, 8).replace(/^\uFEFF/, '')));
    const rowsKept = rows.filter((r) => r.some((f) => f.trim() !== ''));
    const csv = rows.map((r) => r.map((f) => `"${f.replace(/"/g, '""')}"`).join(separator)).join('\r\n');
    const parsed = parseCsv(csv);
    if (rowsKept.length === rows.length) assert.deepEqual(parsed, rows, JSON.stringify(csv));
  }
});

test('damaged CSV and comparisons of random rows never throw', () => {
  const rand = random(7);
  for (let round = 0; round < 3000; round++) {
    const input = text(rand, 60);
    const items = parseRepeatersCsv(input);
    for (const item of items) for (const value of Object.values(item)) assert.equal(typeof value, 'string');
    const platform = items.map((i) => ({ matricule: i.matricule, nom: i.nom, prenom: i.prenom, birth_date: isoFromPlatform(i.date_naissance), classKey: classKey(i.classe) }));
    const school = items.map((i, k) => ({ ideleve: k, id_national: k % 2 ? i.matricule : null, nom: i.prenom, prenom: i.nom, classe: i.classe }));
    const result = comparePlatform(platform, school);
    assert.equal(result.fresh.length + result.same.length + result.differs.length, platform.length);
    assert.equal(result.missing.length + result.same.length + result.differs.length, school.length);
  }
});

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('the platform table reader reads the demo export shapes and survives random markup', async () => {
  const page = await browser.newPage();
  const source = await readFile(path.join(root, 'web/src/platform.js'), 'utf8');
  await page.setContent('<html><body></body></html>');
  await page.addScriptTag({ type: 'module', content: `${source.replace(/^export /gm, '')}\nwindow.parsePlatformTable = parsePlatformTable;` });
  await page.waitForFunction(() => typeof window.parsePlatformTable === 'function');
  const rows = await page.evaluate(() => window.parsePlatformTable(
    '<table><tr><td>x</td><td>رقم التعريف</td><td>اللقب</td><td>الاسم</td><td>الجنس</td><td>تاريخ الميلاد</td><td>المستوى</td><td>الفوج</td></tr>' +
    '<tr><td>1</td><td>100</td><td>بن علي</td><td>محمد</td><td>ذكر</td><td>05/03/2011</td><td>السنة الثانية متوسط</td><td>4</td></tr></table>'));
  assert.deepEqual(rows.map((r) => [r.matricule, r.nom, r.birth_date, r.classKey]), [['100', 'بن علي', '2011-03-05', '2-4']]);
  const failures = await page.evaluate((seed) => {
    let s = seed;
    const rand = () => { s = (s * 1103515245 + 12345) % 2147483648; return s / 2147483648; };
    const parts = ['<tr>', '</tr>', '<td>', '</td>', '<table>', 'رقم التعريف', 'اللقب', 'الاسم', '<!--', '<td colspan=3>', '&amp;', '05/03/2011', '4', '<script>', '"', 'x'];
    let failed = 0;
    for (let round = 0; round < 500; round++) {
      let html = '';
      for (let i = 0; i < 40; i++) html += parts[Math.floor(rand() * parts.length)];
      try {
        for (const row of window.parsePlatformTable(html)) if (typeof row.nom !== 'string') failed++;
      } catch {
        failed++;
      }
    }
    return failed;
  }, 99);
  assert.equal(failures, 0);
  await page.close();
});
