// Absences of teachers (by teaching session) and of supervisors (morning, afternoon).

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Busy, FieldError, useAction, toast, Status, Tabs, Dialog, DateField } from '../ui.js';
import { todayIso, longDate, schoolWeekday, fullName } from '../format.js';
import { navigate } from '../router.js';
import { syncStatus } from './day_absences.js';

const SLOTS = Array.from({ length: 11 }, (_, i) => i + 1);

function TeacherAbsenceForm({ date, row, onClose, onSaved }) {
  const data = useLoad(() => Promise.all([api.get('/api/teachers'), api.get('/api/timetables/teachers')]));
  const [teacherId, setTeacherId] = useState(row ? String(row.id_prof || row.codprof || '') : '');
  const [slots, setSlots] = useState(() => SLOTS.map((s) => (row && row.slots ? row.slots[`s${s}`] || '' : '')));
  const [cause, setCause] = useState(row ? row.cause || '' : '');
  const [justified, setJustified] = useState(row ? !!(row.justified_bool ?? row.justifie) : false);
  const save = useAction(async (teachers) => {
    const teacher = teachers.find((t) => String(t.id) === teacherId);
    if (!teacher) throw new Error('اختر الأستاذ.');
    await api.post('/api/absences/teachers/save', {
      id: row ? row.id : 0, id_prof: teacher.id, name: fullName(teacher.nom, teacher.prenom), date,
      subject: teacher.subject, cause, justified, slots: Object.fromEntries(SLOTS.map((s, i) => [`s${s}`, slots[i]])),
    });
    toast('تم حفظ غياب الأستاذ');
    onSaved();
  });
  // The classes the teacher has on that weekday, from their own timetable.
  const pick = (id, grids) => {
    setTeacherId(id);
    const grid = grids.find((g) => String(g.id_prof) === id);
    const day = schoolWeekday(date);
    if (grid && !row) setSlots(SLOTS.map((s) => (s <= 8 ? String(grid[`s${day}${s}`] || '').trim() : '')));
  };
  return html`<${Dialog} title=${row ? `تعديل غياب ${row.name}` : 'تسجيل غياب أستاذ'} onClose=${onClose} wide>
    <${Async} state=${data}>${([answer, grids]) => html`
      <form class="grid-form" onSubmit=${(e) => { e.preventDefault(); save.run(answer.teachers); }}>
        <div class="field wide"><label for="ta-teacher">الأستاذ</label>
          <select id="ta-teacher" value=${teacherId} disabled=${!!row} onChange=${(e) => pick(e.target.value, grids)}>
            <option value="">— اختر الأستاذ —</option>
            ${answer.teachers.map((t) => html`<option value=${String(t.id)} key=${t.id}>${fullName(t.nom, t.prenom)} — ${t.subject}</option>`)}
          </select></div>
        <fieldset class="wide slots"><legend>الحصص المتغيَّب عنها (القسم في كل حصة)</legend>
          ${SLOTS.map((s, i) => html`<div class="field" key=${s}><label for=${`ta-s${s}`}>الحصة ${s}</label>
            <input id=${`ta-s${s}`} value=${slots[i]} class="narrow" onInput=${(e) => setSlots(slots.map((v, k) => (k === i ? e.target.value : v)))} /></div>`)}
        </fieldset>
        <div class="field wide"><label for="ta-cause">السبب</label><input id="ta-cause" value=${cause} onInput=${(e) => setCause(e.target.value)} /></div>
        <label class="check wide"><input type="checkbox" checked=${justified} onChange=${(e) => setJustified(e.target.checked)} /> غياب مبرَّر</label>
        <div class="form-end wide">
          <${FieldError} error=${save.error} />
          <${Busy} busy=${save.busy} label="حفظ الغياب" busyLabel="جارٍ الحفظ…" />
        </div>
      </form>`}</${Async}>
  </${Dialog}>`;
}

