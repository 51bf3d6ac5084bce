// The director's audit log: who wrote what, when and from where, the refused and the failed
// sign-ins; filtered by person, day, kind and student, a page at a time, and printable.

import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, DateField, Status } from '../ui.js';
import { formatDate } from '../format.js';
import { navigate } from '../router.js';
import { ListTable, PrintedList } from '../lists.js';
import { useSchool } from '../school.js';

const KINDS = [
  ['', 'كل العمليات'],
  ['write', 'كتابة'],
  ['failed', 'كتابة لم تتم'],
  ['refused', 'وصول مرفوض'],
  ['login', 'دخول'],
  ['login_failed', 'دخول فاشل'],
  ['throttled', 'حظر مؤقت'],
];
const KIND_TITLES = Object.fromEntries(KINDS);
const KIND_STATUS = { write: 'done', failed: 'error', refused: 'absent', login: 'neutral', login_failed: 'absent', throttled: 'pending' };
// A spreadsheet takes every entry the filters find, as far as the count goes.
const EXPORT_MOST = 10000;
const PAGE = 100;

const when = (text) => `${formatDate(text.slice(0, 10))} ${text.slice(11, 19)}`;
const who = (e) => (e.name ? `${e.name} (${e.account || e.role})` : e.account || e.role || '—');

const COLUMNS = [
  { label: 'الوقت', value: (e) => html`<bdi>${when(e.at)}</bdi>` },
  { label: 'الشخص', value: who },
  { label: 'العنوان', value: (e) => html`<bdi dir="ltr">${e.address}</bdi>` },
  { label: 'العملية', value: (e) => html`<${Status} kind=${KIND_STATUS[e.kind] || 'neutral'}>${KIND_TITLES[e.kind] || e.kind}</${Status}>` },
  { label: 'المسار', value: (e) => html`<bdi dir="ltr">${e.method} ${e.route}</bdi>` },
  { label: 'الرد', value: (e) => e.status },
  { label: 'السجلات', value: (e) => html`<bdi>${e.records}</bdi>` },
  { label: 'التفاصيل', value: (e) => html`<span class="audit-summary"><bdi>${e.summary}</bdi></span>` },
  { label: 'قبل ← بعد', value: (e) => (e.before_after ? html`<span class="audit-summary audit-change"><bdi>${e.before_after}</bdi></span>` : '—') },
];
const PRINTED = COLUMNS.map((c) => (c.label === 'العملية' ? { label: c.label, value: (e) => KIND_TITLES[e.kind] || e.kind } : c));

export function AuditPage({ params }) {
  const school = useSchool();
  const offset = Math.max(0, Number(params.offset) || 0);
  const filter = { person: params.person || '', day: params.day || '', kind: params.kind || '', student: params.student || '' };
  const log = useLoad(() => api.get('/api/audit', { ...filter, offset, limit: PAGE }),
    [filter.person, filter.day, filter.kind, filter.student, offset]);
  const set = (change) => navigate('audit', { ...filter, offset: undefined, ...change }, { replace: true });
  return html`<section class="page">
    <${PageTitle}>سجل العمليات</${PageTitle}>
    <form class="toolbar card" onSubmit=${(e) => { e.preventDefault(); const f = new FormData(e.target); set({ person: f.get('person').trim(), student: f.get('student').trim() }); }}>
      <div class="field">
        <label for="audit-person">الشخص</label>
        <input id="audit-person" name="person" value=${filter.person} placeholder="اسم أو معرّف الحساب" />
      </div>
      <div class="field">
        <label for="audit-day">اليوم</label>
        <${DateField} id="audit-day" value=${filter.day} onChange=${(day) => set({ day })} />
      </div>
      <div class="field">
        <label for="audit-kind">العملية</label>
        <select id="audit-kind" value=${filter.kind} onChange=${(e) => set({ kind: e.target.value })}>
          ${KINDS.map(([id, title]) => html`<option value=${id} key=${id}>${title}</option>`)}
        </select>
      </div>
      <div class="field">
        <label for="audit-student">رقم التلميذ</label>
        <input id="audit-student" name="student" inputmode="numeric" value=${filter.student} />
      </div>
      <button type="submit">بحث</button>
      <button type="button" class="secondary" onClick=${() => window.print()}>طباعة</button>
      <${ExportButton} path="/api/audit" query=${{ ...filter, limit: EXPORT_MOST }} title="سجل العمليات" />
    </form>
    <${Async} state=${log}>${(data) => html`
      <p class="muted" role="status" data-testid="audit-total">${data.total_capped ? `أكثر من ${data.total}` : data.total} عملية
        ${data.total > 0 ? ` — ${offset + 1} إلى ${offset + data.entries.length}` : ''}</p>
      <${ListTable} label="سجل العمليات" columns=${COLUMNS} rows=${data.entries} empty="لا توجد عمليات بهذه الشروط" />
      <div class="form-end">
        <button type="button" class="secondary" disabled=${offset === 0} onClick=${() => set({ offset: Math.max(0, offset - PAGE) || undefined })}>الأحدث</button>
        <button type="button" class="secondary" disabled=${offset + data.entries.length >= data.total} onClick=${() => set({ offset: offset + PAGE })}>الأقدم</button>
      </div>
      <${PrintedList} school=${school} title="سجل العمليات" landscape
        subtitle=${[filter.person && `الشخص: ${filter.person}`, filter.day && `اليوم: ${formatDate(filter.day)}`,
          filter.kind && `العملية: ${KIND_TITLES[filter.kind]}`, filter.student && `التلميذ: ${filter.student}`].filter(Boolean).join(' — ')}
        columns=${PRINTED} rows=${data.entries} />
    `}</${Async}>
  </section>`;
}
