// The student absences of a month.

import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Status } from '../ui.js';
import { formatDate, MONTHS, todayIso } from '../format.js';
import { navigate } from '../router.js';

export function MonthlyAbsencesPage({ params }) {
  const [thisYear, thisMonth] = todayIso().split('-').map(Number);
  const year = Number(params.year) || thisYear;
  const month = Number(params.month) || thisMonth;
  const rows = useLoad(() => api.get('/api/absences/students/monthly', { year, month }), [year, month]);
  const set = (change) => navigate('absences-month', { year, month, ...change }, { replace: true });
  return html`<section class="page">
    <${PageTitle}>الغيابات الشهرية</${PageTitle}>
    <div class="toolbar card">
      <div class="field"><label for="m-month">الشهر</label>
        <select id="m-month" value=${month} onChange=${(e) => set({ month: e.target.value })}>
          ${MONTHS.map((name, i) => html`<option value=${i + 1} key=${name}>${name}</option>`)}
        </select></div>
      <div class="field"><label for="m-year">السنة</label>
        <input id="m-year" type="number" min="2000" max="2100" value=${year} class="narrow" onChange=${(e) => set({ year: e.target.value })} /></div>
    </div>
    <${Async} state=${rows}>${(list) => list.length === 0 ? html`<${Empty} text="لا توجد غيابات في هذا الشهر" />` : html`
      <div class="toolbar list-head">
        <p class="muted" role="status">${list.length} غياب في شهر ${MONTHS[month - 1]} ${year}</p>
        <${ExportButton} path="/api/absences/students/monthly" query=${{ year, month }} title=${`الغيابات الشهرية ${MONTHS[month - 1]} ${year}`} />
      </div>
      <${TableBox} label="الغيابات الشهرية"><table class="list">
        <thead><tr><th scope="col">التاريخ</th><th scope="col">التلميذ</th><th scope="col">القسم</th><th scope="col">النظام</th>
          <th scope="col">الأيام</th><th scope="col">منذ</th><th scope="col">التبرير</th><th scope="col">ملاحظة</th></tr></thead>
        <tbody>${list.map((r, i) => html`<tr key=${i}>
          <td>${formatDate(r.date)}</td><td>${r.name}</td><td><bdi>${r.classe}</bdi></td><td>${r.habitation}</td>
          <td>${r.nomb_abs}</td><td>${formatDate(r.date_debut)}</td>
          <td>${r.justifie ? html`<${Status} kind="justified">مبرَّر</${Status}>` : html`<${Status} kind="absent">غير مبرَّر</${Status}>`}</td>
          <td>${r.obs}</td>
        </tr>`)}</tbody>
      </table></${TableBox}>`}</${Async}>
  </section>`;
}
