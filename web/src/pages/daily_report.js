// The daily report of the education advisor: the day's attendance as the school database has it,
// the five written sections the director fills in, and the A4 print of the whole.

import { useEffect, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Busy, FieldError, useAction, toast, Stat, DateField, Status } from '../ui.js';
import { formatNumber, formatDate } from '../format.js';
import { navigate } from '../router.js';
import { PrintArea } from '../print.js';
import { PrintHeading } from '../school.js';

export const SECTIONS = [
  ['ijraat', 'الإجراءات المتخذة'],
  ['observation', 'ملاحظات عامة حول سير اليوم'],
  ['obs_varenda', 'ملاحظات مستشار التربية'],
  ['obs_nader', 'ملاحظات الناظر'],
  ['obs_direct', 'ملاحظات وتوجيهات المدير'],
];
const SESSIONS = [1, 2, 3, 4, 5, 6, 7, 8];
const HOUSING = { ن: 'نصف داخلي', د: 'داخلي', خ: 'خارجي' };

// What was typed and not saved is kept for the tab, per day, so moving to another day or page
// and coming back loses nothing.
const draftKey = (date) => `varenda.reportDraft.${date}`;
function readDraft(date) {
  try {
    return JSON.parse(sessionStorage.getItem(draftKey(date)) || 'null');
  } catch {
    return null;
  }
}

const rate = (value) => `${formatNumber(Math.round(Number(value || 0) * 100) / 100)}%`;

function textsOf(report) {
  const info = report.report_info || {};
  return Object.fromEntries(SECTIONS.map(([key]) => [key, info[key] || '']));
}

function Summary({ summary }) {
  const rows = [['التلاميذ', summary.students], ['الأساتذة', summary.teachers], ['المشرفون التربويون', summary.supervisors]];
  return html`<table class="report-table">
    <thead><tr><th scope="col">الفئة</th><th scope="col">العدد الإجمالي</th><th scope="col">الغائبون</th>
      <th scope="col">الحاضرون</th><th scope="col">نسبة الغياب</th></tr></thead>
    <tbody>${rows.map(([label, g]) => html`<tr key=${label}>
      <th scope="row">${label}</th><td>${g.total}</td><td>${g.absent}</td><td>${g.present}</td><td><bdi>${rate(g.absence_rate)}</bdi></td>
    </tr>`)}</tbody>
  </table>
  <p>الساعات الضائعة للتلاميذ: <strong>${summary.students.lost_hours}</strong> ساعة (من أصل ${summary.students.total_hours} ساعة أسبوعياً لكل تلميذ)</p>`;
}

function TeachersTable({ rows }) {
  if (!rows.length) return html`<p class="muted">لا يوجد أساتذة غائبون.</p>`;
  return html`<table class="report-table">
    <thead><tr><th scope="col">الأستاذ</th><th scope="col">المادة</th>
      ${SESSIONS.map((s) => html`<th scope="col" class="session" key=${s}>س${s}</th>`)}<th scope="col">ملاحظة</th></tr></thead>
    <tbody>${rows.map((t, i) => html`<tr key=${i}>
      <td>${t.name}</td><td>${t.subject}</td>
      ${SESSIONS.map((s) => html`<td class="session" key=${s}><bdi>${t[`s${s}`]}</bdi></td>`)}<td>${t.obs}</td>
    </tr>`)}</tbody>
  </table>`;
}

function SupervisorsTable({ rows }) {
  if (!rows.length) return html`<p class="muted">لا يوجد مشرفون غائبون.</p>`;
  const mark = (absent) => (absent ? 'غائب' : '—');
  return html`<table class="report-table">
    <thead><tr><th scope="col">المشرف</th><th scope="col">الصباح</th><th scope="col">المساء</th><th scope="col">السبب</th></tr></thead>
    <tbody>${rows.map((s, i) => html`<tr key=${i}><td>${s.name}</td><td>${mark(s.morning)}</td><td>${mark(s.evening)}</td><td>${s.cause}</td></tr>`)}</tbody>
  </table>`;
}

function LevelsTable({ levels }) {
  return html`<table class="report-table">
    <thead><tr><th scope="col">المستوى</th><th scope="col">القسم</th><th scope="col">عدد التلاميذ</th>
      <th scope="col">الغائبون</th><th scope="col">نسبة الغياب</th></tr></thead>
    ${levels.map((level) => html`<tbody key=${level.level_id}>
      ${level.classes.map((c, i) => html`<tr key=${c.class_code}>
        ${i === 0 && html`<th scope="rowgroup" rowspan=${level.classes.length + 1}>${level.level_name}</th>`}
        <td><bdi>${c.class_code}</bdi></td><td>${c.total_students}</td><td>${c.absent_count}</td>
        <td><bdi>${rate(c.total_students ? (c.absent_count * 100) / c.total_students : 0)}</bdi></td>
      </tr>`)}
      <tr class="subtotal">
        ${level.classes.length === 0 && html`<th scope="row">${level.level_name}</th>`}
        <td>المجموع</td><td>${level.total_students}</td><td>${level.total_absent}</td><td><bdi>${rate(level.absence_rate)}</bdi></td>
      </tr>
    </tbody>`)}
  </table>`;
}

