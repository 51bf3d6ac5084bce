// The teachers' directory and a teacher's file; the director edits files and adds teachers.

import { useMemo, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Dialog, Busy, FieldError, useAction, toast, Ltr } from '../ui.js';
import { formatDate, fullName } from '../format.js';

// Field, label, kind: date fields are typed as the school writes them (dd/mm/yyyy).
const FILE_FIELDS = [
  ['nom', 'اللقب'], ['prenom', 'الاسم'], ['subject', 'المادة'], ['rank', 'الرتبة'], ['status', 'الحالة'],
  ['national_id', 'رمز الموظف', 'ltr'], ['birth_date', 'تاريخ الميلاد', 'date'], ['birth_place', 'مكان الميلاد'],
  ['gender', 'الجنس'], ['installation_date', 'تاريخ التنصيب', 'date'], ['recruitment_date', 'تاريخ التوظيف', 'date'],
  ['phone', 'الهاتف', 'ltr'], ['ccp', 'الحساب البريدي', 'ltr'], ['degree', 'الدرجة'], ['diploma', 'الشهادة'],
  ['appointment_type', 'صفة التعيين'], ['status_code', 'الصفة'], ['reception_day', 'يوم استقبال الأولياء'],
  ['reception_hour', 'ساعة الاستقبال'], ['resp_module', 'منسق المادة (1 نعم)', 'number'], ['num_module', 'الحجم الساعي', 'number'],
];

function TeacherFile({ teacher, canEdit, onClose, onSaved }) {
  const [form, setForm] = useState(() => Object.fromEntries(FILE_FIELDS.map(([key, , kind]) => {
    const value = teacher[key] ?? '';
    return [key, kind === 'date' ? (value ? formatDate(value) : '') : String(value)];
  })));
  const save = useAction(async () => {
    const body = { ...form, id: teacher.id || 0, resp_module: Number(form.resp_module) || 0, num_module: Number(form.num_module) || 0 };
    const answer = await api.post('/api/teachers/save', body);
    toast(answer.message || 'تم الحفظ');
    onSaved();
  });
  const title = teacher.id ? `ملف الأستاذ: ${fullName(teacher.nom, teacher.prenom)}` : 'إضافة أستاذ';
  return html`<${Dialog} title=${title} onClose=${onClose} wide>
    <form class="grid-form" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
      ${FILE_FIELDS.map(([key, label, kind]) => html`<div class="field" key=${key}>
        <label for=${`t-${key}`}>${label}</label>
        <input id=${`t-${key}`} value=${form[key]} readOnly=${!canEdit} dir=${kind === 'ltr' || kind === 'date' || kind === 'number' ? 'ltr' : undefined}
          placeholder=${kind === 'date' ? 'dd/mm/yyyy' : undefined} inputMode=${kind === 'number' ? 'decimal' : undefined}
          onInput=${(e) => setForm({ ...form, [key]: e.target.value })} />
      </div>`)}
      ${canEdit && html`<div class="form-end wide">
        <${FieldError} error=${save.error} />
        <${Busy} busy=${save.busy} label=${teacher.id ? 'حفظ ملف الأستاذ' : 'إضافة الأستاذ'} busyLabel="جارٍ الحفظ…" />
      </div>`}
    </form>
  </${Dialog}>`;
}

export function TeachersPage({ session }) {
  const data = useLoad(() => api.get('/api/teachers'));
  const [filter, setFilter] = useState('');
  const [open, setOpen] = useState(null);
  const canEdit = session.role === 'admin';
  return html`<section class="page">
    <${PageTitle} actions=${canEdit && html`<button type="button" class="primary" onClick=${() => setOpen({})}>إضافة أستاذ</button>`}>الأساتذة</${PageTitle}>
    <${Async} state=${data}>${(answer) => {
      const words = filter.trim();
      const list = answer.teachers.filter((t) => !words || `${t.nom} ${t.prenom} ${t.subject}`.includes(words));
      return html`
        <div class="toolbar">
          <div class="field grow">
            <label for="teacher-filter">تصفية بالاسم أو المادة</label>
            <input id="teacher-filter" type="search" value=${filter} onInput=${(e) => setFilter(e.target.value)} />
          </div>
        </div>
        <ul class="chips">${answer.subject_stats.map((s) => html`<li key=${s.subject}>${s.subject}: ${s.count}</li>`)}</ul>
        ${list.length === 0 ? html`<${Empty} text="لا يوجد أساتذة" />` : html`<${TableBox} label="قائمة الأساتذة">
          <table class="list">
            <thead><tr><th scope="col">#</th><th scope="col">اللقب والاسم</th><th scope="col">المادة</th><th scope="col">الرتبة</th><th scope="col">الهاتف</th><th scope="col">الحالة</th></tr></thead>
            <tbody>${list.map((t, i) => html`<tr key=${t.id}>
              <td>${i + 1}</td>
              <td><button type="button" class="link" onClick=${() => setOpen(t)}>${fullName(t.nom, t.prenom)}</button></td>
              <td>${t.subject}</td><td>${t.rank}</td><td><${Ltr}>${t.phone}</${Ltr}></td><td>${t.status}</td>
            </tr>`)}</tbody>
          </table></${TableBox}>`}`;
    }}</${Async}>
    ${open && html`<${TeacherFile} teacher=${open} canEdit=${canEdit} onClose=${() => setOpen(null)} onSaved=${() => { setOpen(null); data.reload(); }} />`}
  </section>`;
}