function TeacherAbsences({ date, isAdmin }) {
  const list = useLoad(() => api.get('/api/absences/teachers', { date }), [date]);
  const [editing, setEditing] = useState(null);
  const remove = useAction(async (row) => {
    if (!window.confirm(`حذف غياب ${row.name}؟`)) return;
    await api.post('/api/absences/teachers/delete', { id: row.id });
    toast('تم حذف الغياب');
    list.reload();
  });
  return html`
    <div class="toolbar"><button type="button" class="primary" onClick=${() => setEditing({})}>تسجيل غياب أستاذ</button>
      <${ExportButton} path="/api/absences/teachers" query=${{ date }} title="غيابات الأساتذة" disabled=${!list.data || !list.data.length} /></div>
    <${FieldError} error=${remove.error} />
    <${Async} state=${list}>${(rows) => rows.length === 0 ? html`<${Empty} text="لا توجد غيابات للأساتذة في هذا اليوم" />` : html`
      <${TableBox} label="غيابات الأساتذة"><table class="list">
        <thead><tr><th scope="col">الأستاذ</th><th scope="col">المادة</th><th scope="col">الأقسام</th><th scope="col">الحصص</th>
          <th scope="col">السبب</th><th scope="col">التبرير</th><th scope="col">الحالة</th><th scope="col">إجراءات</th></tr></thead>
        <tbody>${rows.map((r, i) => html`<tr key=${`${r.id}-${i}`}>
          <td>${r.name}</td><td>${r.subject}</td><td>${String(r.classes || '').split(/\s*[-,،]\s*/).filter(Boolean).map((c, k) => html`${k ? '، ' : ''}<bdi key=${c}>${c}</bdi>`)}</td><td>${r.hours}</td><td>${r.cause}</td>
          <td>${(r.justified_bool ?? r.justifie) ? html`<${Status} kind="justified">مبرَّر</${Status}>` : html`<${Status} kind="absent">غير مبرَّر</${Status}>`}</td>
          <td>${syncStatus(r)}</td>
          <td><div class="actions">
            ${isAdmin && html`<button type="button" class="secondary" disabled=${!r.id} onClick=${() => setEditing(r)}>تعديل</button>`}
            ${isAdmin && html`<button type="button" class="danger" disabled=${!r.id || remove.busy} onClick=${() => remove.run(r)}>حذف</button>`}
          </div></td>
        </tr>`)}</tbody>
      </table></${TableBox}>`}</${Async}>
    ${editing && html`<${TeacherAbsenceForm} date=${date} row=${editing.id ? editing : null}
      onClose=${() => setEditing(null)} onSaved=${() => { setEditing(null); list.reload(); }} />`}`;
}

function SupervisorAbsenceForm({ date, onClose, onSaved }) {
  const people = useLoad(() => api.get('/api/supervisors'));
  const [who, setWho] = useState('');
  const [morning, setMorning] = useState(true);
  const [afternoon, setAfternoon] = useState(false);
  const [cause, setCause] = useState('');
  const save = useAction(async (supervisors) => {
    const person = supervisors.find((s) => fullName(s.nom, s.prenom) === who);
    if (!person) throw new Error('اختر المشرف.');
    if (!morning && !afternoon) throw new Error('اختر الصباح أو المساء أو كليهما.');
    await api.post('/api/absences/supervisors/save', {
      id: 0, name_mochref: who, abs_sabah: morning, abs_soir: afternoon, cause, la_date: date, travail: person.rank,
    });
    toast('تم حفظ غياب المشرف');
    onSaved();
  });
  return html`<${Dialog} title="تسجيل غياب مشرف" onClose=${onClose}>
    <${Async} state=${people}>${(answer) => html`
      <form onSubmit=${(e) => { e.preventDefault(); save.run(answer.supervisors); }}>
        <div class="field"><label for="sa-who">المشرف</label>
          <select id="sa-who" value=${who} onChange=${(e) => setWho(e.target.value)}>
            <option value="">— اختر المشرف —</option>
            ${answer.supervisors.map((s) => html`<option key=${fullName(s.nom, s.prenom)} value=${fullName(s.nom, s.prenom)}>${fullName(s.nom, s.prenom)} — ${s.rank}</option>`)}
          </select></div>
        <label class="check"><input type="checkbox" checked=${morning} onChange=${(e) => setMorning(e.target.checked)} /> الصباح</label>
        <label class="check"><input type="checkbox" checked=${afternoon} onChange=${(e) => setAfternoon(e.target.checked)} /> المساء</label>
        <div class="field"><label for="sa-cause">السبب</label><input id="sa-cause" value=${cause} onInput=${(e) => setCause(e.target.value)} /></div>
        <div class="form-end"><${FieldError} error=${save.error} /><${Busy} busy=${save.busy} label="حفظ الغياب" busyLabel="جارٍ الحفظ…" /></div>
      </form>`}</${Async}>
  </${Dialog}>`;
}

