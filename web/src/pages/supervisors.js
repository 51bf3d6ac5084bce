// The education supervisors, with the details the office keeps about each (classes followed,
// number of students, service days); the director edits those details.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Busy, FieldError, useAction, toast } from '../ui.js';
import { fullName } from '../format.js';

const EXTRA = [['classes', 'الأقسام المتابعة'], ['student_count', 'عدد التلاميذ'], ['service_days', 'أيام العمل'], ['half_day_off', 'نصف يوم الراحة']];

function Editor({ supervisors, onSaved }) {
  const [rows, setRows] = useState(supervisors.map((s) => ({ ...s })));
  const save = useAction(async () => {
    await api.post('/api/supervisors/save', rows.map((r) => ({
      nom: r.nom, prenom: r.prenom, classes: r.classes, student_count: r.student_count, service_days: r.service_days, half_day_off: r.half_day_off,
    })));
    toast('تم حفظ معلومات المشرفين');
    onSaved();
  });
  const change = (i, key, value) => setRows(rows.map((r, k) => (k === i ? { ...r, [key]: value } : r)));
  return html`<form onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
    <${TableBox} label="المشرفون التربويون"><table class="list">
      <thead><tr><th scope="col">اللقب والاسم</th><th scope="col">المنصب</th>${EXTRA.map(([k, l]) => html`<th scope="col" key=${k}>${l}</th>`)}</tr></thead>
      <tbody>${rows.map((r, i) => html`<tr key=${`${r.nom}-${r.prenom}`}>
        <td>${fullName(r.nom, r.prenom)}</td><td>${r.rank}</td>
        ${EXTRA.map(([k, l]) => html`<td key=${k}><input aria-label=${`${l}: ${fullName(r.nom, r.prenom)}`} value=${r[k] || ''} onInput=${(e) => change(i, k, e.target.value)} /></td>`)}
      </tr>`)}</tbody>
    </table></${TableBox}>
    <div class="form-end">
      <${FieldError} error=${save.error} />
      <${Busy} busy=${save.busy} label="حفظ معلومات المشرفين" busyLabel="جارٍ الحفظ…" />
    </div>
  </form>`;
}

export function SupervisorsPage({ session }) {
  const data = useLoad(() => api.get('/api/supervisors'));
  return html`<section class="page">
    <${PageTitle}>المشرفون التربويون</${PageTitle}>
    <${Async} state=${data}>${(answer) => {
      if (!answer.supervisors.length) return html`<${Empty} text="لا يوجد مشرفون تربويون في جدول العمال" />`;
      if (session.role === 'admin') return html`<${Editor} supervisors=${answer.supervisors} onSaved=${data.reload} />`;
      return html`<${TableBox} label="المشرفون التربويون"><table class="list">
        <thead><tr><th scope="col">اللقب والاسم</th><th scope="col">المنصب</th>${EXTRA.map(([k, l]) => html`<th scope="col" key=${k}>${l}</th>`)}</tr></thead>
        <tbody>${answer.supervisors.map((r) => html`<tr key=${`${r.nom}-${r.prenom}`}><td>${fullName(r.nom, r.prenom)}</td><td>${r.rank}</td>
          ${EXTRA.map(([k]) => html`<td key=${k}>${r[k]}</td>`)}</tr>`)}</tbody>
      </table></${TableBox}>`;
    }}</${Async}>
  </section>`;
}
