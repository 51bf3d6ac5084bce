// The transfers the ministry platform accepted, beside the school database: the incoming
// students with the class they will join (guessed by the server, corrected here by the
// director), and the departing ones with whether the school database still lists them.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Busy, FieldError, useAction, toast, Status, Tabs, Stat } from '../ui.js';
import { formatDate, fullName } from '../format.js';
import { useSchool } from '../school.js';
import { loadClasses } from '../classes_data.js';
import { ListTable, PrintedList } from '../lists.js';
import { isoFromPlatform, nameKey } from '../platform.js';
import { decodeExport } from './platform_common.js';

// Where a transferred student stands in the school database.
function enrolmentOf(t, students) {
  const number = String(t.matricule ?? '').trim();
  if (number && students.byNumber.has(number)) return students.byNumber.get(number);
  // Without the number, the same name alone could be another child: the birth day must agree.
  return students.byName.get(`${nameKey(t.nom, t.prenom)}|${isoFromPlatform(t.birth_date)}`);
}

function indexStudents(list) {
  const byNumber = new Map();
  const byName = new Map();
  for (const s of list) {
    if (s.id_national) byNumber.set(String(s.id_national).trim(), s);
    byName.set(`${nameKey(s.nom, s.prenom)}|${s.birth_date}`, s);
  }
  return { byNumber, byName };
}

function ClassEditor({ transfer, classes, onSaved }) {
  const [value, setValue] = useState(transfer.classe || '');
  const save = useAction(async () => {
    const answer = await api.post('/api/transfers/update-class', { matricule: transfer.matricule, classe: value.trim() });
    toast(`${answer.message}: ${fullName(transfer.nom, transfer.prenom)}`);
    onSaved();
  });
  const id = `class-${transfer.matricule}`;
  return html`<div class="inline">
    <label class="sr-only" for=${id}>فوج ${fullName(transfer.nom, transfer.prenom)}</label>
    <input id=${id} list="transfer-classes" size="8" value=${value} onInput=${(e) => setValue(e.target.value)} />
    <${Busy} type="button" kind="secondary" busy=${save.busy} label="حفظ" busyLabel="…" disabled=${value.trim() === (transfer.classe || '') || !value.trim()} onClick=${() => save.run()} />
    ${save.error && html`<span class="error-text" role="alert">${save.error.message}</span>`}
  </div>`;
}

