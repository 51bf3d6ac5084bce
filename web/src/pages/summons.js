// Parent summons and administrative calls. A teacher summons the parent of a student of their
// classes, sees the state of their summons, and is told when the parent has arrived; the office
// sees the day's summons, marks arrivals, calls a teacher to an office, closes each meeting and
// sees the teacher's acknowledgement come back. Every summons prints as an A4 letter.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Empty, Dialog, Busy, FieldError, useAction, toast, Status, DateField, Stat } from '../ui.js';
import { todayIso, formatDate, longDate, fullName } from '../format.js';
import { loadClasses, levelsOf } from '../classes_data.js';
import { navigate } from '../router.js';
import { useLive, refresh } from '../live.js';
import { usePrint, PrintArea } from '../print.js';
import { useSchool, PrintHeading } from '../school.js';

export const SUMMONS_STATUS = {
  pending: { kind: 'pending', text: 'في انتظار الولي' },
  arrived: { kind: 'justified', text: 'حاضر الآن' },
  completed: { kind: 'done', text: 'تمت المقابلة' },
  done: { kind: 'done', text: 'منتهٍ' },
  absent: { kind: 'absent', text: 'لم يحضر' },
};
const OFFICES = ['مكتب المدير', 'مكتب مستشار التربية', 'مكتب الناظر', 'مكتب مستشار التوجيه', 'الأمانة'];

const isOffice = (role) => role !== 'teacher';
// Arrival times are "yyyy-mm-dd hh:nn" when marked, "hh:nn" when an administrative call is made.
const whenText = (text) => (String(text || '').length > 5 ? `${formatDate(text)} ${String(text).slice(11, 16)}` : String(text || ''));
const isCall = (s) => s.summon_type === 'admin_call';

function SummonsStatus({ status }) {
  const known = SUMMONS_STATUS[String(status || '').toLowerCase()] || { kind: 'neutral', text: status || '—' };
  return html`<${Status} kind=${known.kind}>${known.text}</${Status}>`;
}

// ---- forms ----

