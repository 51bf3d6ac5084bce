// Taking attendance: a class, a period of the day, one large toggle per student, one save.
// The sessions that count come from the class's timetable for that weekday, as the server
// records them. The lists are kept in the browser, so a sheet can be taken with no signal; it
// then waits in the browser's queue until the server answers.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Empty, Busy, FieldError, useAction, toast, Status, ErrorBox, Loading, DateField } from '../ui.js';
import { todayIso, longDate, isWeekend, schoolWeekday, fullName } from '../format.js';
import { loadClasses, levelsOf } from '../classes_data.js';
import { navigate, href } from '../router.js';
import { ConnectionNotes, WaitingSheets, useOnline, useWaitingSheets } from './attendance_queue.js';

const PERIODS = {
  morning: { title: 'الصباح', sessions: [1, 2, 3, 4] },
  afternoon: { title: 'المساء', sessions: [5, 6, 7, 8] },
};

const emptySlot = (text) => !text || ['-', '/', '\\', '0', 'فراغ'].includes(String(text).trim());

// The sessions of the period that have a lesson; without a timetable every session counts.
export function plannedSessions(row, weekday, period) {
  return PERIODS[period].sessions.filter((s) => !row || !emptySlot(row[`s${weekday}${s}`])
    || String(row[`prof${weekday}${s}`] || '').trim() || String(row[`sal${weekday}${s}`] || '').trim());
}

const studentName = (s) => fullName(s.nom, s.prenom);

// The absences of the day as far as they can be read: with no signal and no kept copy, none
// (the sheet starts with everybody present).
const dayAbsences = (date, code) => api.getKept('/api/absences/students', { date, classe: code })
  .catch((error) => { if (error.status === 0) return []; throw error; });

const studentKey = (s) => s.ideleve || studentName(s);

// The marks a sheet starts with: the newest sheet of the class still waiting in this browser,
// else the students already absent in this period, so a second save keeps them.
function startingMarks(students, day, period, waiting) {
  const marked = new Set();
  if (waiting) {
    for (const a of waiting.body.absences) {
      if (a.is_absent) marked.add(a.ideleve || a.nameleve);
    }
    return marked;
  }
  for (const s of students) {
    const row = day.find((a) => (s.ideleve > 0 && a.ideleve === s.ideleve) || a.name.trim() === studentName(s));
    if (row && PERIODS[period].sessions.some((k) => row[`s${k}`])) marked.add(studentKey(s));
  }
  return marked;
}

function Sheet({ date, code, className, period, canEdit, waitingSheets }) {
  const data = useLoad(() => Promise.all([
    api.getKept('/api/students', { classe: code }),
    api.getKept('/api/timetables'),
    dayAbsences(date, code),
  ]), [date, code]);
  const [absent, setAbsent] = useState(new Set());
  const [touched, setTouched] = useState(false);
  const [saved, setSaved] = useState(null);
  const waiting = waitingSheets.filter((w) => w.state === 'waiting' && w.body.date === date
    && w.body.classe === code && w.body.period === period).pop();

  const waitingId = waiting ? waiting.id : '';
  const editing = useRef(false);
  editing.current = touched;

  // A sheet of this browser that reaches the server changes the day's list: read it again,
  // without undoing marks the teacher is making.
  useEffect(() => api.onChange((kind) => { if (kind === '/api/absences/students/save') data.reload(); }), []);
  useEffect(() => {
    if (!data.data || editing.current) return;
    const [students, , day] = data.data;
    setAbsent(startingMarks(students, day, period, waiting));
    setTouched(false);
  }, [data.data, period, waitingId]);

  const save = useAction(async (students) => {
    const sheet = {
      date, classe: code, period, mode: 'batch',
      absences: students.map((s) => ({
        ideleve: s.ideleve, nameleve: studentName(s), classe: s.classe, habitation: s.habitation, sex: s.sex,
        is_absent: absent.has(studentKey(s)),
      })),
    };
    const result = await api.saveSheet(sheet, { classe: className || code, absent: absent.size });
    setTouched(false);
    if (result.queued) {
      setSaved({ count: absent.size, queued: true });
      toast(`حُفظت الورقة في هذا الجهاز (${absent.size} غائب) وستُرسل عند عودة الاتصال`, 'info');
      return;
    }
    setSaved({ count: result.answer.saved_count, queued: false });
    toast(`تم حفظ الغيابات: ${result.answer.saved_count} غائب`);
  });

  if (data.error) return html`<${ErrorBox} error=${data.error} retry=${data.reload} />`;
  if (!data.data) return html`<${Loading} text="جارٍ تحميل قائمة القسم…" />`;
  const [students, timetables, day] = data.data;
  const row = timetables.find((r) => r.codclasse === code || r.classe === code);
  const weekday = schoolWeekday(date);
  const planned = plannedSessions(row, weekday, period);
  if (!students.length) return html`<${Empty} text="لا يوجد تلاميذ في هذا القسم" />`;
  const toggle = (key) => {
    const next = new Set(absent);
    if (next.has(key)) next.delete(key); else next.add(key);
    setAbsent(next);
    setTouched(true);
    setSaved(null);
  };
  const pendingNames = new Set(day.filter((a) => a.staged && !a.synced).map((a) => a.name.trim()));
  return html`<div class="sheet">
    <div class="card sessions">
      <p><strong>الحصص المعنية (${PERIODS[period].title}):</strong></p>
      ${planned.length ? html`<ul class="chips">${planned.map((s) => html`<li key=${s}>الحصة ${s}${row ? `: ${row[`s${weekday}${s}`] || ''}` : ''}</li>`)}</ul>`
        : html`<p class="warning" role="alert">لا توجد حصص لهذا القسم في هذه الفترة من هذا اليوم، فلا غيابات تُسجَّل.</p>`}
    </div>
    <p class="muted" role="status">${students.length} تلميذ — الغائبون: <strong data-testid="absent-count">${absent.size}</strong></p>
    <ul class="roll" aria-label="قائمة الحضور">
      ${students.map((s) => {
        const key = s.ideleve || studentName(s);
        const isAbsent = absent.has(key);
        const name = studentName(s);
        return html`<li key=${key}>
          <button type="button" class=${isAbsent ? 'roll-toggle absent' : 'roll-toggle'} aria-pressed=${isAbsent ? 'true' : 'false'}
            disabled=${!canEdit || !planned.length} onClick=${() => toggle(key)}>
            <span class="roll-name">${name}</span>
            <span class="roll-state">${isAbsent ? html`<span aria-hidden="true">✗</span> غائب` : html`<span aria-hidden="true">✓</span> حاضر`}</span>
            ${pendingNames.has(name) && html`<${Status} kind="pending">في الانتظار</${Status}>`}
          </button>
        </li>`;
      })}
    </ul>
    <div class="form-end sticky">
      <${FieldError} error=${save.error} />
      ${saved !== null && !touched && (saved.queued
        ? html`<span class="status pending" role="status"><span aria-hidden="true">⏳</span> حُفظت الورقة في هذا الجهاز (${saved.count} غائب) وتنتظر الإرسال.</span>`
        : html`<span class="status done" role="status"><span aria-hidden="true">✓</span> حُفظت الورقة (${saved.count} غائب). <a href=${href('absences', { date, classe: code })}>غيابات اليوم</a></span>`)}
      <${Busy} type="button" busy=${save.busy} disabled=${!canEdit || !planned.length} label="حفظ الغيابات" busyLabel="جارٍ الحفظ…" onClick=${() => save.run(students)} />
    </div>
  </div>`;
}