function StudentsTable({ rows }) {
  if (!rows.length) return html`<p class="muted">لا يوجد تلاميذ غائبون في هذا اليوم.</p>`;
  return html`<table class="report-table">
    <thead><tr><th scope="col">#</th><th scope="col">التلميذ</th><th scope="col">القسم</th><th scope="col">ساعات الغياب</th>
      <th scope="col">أيام متتالية</th><th scope="col">النظام</th><th scope="col">ملاحظة</th></tr></thead>
    <tbody>${rows.map((s, i) => html`<tr key=${i}>
      <td>${i + 1}</td><td>${s.name}</td><td><bdi>${s.classe}</bdi></td><td>${s.daily_hours}</td>
      <td>${s.consecutive_days}</td><td><abbr title=${HOUSING[s.status] || ''}>${s.status}</abbr></td><td>${s.obs}</td>
    </tr>`)}</tbody>
  </table>`;
}

// The printed report: everything the screen shows, and the texts as they are in the form.
function PrintedReport({ report, texts, numero }) {
  const title = `التقرير اليومي رقم ${numero}`;
  return html`<article class="report-print">
    <${PrintHeading} school=${report.school_info} title=${title} />
    <p class="report-day">ليوم ${report.day_name_ar} ${report.formatted_date_ar}</p>
    <h3>أولاً: الحضور والغياب</h3>
    <${Summary} summary=${report.summary} />
    <h3>ثانياً: غيابات الأساتذة</h3>
    <${TeachersTable} rows=${report.teachers_lessons} />
    <h3>ثالثاً: غيابات المشرفين التربويين</h3>
    <${SupervisorsTable} rows=${report.supervisors_absence} />
    <h3>رابعاً: الغيابات حسب المستوى والقسم</h3>
    <${LevelsTable} levels=${report.levels} />
    <h3>خامساً: قائمة التلاميذ الغائبين (${report.students_absent_list.length})</h3>
    <${StudentsTable} rows=${report.students_absent_list} />
    ${SECTIONS.map(([key, label]) => html`<section class="report-text" key=${key}>
      <h3>${label}</h3>
      <p>${texts[key] || '—'}</p>
    </section>`)}
    <div class="report-signatures">
      <p>مستشار(ة) التربية</p>
      <p>المدير(ة)</p>
    </div>
  </article>`;
}