export function TransfersPage({ session }) {
  const school = useSchool();
  const [tab, setTab] = useState('incoming');
  const [file, setFile] = useState(null);
  const transfers = useLoad(() => api.get('/api/transfers'));
  const students = useLoad(async () => indexStudents(await api.get('/api/students', { all: '1' })));
  const classes = useLoad(loadClasses);
  const admin = session.role === 'admin';

  const loadLocal = useAction(async () => {
    const before = transfers.data?.last_sync;
    const answer = await api.post('/api/transfers/load-local', {});
    transfers.reload();
    toast(answer.last_sync && answer.last_sync !== before ? 'حُمّلت قوائم التحويلات من التنزيلات' : 'لم يُعثر على ملف تحويلات جديد فيه تحويلات مقبولة', answer.last_sync !== before ? 'done' : 'warn');
  });
  const sync = useAction(async () => {
    if (!file) throw new Error('اختر ملف التحويلات (JSON) أولاً.');
    let body;
    try {
      body = JSON.parse(decodeExport(await file.arrayBuffer()));
    } catch {
      throw new Error(`الملف «${file.name}» ليس ملف JSON صالحاً.`);
    }
    const before = transfers.data?.last_sync;
    const answer = await api.post('/api/transfers/sync', body);
    transfers.reload();
    toast(answer.last_sync !== before ? 'حُدّثت قوائم التحويلات' : 'لا توجد في الملف تحويلات مقبولة؛ بقيت القوائم كما كانت', answer.last_sync !== before ? 'done' : 'warn');
  });

  const incomingColumns = (index) => [
    { label: 'اللقب والاسم', value: (t) => fullName(t.nom, t.prenom) },
    { label: 'تاريخ الميلاد', value: (t) => formatDate(isoFromPlatform(t.birth_date)) },
    { label: 'المستوى', value: (t) => t.niveau },
    { label: 'المؤسسة الأصلية', value: (t) => t.original_school },
    { label: 'القرار', value: (t) => t.decision },
    { label: 'الفوج', value: (t) => (admin && classes.data ? html`<${ClassEditor} key=${`${t.matricule}-${t.classe}`} transfer=${t} classes=${classes.data} onSaved=${transfers.reload} />` : html`<bdi>${t.classe || '—'}</bdi>`) },
    { label: 'في قاعدة المؤسسة', value: (t) => (enrolmentOf(t, index) ? html`<${Status} kind="done">مسجل (${enrolmentOf(t, index).classe})</${Status}>` : html`<${Status} kind="pending">لم يُسجل بعد</${Status}>`) },
  ];
  const outgoingColumns = (index) => [
    { label: 'اللقب والاسم', value: (t) => fullName(t.nom, t.prenom) },
    { label: 'تاريخ الميلاد', value: (t) => formatDate(isoFromPlatform(t.birth_date)) },
    { label: 'المستوى', value: (t) => t.niveau },
    { label: 'القسم', value: (t) => html`<bdi>${t.classe || '—'}</bdi>` },
    { label: 'المؤسسة المستقبلة', value: (t) => t.destination_school },
    { label: 'في قاعدة المؤسسة', value: (t) => (enrolmentOf(t, index) ? html`<${Status} kind="pending">ما زال مسجلاً</${Status}>` : html`<${Status} kind="done">خرج</${Status}>`) },
  ];
  const printed = (t) => ({ ...t, classe: t.classe || '' });

  return html`<section class="page">
    <${PageTitle}>التحويلات من الرقمنة</${PageTitle}>
    <div class="card">
      <p>يحفظ ملحق المتصفح قوائم التحويلات في ملف JSON. حمّل أحدث ملف من مجلد التنزيلات، أو اختره بنفسك. تُحفظ التحويلات المقبولة فقط.</p>
      <div class="form-end start">
        <${Busy} type="button" busy=${loadLocal.busy} label="تحميل ملف التحويلات من التنزيلات" busyLabel="جارٍ التحميل…" onClick=${() => loadLocal.run()} />
      </div>
      <${FieldError} error=${loadLocal.error} />
      <div class="field">
        <label for="transfers-file">ملف التحويلات (JSON)</label>
        <input id="transfers-file" type="file" accept=".json,application/json" onChange=${(e) => setFile(e.target.files[0] || null)} />
      </div>
      <${FieldError} error=${sync.error} />
      <div class="form-end"><${Busy} type="button" busy=${sync.busy} label="استيراد الملف المختار" busyLabel="جارٍ الاستيراد…" onClick=${() => sync.run()} /></div>
    </div>
    ${classes.data && html`<datalist id="transfer-classes">${classes.data.map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe_name}</option>`)}</datalist>`}
    <${Async} state=${transfers}>${(doc) => html`<${Async} state=${students}>${(index) => {
      const incoming = doc.incoming_accepted || [];
      const outgoing = doc.outgoing_accepted || [];
      const rows = tab === 'incoming' ? incoming : outgoing;
      const columns = tab === 'incoming' ? incomingColumns(index) : outgoingColumns(index);
      const title = tab === 'incoming' ? 'التلاميذ الوافدون' : 'التلاميذ المغادرون';
      return html`<div data-testid="transfers">
        <p>آخر تحديث: ${doc.last_sync ? html`<bdi dir="ltr">${doc.last_sync}</bdi>` : 'لم تُستورد التحويلات بعد'}</p>
        <div class="stats small">
          <${Stat} label="وافدون" value=${incoming.length} />
          <${Stat} label="وافدون لم يُسجلوا" value=${incoming.filter((t) => !enrolmentOf(t, index)).length} kind="pending" />
          <${Stat} label="مغادرون" value=${outgoing.length} />
          <${Stat} label="مغادرون ما زالوا مسجلين" value=${outgoing.filter((t) => enrolmentOf(t, index)).length} kind="pending" />
        </div>
        <${Tabs} label="قوائم التحويلات" tabs=${[{ id: 'incoming', title: `الوافدون (${incoming.length})` }, { id: 'outgoing', title: `المغادرون (${outgoing.length})` }]} current=${tab} onSelect=${setTab} />
        <div role="tabpanel" aria-labelledby=${`tab-${tab}`}>
          <${ListTable} label=${title} columns=${columns} rows=${rows} empty="لا توجد تحويلات مقبولة في هذه القائمة." rowKey=${(t) => t.matricule || nameKey(t.nom, t.prenom)} />
        </div>
        <div class="form-end start"><button type="button" class="secondary" disabled=${!rows.length} onClick=${() => window.print()}>طباعة القائمة</button></div>
        <${PrintedList} school=${school} title=${title} columns=${columns.map((c) => (c.label === 'الفوج' ? { label: 'الفوج', value: (t) => t.classe || '' } : c))} rows=${rows.map(printed)} landscape=${true} />
      </div>`;
    }}</${Async}>`}</${Async}>
  </section>`;
}