function StudentPicker({ classe, setClasse, student, setStudent }) {
  const classes = useLoad(loadClasses);
  const students = useLoad(() => (classe ? api.get('/api/students', { classe }) : Promise.resolve([])), [classe]);
  return html`
    <div class="field"><label for="sm-class">القسم</label>
      <${Async} state=${classes}>${(list) => html`<select id="sm-class" value=${classe} onChange=${(e) => { setClasse(e.target.value); setStudent(null); }}>
        <option value="">— اختر القسم —</option>
        ${levelsOf(list).map((level) => html`<optgroup label=${level} key=${level}>
          ${list.filter((c) => c.niveau === level).map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe}</option>`)}
        </optgroup>`)}
      </select>`}</${Async}></div>
    <div class="field"><label for="sm-student">التلميذ(ة)</label>
      <${Async} state=${students}>${(list) => html`<select id="sm-student" value=${student ? String(student.ideleve) : ''} disabled=${!classe}
          onChange=${(e) => setStudent(list.find((s) => String(s.ideleve) === e.target.value) || null)}>
        <option value="">${classe ? '— اختر التلميذ —' : 'اختر القسم أولاً'}</option>
        ${list.filter((s) => !s.is_struck_off).map((s) => html`<option value=${String(s.ideleve)} key=${s.ideleve}>${fullName(s.nom, s.prenom)}</option>`)}
      </select>`}</${Async}></div>`;
}

function TeacherSelect({ id, value, onChange }) {
  const teachers = useLoad(() => api.get('/api/teachers'));
  return html`<${Async} state=${teachers}>${(answer) => html`<select id=${id} value=${value ? String(value.id) : ''}
      onChange=${(e) => onChange(answer.teachers.find((t) => String(t.id) === e.target.value) || null)}>
    <option value="">— اختر الأستاذ —</option>
    ${answer.teachers.map((t) => html`<option value=${String(t.id)} key=${t.id}>${fullName(t.nom, t.prenom)} — ${t.subject}</option>`)}
  </select>`}</${Async}>`;
}

// The teacher as their account names them (first name, then family name), so that the teacher's
// own dashboard finds the summons.
const teacherName = (t) => `${t.prenom || ''} ${t.nom || ''}`.trim();

function SummonsForm({ session, onClose, onSaved }) {
  const teacherRole = session.role === 'teacher';
  const [classe, setClasse] = useState('');
  const [student, setStudent] = useState(null);
  const [teacher, setTeacher] = useState(null);
  const [parent, setParent] = useState('');
  const [date, setDate] = useState(todayIso());
  const [time, setTime] = useState('');
  const [reason, setReason] = useState('');
  const [urgent, setUrgent] = useState(false);
  const pick = (s) => { setStudent(s); setParent(s ? s.responsable || '' : ''); };
  const save = useAction(async () => {
    if (!student) throw new Error('اختر التلميذ.');
    if (!teacherRole && !teacher) throw new Error('اختر الأستاذ الذي يطلب المقابلة.');
    const body = {
      summon_type: 'parent', student_id: String(student.ideleve), student_name: fullName(student.nom, student.prenom),
      class_name: classe, parent_name: parent.trim(), appointment_date: date, appointment_time: time,
      reason: reason.trim(), urgency: urgent ? 'urgent' : 'normal', issue_date: todayIso(),
    };
    if (teacherRole) Object.assign(body, { subject_name: session.subject || '' });
    else Object.assign(body, { teacher_id: teacher.id, teacher_name: teacherName(teacher), subject_name: teacher.subject, created_by: session.name || '' });
    await api.post('/api/summons/save', body);
    toast('تم حفظ الاستدعاء');
    onSaved();
  });
  return html`<${Dialog} title="استدعاء ولي أمر" onClose=${onClose} wide>
    <form class="grid-form" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
      <${StudentPicker} classe=${classe} setClasse=${setClasse} student=${student} setStudent=${pick} />
      ${!teacherRole && html`<div class="field"><label for="sm-teacher">الأستاذ الذي يطلب المقابلة</label>
        <${TeacherSelect} id="sm-teacher" value=${teacher} onChange=${setTeacher} /></div>`}
      <div class="field"><label for="sm-parent">ولي الأمر</label>
        <input id="sm-parent" value=${parent} onInput=${(e) => setParent(e.target.value)} /></div>
      <div class="field"><label for="sm-date">يوم الموعد</label><${DateField} id="sm-date" value=${date} onChange=${setDate} /></div>
      <div class="field"><label for="sm-time">الساعة</label><input id="sm-time" type="time" dir="ltr" value=${time} onInput=${(e) => setTime(e.target.value)} /></div>
      <div class="field wide"><label for="sm-reason">سبب الاستدعاء</label>
        <textarea id="sm-reason" rows="2" value=${reason} onInput=${(e) => setReason(e.target.value)}></textarea></div>
      <label class="check wide"><input type="checkbox" checked=${urgent} onChange=${(e) => setUrgent(e.target.checked)} /> استدعاء عاجل</label>
      <div class="form-end wide"><${FieldError} error=${save.error} /><${Busy} busy=${save.busy} label="حفظ الاستدعاء" busyLabel="جارٍ الحفظ…" /></div>
    </form>
  </${Dialog}>`;
}

function CallForm({ session, onClose, onSaved }) {
  const [teacher, setTeacher] = useState(null);
  const [office, setOffice] = useState(OFFICES[0]);
  const [reason, setReason] = useState('');
  const [urgent, setUrgent] = useState(false);
  const save = useAction(async () => {
    if (!teacher) throw new Error('اختر الأستاذ.');
    if (!office.trim()) throw new Error('اكتب المكتب الذي يُدعى إليه الأستاذ.');
    await api.post('/api/summons/save', {
      summon_type: 'admin_call', teacher_id: teacher.id, teacher_name: teacherName(teacher), subject_name: teacher.subject,
      office_name: office.trim(), reason: reason.trim(), urgency: urgent ? 'urgent' : 'normal', created_by: session.name || '',
    });
    toast('تم إرسال النداء إلى الأستاذ');
    onSaved();
  });
  return html`<${Dialog} title="نداء إداري لأستاذ" onClose=${onClose}>
    <form onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
      <div class="field"><label for="call-teacher">الأستاذ</label><${TeacherSelect} id="call-teacher" value=${teacher} onChange=${setTeacher} /></div>
      <div class="field"><label for="call-office">المكتب</label>
        <input id="call-office" list="call-offices" value=${office} onInput=${(e) => setOffice(e.target.value)} />
        <datalist id="call-offices">${OFFICES.map((o) => html`<option value=${o} key=${o} />`)}</datalist></div>
      <div class="field"><label for="call-reason">الموضوع</label><input id="call-reason" value=${reason} onInput=${(e) => setReason(e.target.value)} /></div>
      <label class="check"><input type="checkbox" checked=${urgent} onChange=${(e) => setUrgent(e.target.checked)} /> نداء عاجل</label>
      <div class="form-end"><${FieldError} error=${save.error} /><${Busy} busy=${save.busy} label="إرسال النداء" busyLabel="جارٍ الإرسال…" /></div>
    </form>
  </${Dialog}>`;
}

function CloseForm({ summons, onClose, onSaved }) {
  const [status, setStatus] = useState('completed');
  const [notes, setNotes] = useState(summons.notes || '');
  const save = useAction(async () => {
    await api.post('/api/summons/update-status', { id: summons.id, status, notes: notes.trim() });
    toast('تم إغلاق الاستدعاء');
    onSaved();
  });
  return html`<${Dialog} title=${`إغلاق استدعاء ${summons.student_name}`} onClose=${onClose}>
    <form onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
      <fieldset class="choices"><legend>النتيجة</legend>
        ${[['completed', 'تمت المقابلة'], ['absent', 'لم يحضر الولي'], ['done', 'منتهٍ دون مقابلة']].map(([value, label]) => html`
          <label class="check" key=${value}><input type="radio" name="close-status" value=${value} checked=${status === value}
            onChange=${() => setStatus(value)} /> ${label}</label>`)}
      </fieldset>
      <div class="field"><label for="close-notes">ملاحظات</label>
        <textarea id="close-notes" rows="3" value=${notes} onInput=${(e) => setNotes(e.target.value)}></textarea></div>
      <div class="form-end"><${FieldError} error=${save.error} /><${Busy} busy=${save.busy} label="إغلاق الاستدعاء" busyLabel="جارٍ الحفظ…" /></div>
    </form>
  </${Dialog}>`;
}

// ---- the printed summons ----

function Letter({ summons, school }) {
  return html`<article class="sheet-a4 letter">
    <${PrintHeading} school=${school} title="استدعاء ولي أمر" />
    <p class="letter-to">إلى السيد(ة): ${summons.parent_name || `ولي أمر التلميذ(ة) ${summons.student_name}`}</p>
    <p class="letter-text">${`يشرفنا أن ندعوكم للحضور إلى المؤسسة لمقابلة الأستاذ(ة) ${summons.teacher_name}${summons.subject_name ? ` (مادة ${summons.subject_name})` : ''} بشأن ابنكم(ابنتكم) المذكور(ة) أدناه.`}</p>
    <table class="letter-facts">
      <tbody>
        <tr><th scope="row">التلميذ(ة)</th><td>${summons.student_name}</td></tr>
        <tr><th scope="row">القسم</th><td><bdi>${summons.class_name}</bdi></td></tr>
        <tr><th scope="row">يوم الموعد</th><td>${longDate(summons.appointment_date)}</td></tr>
        ${summons.appointment_time && html`<tr><th scope="row">الساعة</th><td><bdi>${summons.appointment_time}</bdi></td></tr>`}
        ${summons.reason && html`<tr><th scope="row">الموضوع</th><td>${summons.reason}</td></tr>`}
      </tbody>
    </table>
    <p class="letter-text">نرجو منكم الحرص على الحضور في الموعد المحدد، وتقبلوا منا فائق الاحترام والتقدير.</p>
    <div class="letter-sign">
      <p>${school?.commune || ''} في: ${formatDate(summons.issue_date || todayIso())}</p>
      <p>المدير(ة)</p>
    </div>
  </article>`;
}

// ---- the list ----

function SummonsCard({ s, session, busy, onArrive, onAck, onClose, onDelete, onPrint }) {
  const office = isOffice(session.role);
  const open = ['pending', 'arrived'].includes(String(s.status).toLowerCase());
  return html`<li class=${`summons-card card${s.urgency === 'urgent' ? ' urgent' : ''}`} data-id=${s.id}>
    <div class="summons-head">
      <h3>${isCall(s) ? `نداء إداري: ${s.teacher_name}` : s.student_name}${!isCall(s) && html` <small><bdi>${s.class_name}</bdi></small>`}</h3>
      <div class="actions">
        ${s.urgency === 'urgent' && html`<span class="status absent"><span aria-hidden="true">⚡</span> عاجل</span>`}
        <${SummonsStatus} status=${s.status} />
      </div>
    </div>
    <dl class="summons-facts">
      ${isCall(s) ? html`<div><dt>المكتب</dt><dd>${s.office_name || s.parent_name}</dd></div>`
        : html`<div><dt>الأستاذ</dt><dd>${s.teacher_name}${s.subject_name ? ` — ${s.subject_name}` : ''}</dd></div>
          <div><dt>الموعد</dt><dd>${formatDate(s.appointment_date)} ${s.appointment_time && html`<bdi>${s.appointment_time}</bdi>`}</dd></div>
          ${s.parent_name && html`<div><dt>ولي الأمر</dt><dd>${s.parent_name}</dd></div>`}`}
      ${s.reason && html`<div><dt>${isCall(s) ? 'الموضوع' : 'السبب'}</dt><dd>${s.reason}</dd></div>`}
      ${s.arrival_time && html`<div><dt>${isCall(s) ? 'وقت النداء' : 'وقت الحضور'}</dt><dd><bdi>${whenText(s.arrival_time)}</bdi></dd></div>`}
      ${['arrived', 'completed', 'done'].includes(s.status) && html`<div><dt>اطلاع الأستاذ</dt><dd>${s.teacher_ack
        ? html`<${Status} kind="done">اطّلع <bdi>${String(s.teacher_ack_at).slice(11, 16)}</bdi></${Status}>`
        : html`<${Status} kind="neutral">لم يطّلع بعد</${Status}>`}</dd></div>`}
      ${s.notes && html`<div><dt>ملاحظات</dt><dd>${s.notes}</dd></div>`}
    </dl>
    <div class="actions">
      ${office && s.status === 'pending' && !isCall(s) && html`<button type="button" class="primary" disabled=${busy} onClick=${() => onArrive(s)}>تسجيل حضور الولي</button>`}
      ${!office && s.status === 'arrived' && !s.teacher_ack && html`<button type="button" class="primary" disabled=${busy} onClick=${() => onAck(s)}>تأكيد الاطلاع</button>`}
      ${office && open && html`<button type="button" class="secondary" onClick=${() => onClose(s)}>إغلاق الاستدعاء</button>`}
      ${!isCall(s) && html`<button type="button" class="secondary" onClick=${() => onPrint(s)}>طباعة الاستدعاء</button>`}
      ${(office || s.status === 'pending') && html`<button type="button" class="danger" disabled=${busy} onClick=${() => onDelete(s)}>حذف</button>`}
    </div>
  </li>`;
}

// A teacher's parents who are waiting now, and the offices calling them, first of all.
function Waiting({ list, busy, onAck }) {
  const waiting = list.filter((s) => s.status === 'arrived' && !s.teacher_ack);
  if (!waiting.length) return null;
  return html`<section class="card notice-card" role="region" aria-labelledby="waiting-title">
    <h2 id="waiting-title"><span aria-hidden="true">⚑ </span>${waiting.length === 1 ? 'تنبيه' : `تنبيهات (${waiting.length})`}</h2>
    <ul class="plain">${waiting.map((s) => html`<li key=${s.id}>
      <span>${isCall(s) ? `أنت مدعو(ة) إلى ${s.office_name || s.parent_name}${s.reason ? `: ${s.reason}` : ''}`
        : html`ولي التلميذ(ة) ${s.student_name} (<bdi>${s.class_name}</bdi>) حاضر في المؤسسة${s.arrival_time ? html` منذ <bdi>${String(s.arrival_time).slice(-5)}</bdi>` : ''}`}</span>
      <button type="button" class="primary" disabled=${busy} onClick=${() => onAck(s)}>تأكيد الاطلاع</button>
    </li>`)}</ul>
  </section>`;
}

export function SummonsPage({ params, session }) {
  const office = isOffice(session.role);
  // The office starts on today's summons; a teacher on all of theirs ("all": every day).
  const day = params.date || (office ? todayIso() : 'all');
  const date = day === 'all' ? '' : day;
  const status = params.status || '';
  const list = useLoad(() => api.get('/api/summons/list', { status, date }), [status, date]);
  const counts = useLive('summons', () => list.reload());
  const school = useSchool();
  const printing = usePrint();
  const [dialog, setDialog] = useState(null);
  const set = (change) => navigate('summons', { status, date: day, ...change }, { replace: true });
  const done = (message) => { if (message) toast(message); setDialog(null); list.reload(); refresh('summons'); };

  const write = useAction(async (path, body, message) => {
    await api.post(path, body);
    done(message);
  });
  const arrive = (s) => write.run('/api/summons/mark-arrival', { id: s.id }, `تم تسجيل حضور ولي ${s.student_name} وإشعار الأستاذ`);
  const ack = (s) => write.run('/api/summons/ack', { id: s.id }, 'تم تأكيد الاطلاع');
  const remove = (s) => {
    if (window.confirm(`حذف استدعاء ${isCall(s) ? s.teacher_name : s.student_name}؟`)) write.run('/api/summons/delete', { id: s.id }, 'تم حذف الاستدعاء');
  };

  return html`<section class="page">
    <${PageTitle} actions=${html`
      <button type="button" class="primary" onClick=${() => setDialog({ kind: 'new' })}>استدعاء ولي أمر</button>
      ${office && html`<button type="button" class="secondary" onClick=${() => setDialog({ kind: 'call' })}>نداء إداري لأستاذ</button>`}`}>استدعاءات الأولياء</${PageTitle}>
    ${!office && list.data && html`<${Waiting} list=${list.data} busy=${write.busy} onAck=${ack} />`}
    ${counts && html`<div class="stats small">
      <${Stat} label="في انتظار الولي" value=${counts.pending} kind="pending" />
      <${Stat} label="حاضرون الآن" value=${counts.arrived} kind="primary" />
      <${Stat} label="تمت المقابلة" value=${counts.completed} kind="done" />
      <${Stat} label="لم يحضروا" value=${counts.absent} kind="absent" />
    </div>`}
    <div class="toolbar card">
      <div class="field"><label for="sm-filter-status">الحالة</label>
        <select id="sm-filter-status" value=${status} onChange=${(e) => set({ status: e.target.value })}>
          <option value="">الكل</option>
          ${Object.entries(SUMMONS_STATUS).map(([value, s]) => html`<option value=${value} key=${value}>${s.text}</option>`)}
        </select></div>
      <div class="field"><label for="sm-filter-date">يوم الموعد</label>
        <${DateField} id="sm-filter-date" value=${date} onChange=${(d) => set({ date: d })} /></div>
      ${date ? html`<button type="button" class="secondary" onClick=${() => set({ date: 'all' })}>كل الأيام</button>`
        : html`<button type="button" class="secondary" onClick=${() => set({ date: todayIso() })}>اليوم فقط</button>`}
    </div>
    <${FieldError} error=${write.error} />
    <${Async} state=${list}>${(rows) => (rows.length === 0
      ? html`<${Empty} text=${date ? `لا توجد استدعاءات ليوم ${formatDate(date)}` : 'لا توجد استدعاءات'} />`
      : html`<ul class="summons-list plain">${rows.map((s) => html`<${SummonsCard} key=${s.id} s=${s} session=${session} busy=${write.busy}
          onArrive=${arrive} onAck=${ack} onDelete=${remove} onClose=${(x) => setDialog({ kind: 'close', summons: x })}
          onPrint=${(x) => printing.print([x])} />`)}</ul>`)}</${Async}>
    ${dialog?.kind === 'new' && html`<${SummonsForm} session=${session} onClose=${() => setDialog(null)} onSaved=${() => done()} />`}
    ${dialog?.kind === 'call' && html`<${CallForm} session=${session} onClose=${() => setDialog(null)} onSaved=${() => done()} />`}
    ${dialog?.kind === 'close' && html`<${CloseForm} summons=${dialog.summons} onClose=${() => setDialog(null)} onSaved=${() => done()} />`}
    ${printing.job && html`<${PrintArea}>${printing.job.items.map((s) => html`<${Letter} key=${s.id} summons=${s} school=${school} />`)}</${PrintArea}>`}
  </section>`;
}
