// A day's student absences, with what is not yet in the school database marked, and the
// justification of an absence.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Dialog, Busy, FieldError, useAction, toast, Status, DateField } from '../ui.js';
import { todayIso, longDate, shiftDay } from '../format.js';
import { loadClasses } from '../classes_data.js';
import { navigate } from '../router.js';

const SESSIONS = [1, 2, 3, 4, 5, 6, 7, 8];

export function syncStatus(row) {
  if (row.staged && !row.synced) return html`<${Status} kind="pending">لم يُكتب بعد في قاعدة المؤسسة</${Status}>`;
  return html`<${Status} kind="done">مكتوب</${Status}>`;
}

function Justify({ row, date, onClose, onSaved }) {
  const [justifie, setJustifie] = useState(!!row.justifie);
  const [obs, setObs] = useState(row.obs || '');
  const save = useAction(async () => {
    await api.post('/api/absences/students/save', { date, mode: 'justify', id: row.id, justifie, obs });
    toast(justifie ? 'تم تبرير الغياب' : 'تم حفظ الملاحظة');
    onSaved();
  });
  return html`<${Dialog} title=${`تبرير غياب ${row.name}`} onClose=${onClose}>
    <form onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
      <label class="check big"><input type="checkbox" checked=${justifie} onChange=${(e) => setJustifie(e.target.checked)} /> الغياب مبرَّر</label>
      <div class="field"><label for="justify-obs">الملاحظة (سبب الغياب)</label>
        <textarea id="justify-obs" rows="3" value=${obs} onInput=${(e) => setObs(e.target.value)}></textarea></div>
      <div class="form-end">
        <${FieldError} error=${save.error} />
        <${Busy} busy=${save.busy} label="حفظ التبرير" busyLabel="جارٍ الحفظ…" />
      </div>
    </form>
  </${Dialog}>`;
}

export function DayAbsencesPage({ params, session }) {
  const date = params.date || todayIso();
  const classes = useLoad(loadClasses);
  const teacher = session.role === 'teacher';
  const list = useLoad(() => api.get('/api/absences/students', { date, classe: params.classe }), [date, params.classe]);
  const [justifying, setJustifying] = useState(null);
  const isAdmin = session.role === 'admin';
  const canJustify = isAdmin || date === todayIso();
  const remove = useAction(async (row) => {
    if (!window.confirm(`حذف غياب ${row.name}؟`)) return;
    await api.post('/api/absences/students/delete', { id: row.id });
    toast('تم حذف الغياب');
    list.reload();
  });
  const set = (change) => navigate('absences', { date, classe: params.classe, ...change }, { replace: true });
  return html`<section class="page">
    <${PageTitle}>غيابات التلاميذ</${PageTitle}>
    <div class="toolbar card">
      <div class="field">
        <label for="day-date">اليوم</label>
        <div class="date-nav">
          <button type="button" class="secondary" onClick=${() => set({ date: shiftDay(date, -1) })} aria-label="اليوم السابق">السابق</button>
          <${DateField} id="day-date" value=${date} onChange=${(d) => set({ date: d })} />
          <button type="button" class="secondary" onClick=${() => set({ date: shiftDay(date, 1) })} aria-label="اليوم التالي">التالي</button>
        </div>
      </div>
      <${Async} state=${classes}>${(all) => html`<div class="field">
        <label for="day-class">القسم</label>
        <select id="day-class" value=${params.classe || ''} onChange=${(e) => set({ classe: e.target.value })}>
          <option value="">${teacher ? 'كل أقسامي' : 'كل الأقسام'}</option>
          ${all.map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe}</option>`)}
        </select></div>`}</${Async}>
    </div>
    <h2 class="section-title">${longDate(date)}</h2>
    <${Async} state=${list}>${(rows) => {
      // The day list covers the whole school; a teacher reads it for their own classes.
      const mine = teacher && !params.classe && classes.data
        ? rows.filter((r) => classes.data.some((c) => c.classe === r.classe || c.classe_name === r.raw_classe)) : rows;
      if (!mine.length) return html`<${Empty} text="لا توجد غيابات لهذا اليوم" />`;
      return html`
        <div class="toolbar list-head">
          <p class="muted" role="status">${mine.length} غياب — منها ${mine.filter((r) => r.staged && !r.synced).length} لم تُكتب بعد</p>
          ${(!teacher || params.classe) && html`<${ExportButton} path="/api/absences/students" query=${{ date, classe: params.classe }}
            title=${`غيابات التلاميذ ${params.classe || ''}`.trim()} />`}
        </div>
        <${TableBox} label="غيابات اليوم"><table class="list absences">
          <thead><tr><th scope="col">التلميذ</th><th scope="col">القسم</th>
            ${SESSIONS.map((s) => html`<th scope="col" key=${s} class="session"><abbr title=${`الحصة ${s}`}>ح${s}</abbr></th>`)}
            <th scope="col">الساعات</th><th scope="col">الأيام</th><th scope="col">التبرير</th><th scope="col">الحالة</th><th scope="col">ملاحظة</th><th scope="col">إجراءات</th></tr></thead>
          <tbody>${mine.map((r, i) => html`<tr key=${`${r.id}-${i}`}>
            <td>${r.name}</td><td><bdi>${r.classe}</bdi></td>
            ${SESSIONS.map((s) => html`<td key=${s} class="session">${r[`s${s}`] ? html`<span class="mark absent" title="غائب">✗<span class="sr-only">غائب</span></span>` : ''}</td>`)}
            <td>${r.hours}</td><td>${r.nomb_abs}</td>
            <td>${r.justifie ? html`<${Status} kind="justified">مبرَّر</${Status}>` : html`<${Status} kind="absent">غير مبرَّر</${Status}>`}</td>
            <td>${syncStatus(r)}</td>
            <td>${r.obs}</td>
            <td><div class="actions">
              <button type="button" class="secondary" disabled=${!r.id || !canJustify}
                title=${!r.id ? 'يمكن التبرير بعد كتابة الغياب في قاعدة المؤسسة' : !canJustify ? 'تبرير غيابات الأيام السابقة من صلاحية المدير' : ''}
                onClick=${() => setJustifying(r)}>تبرير</button>
              ${isAdmin && html`<button type="button" class="danger" disabled=${!r.id || remove.busy} onClick=${() => remove.run(r)}>حذف</button>`}
            </div></td>
          </tr>`)}</tbody>
        </table></${TableBox}>
        <${FieldError} error=${remove.error} />`;
    }}</${Async}>
    ${justifying && html`<${Justify} row=${justifying} date=${date} onClose=${() => setJustifying(null)} onSaved=${() => { setJustifying(null); list.reload(); }} />`}
  </section>`;
}
