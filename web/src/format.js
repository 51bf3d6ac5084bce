// How the school writes numbers, dates and names: Western digits, dd/mm/yyyy, and the month
// names of the Algerian daily report.

export const MONTHS = [
  'جانفي', 'فيفري', 'مارس', 'أفريل', 'ماي', 'جوان',
  'جويلية', 'أوت', 'سبتمبر', 'أكتوبر', 'نوفمبر', 'ديسمبر',
];

// getDay() order: Sunday first.
export const WEEKDAYS = ['الأحد', 'الاثنين', 'الثلاثاء', 'الأربعاء', 'الخميس', 'الجمعة', 'السبت'];

// The school week, as the timetables number it (1 = Sunday ... 5 = Thursday).
export const SCHOOL_DAYS = [1, 2, 3, 4, 5];

const pad = (n) => String(n).padStart(2, '0');

// "yyyy-mm-dd" of a local Date.
export function isoDate(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function todayIso() {
  return isoDate(new Date());
}

// A local Date from "yyyy-mm-dd" (or a longer time stamp); null when it is not a date.
export function parseIso(text) {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})/.exec(String(text || '').trim());
  if (!m) return null;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(date.getTime()) ? null : date;
}

// dd/mm/yyyy; text that is not a date is shown as it came.
export function formatDate(text) {
  const date = parseIso(text);
  if (!date) return String(text ?? '');
  return `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${date.getFullYear()}`;
}

// "الخميس 10 ديسمبر 2026"
export function longDate(text) {
  const date = parseIso(text);
  if (!date) return String(text ?? '');
  return `${WEEKDAYS[date.getDay()]} ${date.getDate()} ${MONTHS[date.getMonth()]} ${date.getFullYear()}`;
}

export function weekdayOf(text) {
  const date = parseIso(text);
  return date ? WEEKDAYS[date.getDay()] : '';
}

// 1 = Sunday ... 7 = Saturday, as the school's tables number the days.
export function schoolWeekday(text) {
  const date = parseIso(text);
  return date ? date.getDay() + 1 : 0;
}

export function isWeekend(text) {
  const day = schoolWeekday(text);
  return day === 6 || day === 7;
}

export function monthName(month) {
  return MONTHS[Number(month) - 1] || String(month);
}

export function formatNumber(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return String(value ?? '');
  return n.toLocaleString('en-US', { maximumFractionDigits: 2 });
}

export function fullName(nom, prenom) {
  return `${nom || ''} ${prenom || ''}`.trim();
}

// The day before or after, skipping nothing.
export function shiftDay(text, days) {
  const date = parseIso(text) || new Date();
  date.setDate(date.getDate() + days);
  return isoDate(date);
}