// A teacher's few classes are kept whole in the browser while the page is online, so any of
// them can be marked after the signal is lost. The office's whole school is too much to keep:
// it keeps the classes it opens.
const KEEP_AT_MOST = 24;
let keptFor = '';

async function keepClassLists(classes) {
  const session = api.getSession();
  const owner = `${session && session.token}|${todayIso()}`;
  if (classes.length > KEEP_AT_MOST || keptFor === owner) return;
  keptFor = owner;
  try {
    await api.getKept('/api/timetables');
    for (const c of classes) {
      await api.getKept('/api/students', { classe: c.classe });
      await dayAbsences(todayIso(), c.classe);
    }
  } catch {
    keptFor = '';
  }
}

export function AttendancePage({ params, session }) {
  const classes = useLoad(loadClasses);
  const isAdmin = session.role === 'admin';
  const date = isAdmin && params.date ? params.date : todayIso();
  const period = PERIODS[params.period] ? params.period : (new Date().getHours() >= 12 ? 'afternoon' : 'morning');
  const set = (change) => navigate('attendance', { date: isAdmin ? date : undefined, classe: params.classe, period, ...change }, { replace: true });
  const weekend = isWeekend(date);
  const online = useOnline();
  const waitingSheets = useWaitingSheets();
  useEffect(() => { if (online && classes.data) keepClassLists(classes.data); }, [online, classes.data]);
  return html`<section class="page">
    <${PageTitle}>تسجيل الغيابات</${PageTitle}>
    <${ConnectionNotes} online=${online} />
    <${WaitingSheets} sheets=${waitingSheets} online=${online} />
    <${Async} state=${classes}>${(list) => html`
      <div class="toolbar card">
        <div class="field">
          <label for="att-date">اليوم</label>
          ${isAdmin ? html`<${DateField} id="att-date" value=${date} onChange=${(d) => set({ date: d })} />`
            : html`<output id="att-date">${longDate(date)}</output>`}
        </div>
        <div class="field">
          <label for="att-class">القسم</label>
          <select id="att-class" value=${params.classe || ''} onChange=${(e) => set({ classe: e.target.value })}>
            <option value="">— اختر القسم —</option>
            ${levelsOf(list).map((level) => html`<optgroup label=${level} key=${level}>
              ${list.filter((c) => c.niveau === level).map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe} — ${c.classe_name}</option>`)}
            </optgroup>`)}
          </select>
        </div>
        <div class="field">
          <span class="label" id="att-period-label">الفترة</span>
          <div class="segmented" role="group" aria-labelledby="att-period-label">
            ${Object.entries(PERIODS).map(([id, p]) => html`<button type="button" key=${id} aria-pressed=${id === period ? 'true' : 'false'}
              onClick=${() => set({ period: id })}>${p.title}</button>`)}
          </div>
        </div>
      </div>
      ${list.length === 0 && html`<${Empty} text="لا توجد أقسام مسندة إليك. اطلب من المدير تحديد أقسامك." />`}
      ${weekend ? html`<p class="warning" role="alert">لا دراسة يومي الجمعة والسبت: لا تُسجَّل فيهما غيابات.</p>`
        : params.classe && list.some((c) => c.classe === params.classe) ? html`<${Sheet} key=${`${date}|${params.classe}|${period}`} date=${date} code=${params.classe}
            className=${(list.find((c) => c.classe === params.classe) || {}).classe_name} period=${period} canEdit=${true}
            waitingSheets=${waitingSheets} />`
        : html`<${Empty} text="اختر القسم والفترة." />`}
    `}</${Async}>
  </section>`;
}
