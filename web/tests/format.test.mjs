// Dates and numbers as the school writes them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatDate, longDate, monthName, schoolWeekday, isWeekend, shiftDay, formatNumber } from '../src/format.js';

test('dates read dd/mm/yyyy, with the Algerian month names and Western digits', () => {
  const cases = [
    [formatDate('2026-12-10'), '10/12/2026'],
    [formatDate('2026-01-05 14:30:00'), '05/01/2026'],
    [formatDate(''), ''],
    [formatDate('غير محدد'), 'غير محدد'],
    [longDate('2026-12-10'), 'الخميس 10 ديسمبر 2026'],
    [longDate('2027-07-04'), 'الأحد 4 جويلية 2027'],
    [monthName(2), 'فيفري'],
    [monthName(8), 'أوت'],
    [formatNumber(1234), '1,234'],
  ];
  for (const [actual, expected] of cases) assert.equal(actual, expected);
});

test('the school week runs Sunday to Thursday', () => {
  const cases = [['2026-12-13', 1, false], ['2026-12-10', 5, false], ['2026-12-11', 6, true], ['2026-12-12', 7, true]];
  for (const [day, number, weekend] of cases) {
    assert.equal(schoolWeekday(day), number, day);
    assert.equal(isWeekend(day), weekend, day);
  }
  assert.equal(shiftDay('2026-12-31', 1), '2027-01-01');
  assert.equal(shiftDay('2026-03-01', -1), '2026-02-28');
});