function Report({ report, onOpen, onSaved }) {
  const saved = textsOf(report);
  const savedNumero = String(report.report_info.numero);
  const draft = readDraft(report.date);
  const [texts, setTexts] = useState(() => (draft ? { ...saved, ...draft.texts } : saved));
  const [numero, setNumero] = useState(() => (draft && draft.numero) || savedNumero);
  const dirty = SECTIONS.some(([key]) => texts[key] !== saved[key]) || numero !== savedNumero;

  useEffect(() => {
    if (dirty) sessionStorage.setItem(draftKey(report.date), JSON.stringify({ texts, numero }));
    else sessionStorage.removeItem(draftKey(report.date));
  }, [dirty, texts, numero]);

  // Closing the tab or leaving for another page must not lose what was typed.
  useEffect(() => {
    if (!dirty) return undefined;
    const warn = (event) => { event.preventDefault(); event.returnValue = ''; };
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [dirty]);

  const save = useAction(async () => {
    const number = Number(numero);
    if (!Number.isInteger(number) || number < 1) throw new Error('رقم التقرير عدد صحيح موجب.');
    await api.post('/api/daily-report/save', { date: report.date, numero: number, ...texts });
    sessionStorage.removeItem(draftKey(report.date));
    toast('تم حفظ التقرير');
    onSaved(report.date);
  });
  const go = onOpen;
  const s = report.summary;

  return html`
    <div class="card no-print report-nav">
      <div class="report-steps">
        <button type="button" class="secondary" onClick=${() => go({ date: report.prev_date })}
          title=${formatDate(report.prev_date)}>→ التقرير السابق (${report.prev_numero})</button>
        <button type="button" class="secondary" onClick=${() => go({ date: report.next_date })}
          title=${formatDate(report.next_date)}>التقرير التالي (${report.next_numero}) ←</button>
      </div>
      <div class="toolbar">
        <div class="field"><label for="report-date">اليوم</label>
          <${DateField} id="report-date" value=${report.date} onChange=${(date) => go({ date })} /></div>
        <form class="field" onSubmit=${(e) => {
          e.preventDefault();
          const wanted = Number(e.currentTarget.elements['report-open-number'].value);
          if (Number.isInteger(wanted) && wanted > 0) go({ numero: wanted });
        }}>
          <label for="report-open-number">أو التقرير رقم</label>
          <div class="inline"><input id="report-open-number" name="report-open-number" type="number" min="1" inputMode="numeric" class="narrow" />
            <button type="submit" class="secondary">فتح</button></div>
        </form>
      </div>
    </div>
    <div class="card no-print report-head">
      <h2>التقرير رقم ${report.report_info.numero} — ${report.day_name_ar} ${report.formatted_date_ar}</h2>
      <p class="muted">${formatDate(report.date)}</p>
    </div>
    <div class="stats no-print">
      <${Stat} label="التلاميذ الغائبون" value=${`${s.students.absent} من ${s.students.total}`} kind="absent" />
      <${Stat} label="نسبة غياب التلاميذ" value=${rate(s.students.absence_rate)} />
      <${Stat} label="الساعات الضائعة" value=${s.students.lost_hours} />
      <${Stat} label="الأساتذة الغائبون" value=${`${s.teachers.absent} من ${s.teachers.total}`} kind="absent" />
      <${Stat} label="المشرفون الغائبون" value=${`${s.supervisors.absent} من ${s.supervisors.total}`} kind="absent" />
    </div>

    <form class="card no-print report-form" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
      <h2>نصوص التقرير</h2>
      ${SECTIONS.map(([key, label]) => html`<div class="field" key=${key}>
        <label for=${`report-${key}`}>${label}</label>
        <textarea id=${`report-${key}`} rows="3" value=${texts[key]}
          onInput=${(e) => setTexts({ ...texts, [key]: e.target.value })}></textarea>
      </div>`)}
      <div class="field"><label for="report-numero">رقم التقرير</label>
        <input id="report-numero" type="number" min="1" inputMode="numeric" class="narrow" value=${numero}
          aria-describedby=${save.error ? 'report-save-error' : undefined}
          onInput=${(e) => setNumero(e.target.value)} /></div>
      <div class="form-end sticky">
        ${dirty ? html`<${Status} kind="pending">تغييرات غير محفوظة</${Status}>` : ''}
        <${FieldError} error=${save.error} id="report-save-error" />
        <button type="button" class="secondary" onClick=${() => window.print()}>طباعة التقرير</button>
        <${Busy} busy=${save.busy} label="حفظ التقرير" busyLabel="جارٍ الحفظ…" />
      </div>
    </form>

    <div class="no-print report-details">
      <h2 class="section-title">غيابات الأساتذة (${report.teachers_lessons.length})</h2>
      <${TableBox} label="غيابات الأساتذة"><${TeachersTable} rows=${report.teachers_lessons} /></${TableBox}>
      <h2 class="section-title">غيابات المشرفين (${report.supervisors_absence.length})</h2>
      <${TableBox} label="غيابات المشرفين"><${SupervisorsTable} rows=${report.supervisors_absence} /></${TableBox}>
      <h2 class="section-title">الغيابات حسب المستوى والقسم</h2>
      <${TableBox} label="الغيابات حسب المستوى"><${LevelsTable} levels=${report.levels} /></${TableBox}>
      <h2 class="section-title">التلاميذ الغائبون (${report.students_absent_list.length})</h2>
      <${TableBox} label="التلاميذ الغائبون"><${StudentsTable} rows=${report.students_absent_list} /></${TableBox}>
    </div>
    <${PrintArea}><${PrintedReport} report=${report} texts=${texts} numero=${numero} /></${PrintArea}>`;
}

export function DailyReportPage({ params }) {
  const query = params.numero && !params.date ? { numero: params.numero } : { date: params.date };
  const report = useLoad(() => api.get('/api/daily-report', query), [params.date, params.numero]);
  const open = (next) => navigate('daily-report', next);
  // A save may renumber the day, so the day is opened again by its date.
  const saved = (date) => {
    if (params.date === date && !params.numero) report.reload();
    else navigate('daily-report', { date }, { replace: true });
  };
  return html`<section class="page">
    <${PageTitle}>التقرير اليومي</${PageTitle}>
    <${Async} state=${report} loadingText="جارٍ إعداد تقرير اليوم…">${(r) => (r
      ? html`<${Report} key=${`${r.date}-${r.report_info.numero}`} report=${r} onOpen=${open} onSaved=${saved} />`
      : html`<${Empty} text="لا يوجد تقرير" />`)}</${Async}>
  </section>`;
}