function SupervisorAbsences({ date }) {
  const list = useLoad(() => api.get('/api/absences/supervisors', { date }), [date]);
  const [adding, setAdding] = useState(false);
  const remove = useAction(async (row) => {
    if (!window.confirm(`حذف غياب ${row.name_mochref}؟`)) return;
    await api.post('/api/absences/supervisors/delete', { id: row.id });
    toast('تم حذف الغياب');
    list.reload();
  });
  return html`
    <div class="toolbar"><button type="button" class="primary" onClick=${() => setAdding(true)}>تسجيل غياب مشرف</button>
      <${ExportButton} path="/api/absences/supervisors" query=${{ date }} title="غيابات المشرفين" disabled=${!list.data || !list.data.length} /></div>
    <${FieldError} error=${remove.error} />
    <${Async} state=${list}>${(rows) => rows.length === 0 ? html`<${Empty} text="لا توجد غيابات للمشرفين في هذا اليوم" />` : html`
      <${TableBox} label="غيابات المشرفين"><table class="list">
        <thead><tr><th scope="col">المشرف</th><th scope="col">المنصب</th><th scope="col">الصباح</th><th scope="col">المساء</th>
          <th scope="col">السبب</th><th scope="col">الحالة</th><th scope="col">إجراءات</th></tr></thead>
        <tbody>${rows.map((r, i) => html`<tr key=${`${r.id}-${i}`}>
          <td>${r.name_mochref}</td><td>${r.travail}</td>
          <td>${r.abs_sabah ? html`<${Status} kind="absent">غائب</${Status}>` : '—'}</td>
          <td>${r.abs_soir ? html`<${Status} kind="absent">غائب</${Status}>` : '—'}</td>
          <td>${r.cause}</td><td>${syncStatus(r)}</td>
          <td><button type="button" class="danger" disabled=${!r.id || remove.busy} onClick=${() => remove.run(r)}>حذف</button></td>
        </tr>`)}</tbody>
      </table></${TableBox}>`}</${Async}>
    ${adding && html`<${SupervisorAbsenceForm} date=${date} onClose=${() => setAdding(false)} onSaved=${() => { setAdding(false); list.reload(); }} />`}`;
}

export function StaffAbsencesPage({ params, session }) {
  const date = params.date || todayIso();
  const tab = params.tab === 'supervisors' ? 'supervisors' : 'teachers';
  const set = (change) => navigate('staff-absences', { date, tab, ...change }, { replace: true });
  return html`<section class="page">
    <${PageTitle}>غيابات الأساتذة والمشرفين</${PageTitle}>
    <div class="toolbar card">
      <div class="field"><label for="staff-date">اليوم</label>
        <${DateField} id="staff-date" value=${date} onChange=${(d) => set({ date: d })} /></div>
      <p class="muted">${longDate(date)}</p>
    </div>
    <${Tabs} label="الطاقم" current=${tab} onSelect=${(id) => set({ tab: id })}
      tabs=${[{ id: 'teachers', title: 'الأساتذة' }, { id: 'supervisors', title: 'المشرفون' }]} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`}>
      ${tab === 'teachers' ? html`<${TeacherAbsences} key=${date} date=${date} isAdmin=${session.role === 'admin'} />`
        : html`<${SupervisorAbsences} key=${date} date=${date} />`}
    </div>
  </section>`;
}
