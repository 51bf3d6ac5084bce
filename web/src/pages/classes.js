// Classes and their weekly timetables.

import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty } from '../ui.js';
import { loadClasses } from '../classes_data.js';
import { navigate } from '../router.js';
import { WEEKDAYS } from '../format.js';

const SESSIONS = [1, 2, 3, 4, 5, 6, 7, 8];
const DAYS = [1, 2, 3, 4, 5];

const empty = (text) => !text || ['-', '/', '\\', '0', 'فراغ'].includes(String(text).trim());

// The week of one class: days down, sessions across, each cell the subject, teacher and room.
export function WeeklyGrid({ row, title }) {
  return html`<${TableBox} label=${title}>
    <table class="timetable">
      <caption>${title}</caption>
      <thead><tr><th scope="col">اليوم</th>${SESSIONS.map((s) => html`<th scope="col" key=${s}>الحصة ${s}${s === 4 ? html`<span class="muted"> (نهاية الصباح)</span>` : ''}</th>`)}</tr></thead>
      <tbody>
        ${DAYS.map((d) => html`<tr key=${d}>
          <th scope="row">${WEEKDAYS[d - 1]}</th>
          ${SESSIONS.map((s) => {
            const subject = row[`s${d}${s}`];
            return empty(subject)
              ? html`<td key=${s} class="free">—</td>`
              : html`<td key=${s}><strong>${subject}</strong><span>${row[`prof${d}${s}`] || ''}</span><span class="muted">${row[`sal${d}${s}`] || ''}</span></td>`;
          })}
        </tr>`)}
      </tbody>
    </table>
  </${TableBox}>`;
}

function Timetable({ code }) {
  const rows = useLoad(() => api.get('/api/timetables'), []);
  return html`<${Async} state=${rows}>${(list) => {
    const row = list.find((r) => r.codclasse === code || r.classe === code);
    return row ? html`<${WeeklyGrid} row=${row} title=${`التوقيت الأسبوعي للقسم ${code}`} />`
      : html`<${Empty} text="لا يوجد توقيت لهذا القسم" />`;
  }}</${Async}>`;
}

export function ClassesPage({ params }) {
  const classes = useLoad(loadClasses);
  return html`<section class="page">
    <${PageTitle}>الأقسام والتوقيت</${PageTitle}>
    <${Async} state=${classes}>${(list) => list.length === 0 ? html`<${Empty} text="لا توجد أقسام" />` : html`
      <div class="toolbar">
        <div class="field">
          <label for="timetable-class">توقيت القسم</label>
          <select id="timetable-class" value=${params.classe || ''} onChange=${(e) => navigate('classes', { classe: e.target.value }, { replace: true })}>
            <option value="">— اختر قسماً —</option>
            ${list.map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe} — ${c.classe_name}</option>`)}
          </select>
        </div>
      </div>
      ${params.classe && html`<${Timetable} code=${params.classe} />`}
      <${TableBox} label="قائمة الأقسام">
        <table class="list">
          <thead><tr><th scope="col">الرمز</th><th scope="col">القسم</th><th scope="col">المستوى</th><th scope="col">الأستاذ الرئيسي</th>
            <th scope="col">القاعة</th><th scope="col">التلاميذ</th><th scope="col">المندوبان</th><th scope="col">التوقيت</th></tr></thead>
          <tbody>${list.map((c) => html`<tr key=${c.classe}>
            <td><bdi>${c.classe}</bdi></td><td>${c.classe_name}</td><td>${c.niveau}</td><td>${c.prof_res}</td>
            <td>${c.room}</td><td>${c.total}</td><td>${[c.delegate1, c.delegate2].filter(Boolean).join('، ')}</td>
            <td><a href=${`#/classes?classe=${encodeURIComponent(c.classe)}`} onClick=${(e) => { e.preventDefault(); navigate('classes', { classe: c.classe }, { replace: true }); window.scrollTo(0, 0); }}>عرض التوقيت</a></td>
          </tr>`)}</tbody>
        </table>
      </${TableBox}>`}</${Async}>
  </section>`;
}
