// Subjects taught, and the subjects dictionary: the short name and coefficient the school uses
// for each subject on its printed documents. The director edits the dictionary.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Busy, FieldError, useAction, toast } from '../ui.js';

// The stored dictionary is the dashboard's own document; older ones may be a plain
// { subject: short name } object.
export function readDictionary(value) {
  if (value && Array.isArray(value.subjects)) {
    return value.subjects.map((s) => ({ name: String(s.name || ''), short: String(s.short || ''), coefficient: String(s.coefficient ?? '') }));
  }
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    return Object.entries(value).map(([name, short]) => ({ name, short: typeof short === 'string' ? short : '', coefficient: '' }));
  }
  return [];
}

function Dictionary({ initial, subjects, canEdit }) {
  const [rows, setRows] = useState(() => {
    const known = readDictionary(initial);
    const names = new Set(known.map((r) => r.name));
    return [...known, ...subjects.filter((s) => !names.has(s)).map((name) => ({ name, short: '', coefficient: '' }))];
  });
  const save = useAction(async () => {
    const clean = rows.filter((r) => r.name.trim()).map((r) => ({
      name: r.name.trim(), short: r.short.trim(), coefficient: r.coefficient === '' ? '' : Number(r.coefficient),
    }));
    await api.post('/api/subjects-dict', { subjects: clean });
    toast('تم حفظ قاموس المواد');
  });
  const change = (i, key, value) => setRows(rows.map((r, k) => (k === i ? { ...r, [key]: value } : r)));
  return html`<form onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
    <${TableBox} label="قاموس المواد"><table class="list">
      <thead><tr><th scope="col">المادة</th><th scope="col">الاسم المختصر</th><th scope="col">المعامل</th>${canEdit && html`<th scope="col"><span class="sr-only">حذف</span></th>`}</tr></thead>
      <tbody>${rows.map((r, i) => html`<tr key=${i}>
        <td>${canEdit ? html`<input aria-label="المادة" value=${r.name} onInput=${(e) => change(i, 'name', e.target.value)} />` : r.name}</td>
        <td>${canEdit ? html`<input aria-label=${`الاسم المختصر لـ ${r.name}`} value=${r.short} onInput=${(e) => change(i, 'short', e.target.value)} />` : r.short}</td>
        <td>${canEdit ? html`<input aria-label=${`معامل ${r.name}`} type="number" min="0" max="10" value=${r.coefficient} onInput=${(e) => change(i, 'coefficient', e.target.value)} class="narrow" />` : r.coefficient}</td>
        ${canEdit && html`<td><button type="button" class="secondary" aria-label=${`حذف ${r.name}`} onClick=${() => setRows(rows.filter((_, k) => k !== i))}>حذف</button></td>`}
      </tr>`)}</tbody>
    </table></${TableBox}>
    ${canEdit && html`<div class="form-end">
      <button type="button" class="secondary" onClick=${() => setRows([...rows, { name: '', short: '', coefficient: '' }])}>إضافة مادة</button>
      <${FieldError} error=${save.error} />
      <${Busy} busy=${save.busy} label="حفظ القاموس" busyLabel="جارٍ الحفظ…" />
    </div>`}
  </form>`;
}

export function SubjectsPage({ session }) {
  const data = useLoad(() => Promise.all([api.get('/api/subjects'), api.get('/api/subjects-dict')]));
  return html`<section class="page">
    <${PageTitle}>المواد</${PageTitle}>
    <${Async} state=${data}>${([subjects, dict]) => html`
      <div class="card">
        <h2>المواد المدرّسة</h2>
        <ul class="chips">${subjects.all_subjects.map((s) => html`<li key=${s}>${s}</li>`)}</ul>
      </div>
      <div class="card">
        <h2>قاموس المواد</h2>
        ${session.role !== 'admin' && html`<p class="muted">يعدّله مدير المؤسسة.</p>`}
        <${Dictionary} initial=${dict} subjects=${subjects.all_subjects} canEdit=${session.role === 'admin'} />
      </div>`}</${Async}>
  </section>`;
}
