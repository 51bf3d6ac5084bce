// Two small records of the timetable: the make-up sessions of lessons lost to a teacher's
// absence, and the room each class uses for its practical work.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Dialog, Busy, FieldError, useAction, toast, Status, Tabs, DateField } from '../ui.js';
import { formatDate, fullName, todayIso } from '../format.js';
import { loadClasses } from '../classes_data.js';
import { navigate } from '../router.js';

const SESSIONS = ['1', '2', '3', '4', '5', '6', '7', '8'];
const COMP_STATUS = {
  pending: { kind: 'pending', text: 'لم يُعوَّض بعد' },
  scheduled: { kind: 'justified', text: 'مبرمج' },
  done: { kind: 'done', text: 'تم التعويض' },
};

// ---- compensations ----

function CompensationForm({ row, onClose, onSaved }) {
  const data = useLoad(() => Promise.all([api.get('/api/teachers'), loadClasses()]));
  const [form, setForm] = useState({
    teacher_name: row.teacher_name || '', class_name: row.class_name || '', subject_name: row.subject_name || '',
    absence_date: row.absence_date || todayIso(), absence_time: row.absence_time || '', comp_date: row.comp_date || '',
    comp_time: row.comp_time || '', status: row.status || 'pending', notes: row.notes || '',
  });
  const set = (change) => setForm({ ...form, ...change });
  const save = useAction(async () => {
    if (!form.teacher_name) throw new Error('اختر الأستاذ.');
    if (!form.class_name) throw new Error('اختر القسم.');
    if (!form.absence_time) throw new Error('اختر الحصة الضائعة.');
    // Keep whatever else an older dashboard stored in the record.
    await api.post('/api/compensations/save', { ...row, ...form, id: row.id || 0 });
    toast('تم حفظ التعويض');
    onSaved();
  });
  return html`<${Dialog} title=${row.id ? 'تعديل حصة تعويض' : 'حصة تعويض جديدة'} onClose=${onClose} wide>
    <${Async} state=${data}>${([answer, classes]) => html`
      <form class="grid-form" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
        <div class="field"><label for="comp-teacher">الأستاذ</label>
          <select id="comp-teacher" value=${form.teacher_name} onChange=${(e) => {
            const teacher = answer.teachers.find((t) => fullName(t.nom, t.prenom) === e.target.value);
            set({ teacher_name: e.target.value, subject_name: teacher ? teacher.subject : form.subject_name });
          }}>
            <option value="">— اختر الأستاذ —</option>
            ${form.teacher_name && !answer.teachers.some((t) => fullName(t.nom, t.prenom) === form.teacher_name)
              && html`<option value=${form.teacher_name}>${form.teacher_name}</option>`}
            ${answer.teachers.map((t) => html`<option value=${fullName(t.nom, t.prenom)} key=${t.id}>${fullName(t.nom, t.prenom)} — ${t.subject}</option>`)}
          </select></div>
        <div class="field"><label for="comp-class">القسم</label>
          <select id="comp-class" value=${form.class_name} onChange=${(e) => set({ class_name: e.target.value })}>
            <option value="">— اختر القسم —</option>
            ${classes.map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe}</option>`)}
          </select></div>
        <div class="field"><label for="comp-subject">المادة</label>
          <input id="comp-subject" value=${form.subject_name} onInput=${(e) => set({ subject_name: e.target.value })} /></div>
        <fieldset class="wide slots"><legend>الحصة الضائعة</legend>
          <div class="field"><label for="comp-absence-date">يوم الغياب</label>
            <${DateField} id="comp-absence-date" value=${form.absence_date} onChange=${(d) => set({ absence_date: d })} /></div>
          <div class="field"><label for="comp-absence-time">الحصة</label>
            <select id="comp-absence-time" value=${form.absence_time} onChange=${(e) => set({ absence_time: e.target.value })}>
              <option value="">—</option>
              ${[...SESSIONS, ...(form.absence_time && !SESSIONS.includes(form.absence_time) ? [form.absence_time] : [])]
                .map((s) => html`<option value=${s} key=${s}>الحصة ${s}</option>`)}
            </select></div>
        </fieldset>
        <fieldset class="wide slots"><legend>حصة التعويض</legend>
          <div class="field"><label for="comp-date">اليوم</label>
            <${DateField} id="comp-date" value=${form.comp_date} onChange=${(d) => set({ comp_date: d })} /></div>
          <div class="field"><label for="comp-time">الساعة</label>
            <input id="comp-time" type="time" dir="ltr" value=${form.comp_time} onInput=${(e) => set({ comp_time: e.target.value })} /></div>
        </fieldset>
        <div class="field"><label for="comp-status">الحالة</label>
          <select id="comp-status" value=${form.status} onChange=${(e) => set({ status: e.target.value })}>
            ${Object.entries(COMP_STATUS).map(([value, s]) => html`<option value=${value} key=${value}>${s.text}</option>`)}
          </select></div>
        <div class="field grow"><label for="comp-notes">ملاحظات</label>
          <input id="comp-notes" value=${form.notes} onInput=${(e) => set({ notes: e.target.value })} /></div>
        <div class="form-end wide"><${FieldError} error=${save.error} /><${Busy} busy=${save.busy} label="حفظ التعويض" busyLabel="جارٍ الحفظ…" /></div>
      </form>`}</${Async}>
  </${Dialog}>`;
}

function Compensations() {
  const list = useLoad(() => api.get('/api/compensations'));
  const [editing, setEditing] = useState(null);
  const remove = useAction(async (row) => {
    if (!window.confirm(`حذف تعويض ${row.teacher_name} ليوم ${formatDate(row.absence_date)}؟`)) return;
    await api.post('/api/compensations/delete', { id: row.id });
    toast('تم حذف التعويض');
    list.reload();
  });
  return html`
    <div class="toolbar"><button type="button" class="primary" onClick=${() => setEditing({})}>حصة تعويض جديدة</button></div>
    <${FieldError} error=${remove.error} />
    <${Async} state=${list}>${(rows) => {
      const sorted = (Array.isArray(rows) ? rows : []).filter((r) => r && typeof r === 'object')
        .sort((a, b) => String(b.absence_date).localeCompare(String(a.absence_date)));
      return sorted.length === 0 ? html`<${Empty} text="لا توجد حصص تعويض مسجلة" />` : html`
      <${TableBox} label="حصص التعويض"><table class="list">
        <thead><tr><th scope="col">الأستاذ</th><th scope="col">القسم</th><th scope="col">المادة</th><th scope="col">الحصة الضائعة</th>
          <th scope="col">التعويض</th><th scope="col">الحالة</th><th scope="col">ملاحظات</th><th scope="col">إجراءات</th></tr></thead>
        <tbody>${sorted.map((r) => {
          const status = COMP_STATUS[r.status] || { kind: 'neutral', text: r.status || '—' };
          return html`<tr key=${r.id}>
            <td>${r.teacher_name}</td><td><bdi>${r.class_name}</bdi></td><td>${r.subject_name}</td>
            <td>${formatDate(r.absence_date)} — الحصة ${r.absence_time}</td>
            <td>${r.comp_date ? html`${formatDate(r.comp_date)} <bdi>${r.comp_time || ''}</bdi>` : '—'}</td>
            <td><${Status} kind=${status.kind}>${status.text}</${Status}></td><td>${r.notes}</td>
            <td><div class="actions">
              <button type="button" class="secondary" onClick=${() => setEditing(r)}>تعديل</button>
              <button type="button" class="danger" disabled=${remove.busy} onClick=${() => remove.run(r)}>حذف</button>
            </div></td>
          </tr>`;
        })}</tbody>
      </table></${TableBox}>`;
    }}</${Async}>
    ${editing && html`<${CompensationForm} row=${editing} onClose=${() => setEditing(null)} onSaved=${() => { setEditing(null); list.reload(); }} />`}`;
}

// ---- practical-work rooms ----

export const TD_TYPES = [
  { key: 'tp_physics', title: 'العلوم الفيزيائية' },
  { key: 'tp_science', title: 'علوم الطبيعة والحياة' },
  { key: 'tp_computing', title: 'الإعلام الآلي' },
  { key: 'td_groups', title: 'التفويج (أعمال موجهة)' },
];

function RoomCell({ classe, type, room, rooms, onSaved }) {
  const [value, setValue] = useState(room || '');
  const save = useAction(async (next) => {
    await api.post('/api/td-rooms', { class_code: classe, td_type: type.key, room_name: next });
    onSaved(next);
  });
  const names = [...new Set([...rooms.map((r) => r.name_salle), ...(room ? [room] : [])])];
  return html`<td class=${save.error ? 'cell-error' : ''}>
    <select value=${value} disabled=${save.busy} aria-label=${`قاعة ${type.title} للقسم ${classe}`}
      aria-invalid=${save.error ? 'true' : 'false'}
      onChange=${(e) => { setValue(e.target.value); save.run(e.target.value); }}>
      <option value="">—</option>
      ${names.map((n) => html`<option value=${n} key=${n}>${n}</option>`)}
    </select>
    ${save.busy && html`<span class="spinner small" aria-hidden="true"></span>`}
    ${save.error && html`<${FieldError} error=${save.error} />`}
  </td>`;
}

function TdRooms({ canEdit }) {
  const data = useLoad(() => Promise.all([loadClasses(), api.get('/api/rooms'), api.get('/api/td-rooms')]));
  return html`<${Async} state=${data}>${([classes, rooms, assigned]) => html`
    <p class="muted">القاعة التي يستعملها كل قسم في كل نوع من الأعمال التطبيقية. يُحفظ كل اختيار فور تغييره.</p>
    <${TableBox} label="قاعات الأعمال التطبيقية"><table class="list td-rooms">
      <thead><tr><th scope="col">القسم</th>${TD_TYPES.map((t) => html`<th scope="col" key=${t.key}>${t.title}</th>`)}</tr></thead>
      <tbody>${classes.map((c) => html`<tr key=${c.classe}>
        <th scope="row"><bdi>${c.classe}</bdi></th>
        ${TD_TYPES.map((t) => (canEdit
          ? html`<${RoomCell} key=${t.key} classe=${c.classe} type=${t} room=${assigned[`${c.classe}_${t.key}`]} rooms=${rooms}
              onSaved=${(room) => toast(room ? `القسم ${c.classe}: ${t.title} في ${room}` : `أزيلت قاعة ${t.title} للقسم ${c.classe}`)} />`
          : html`<td key=${t.key}>${assigned[`${c.classe}_${t.key}`] || '—'}</td>`))}
      </tr>`)}</tbody>
    </table></${TableBox}>`}</${Async}>`;
}

export function PlanningPage({ params, session }) {
  const tab = params.tab === 'rooms' ? 'rooms' : 'compensations';
  return html`<section class="page">
    <${PageTitle}>التعويضات وقاعات الأعمال التطبيقية</${PageTitle}>
    <${Tabs} label="التنظيم" current=${tab} onSelect=${(id) => navigate('planning', { tab: id }, { replace: true })}
      tabs=${[{ id: 'compensations', title: 'حصص التعويض' }, { id: 'rooms', title: 'قاعات الأعمال التطبيقية' }]} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`} class="tab-panel">
      ${tab === 'compensations' ? html`<${Compensations} />` : html`<${TdRooms} canEdit=${session.role === 'admin' || session.role === 'user'} />`}
    </div>
  </section>`;
}
