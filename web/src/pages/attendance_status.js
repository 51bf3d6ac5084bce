// Which classes have been marked: a grid of the classes and the sessions of the day, each lesson
// taken, late (under way, no sheet yet), missing (over, no sheet) or still to come; refreshed
// while it is open, and the missing ones printable as a list.

import { useEffect } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Status, Stat, TableBox, Empty, DateField } from '../ui.js';
import { todayIso, longDate, formatDate } from '../format.js';
import { useSchool } from '../school.js';
import { PrintedList } from '../lists.js';
import { navigate, href } from '../router.js';

export const REFRESH_MS = 60000;

const STATUS = {
  taken: ['done', 'سُجّل'],
  late: ['pending', 'متأخر'],
  missing: ['absent', 'لم يُسجَّل'],
  upcoming: ['neutral', 'لاحقاً'],
};

const PERIODS = [['all', 'اليوم كاملاً'], ['morning', 'الصباح'], ['afternoon', 'المساء']];

export const teachersText = (cell) => (cell.teachers || []).join(' / ');
const timeOf = (at) => String(at || '').slice(11, 16);

function Cell({ cell, classe, date }) {
  if (cell.status === 'free') return html`<td class="free"><span class="sr-only">لا حصة</span></td>`;
  const [kind, word] = STATUS[cell.status] || ['neutral', cell.status];
  const sheet = cell.sheet;
  return html`<td class=${`lesson ${cell.status}`} data-status=${cell.status}>
    <${Status} kind=${kind}>${word}</${Status}>
    <div class="small">${cell.subject}</div>
    <div class="small muted">${teachersText(cell)}</div>
    ${sheet && html`<div class="small">${sheet.saved_by_name} <bdi dir="ltr">${timeOf(sheet.saved_at)}</bdi> — غائبون: ${sheet.absent_count}${sheet.pending_count ? html` <${Status} kind="pending">في الانتظار</${Status}>` : ''}</div>`}
    ${cell.status !== 'taken' && cell.status !== 'upcoming' && date === todayIso() && html`<a class="small" href=${href('attendance', { classe, date })}>تسجيل</a>`}
  </td>`;
}

export function AttendanceStatusPage({ params = {} }) {
  const school = useSchool();
  const date = params.date || todayIso();
  const period = PERIODS.some(([p]) => p === params.period) ? params.period : 'all';
  const view = useLoad(() => api.get('/api/attendance/completeness', { date, period }), [date, period]);
  const set = (change) => navigate('attendance-status', { date, period, ...change }, { replace: true });
  // Today's grid follows the sheets as they are saved.
  useEffect(() => {
    if (date !== todayIso()) return undefined;
    const timer = setInterval(() => view.reload(), REFRESH_MS);
    return () => clearInterval(timer);
  }, [date, period, view.reload]);

  return html`<section class="page">
    <${PageTitle}>متابعة تسجيل الغيابات</${PageTitle}>
    <div class="toolbar card">
      <div class="field">
        <label for="status-date">اليوم</label>
        <${DateField} id="status-date" value=${date} onChange=${(d) => set({ date: d })} />
      </div>
      <div class="field">
        <label for="status-period">الفترة</label>
        <select id="status-period" value=${period} onChange=${(e) => set({ period: e.target.value })}>
          ${PERIODS.map(([p, title]) => html`<option value=${p} key=${p}>${title}</option>`)}
        </select>
      </div>
      <button type="button" class="secondary" onClick=${() => window.print()}>طباعة الحصص غير المسجلة</button>
    </div>
    <${Async} state=${view}>${(v) => {
      if (!v.school_day) return html`<${Empty} text="ليس يوم دراسة." />`;
      const missing = v.classes.flatMap((c) => c.cells.filter((cell) => cell.status === 'missing' || cell.status === 'late')
        .map((cell) => ({ ...cell, classe: c.classe, class_name: c.class_name })));
      const withLessons = v.classes.filter((c) => c.cells.some((cell) => cell.status !== 'free'));
      const without = v.classes.filter((c) => !c.has_timetable);
      return html`<p class="muted">${longDate(v.date)} — آخر تحديث <bdi dir="ltr">${timeOf(v.now)}</bdi></p>
        <div class="stats small" data-testid="completeness-counts">
          <${Stat} label="حصص اليوم" value=${v.counts.lessons} />
          <${Stat} label="سُجّلت" value=${v.counts.taken} kind="done" />
          <${Stat} label="متأخرة" value=${v.counts.late} kind=${v.counts.late ? 'pending' : ''} />
          <${Stat} label="لم تُسجَّل" value=${v.counts.missing} kind=${v.counts.missing ? 'absent' : ''} />
          <${Stat} label="لاحقاً" value=${v.counts.upcoming} />
        </div>
        ${withLessons.length ? html`<${TableBox} label="الأقسام والحصص"><table class="list completeness">
          <thead><tr><th scope="col">القسم</th>${v.sessions.map((s) => html`<th scope="col" key=${s}>الحصة ${s}</th>`)}</tr></thead>
          <tbody>${withLessons.map((c) => html`<tr key=${c.classe} data-classe=${c.classe}>
            <th scope="row"><bdi>${c.classe}</bdi></th>
            ${c.cells.map((cell) => html`<${Cell} key=${cell.session} cell=${cell} classe=${c.classe} date=${v.date} />`)}
          </tr>`)}</tbody>
        </table></${TableBox}>` : html`<${Empty} text="لا توجد حصص في جدول التوقيت لهذه الفترة." />`}
        ${without.length > 0 && html`<p class="muted">أقسام بلا جدول توقيت: ${without.map((c) => c.classe).join('، ')}</p>`}
        <${PrintedList} school=${school} title=${`الحصص غير المسجلة — ${formatDate(v.date)}`} rows=${missing}
          columns=${[
            { label: 'القسم', value: (r) => r.classe },
            { label: 'الحصة', value: (r) => r.session },
            { label: 'المادة', value: (r) => r.subject },
            { label: 'الأستاذ', value: teachersText },
            { label: 'الحالة', value: (r) => STATUS[r.status][1] },
          ]} />`;
    }}</${Async}>
  </section>`;
}

// A teacher's own lessons of the day, each with whether its sheet is taken: on the home page.
export function MyLessonsToday() {
  const view = useLoad(() => api.get('/api/attendance/completeness', { date: todayIso() }));
  return html`<${Async} state=${view}>${(v) => {
    if (!v.school_day) return null;
    const lessons = v.classes.flatMap((c) => c.cells.filter((cell) => cell.status !== 'free').map((cell) => ({ ...cell, classe: c.classe })))
      .sort((a, b) => a.session - b.session);
    if (!lessons.length) return html`<p class="muted">لا حصص لك اليوم في جدول التوقيت.</p>`;
    return html`<div class="card" data-testid="my-lessons">
      <h2>حصصك اليوم</h2>
      <ul class="plain-list">${lessons.map((l) => {
        const [kind, word] = STATUS[l.status] || ['neutral', l.status];
        return html`<li key=${`${l.classe}-${l.session}`}>الحصة ${l.session} — <bdi>${l.classe}</bdi> ${l.subject ? `(${l.subject})` : ''}
          <${Status} kind=${kind}>${word}</${Status}>
          ${l.status !== 'taken' && html` <a href=${href('attendance', { classe: l.classe })}>تسجيل الغيابات</a>`}</li>`;
      })}</ul>
    </div>`;
  }}</${Async}>`;
}
