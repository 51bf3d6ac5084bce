// The parents' data of the ministry platform: the parents export written straight into the
// students' parent columns, the parent accounts export kept aside, and its phones, addresses
// and names pushed into the columns the school database leaves empty.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Busy, FieldError, useAction, toast, Stat, Dialog, Tabs } from '../ui.js';
import { formatDate, fullName } from '../format.js';
import { useSchool } from '../school.js';
import { ListTable, PrintedList } from '../lists.js';
import { readJsonFile, recordCount } from './platform_common.js';

const ltr = (label, key) => ({ label, value: (r) => html`<bdi dir="ltr">${r[key]}</bdi>` });
const LIST_COLUMNS = [
  ltr('رقم التعريف', 'matricule'),
  { label: 'اللقب والاسم', value: (r) => fullName(r.nom, r.prenom) },
  { label: 'تاريخ الميلاد (الرقمنة)', value: (r) => formatDate(r.file_date_naiss ?? r.date_naiss) },
  { label: 'تاريخ الميلاد (المؤسسة)', value: (r) => formatDate(r.db_date_naiss) },
  { label: 'القسم', value: (r) => html`<bdi>${r.classe}</bdi>` },
  { label: 'السبب', value: (r) => r.reason },
];
const LISTS = [
  { id: 'mismatch_list', title: 'بيانات متعارضة' },
  { id: 'not_found_list', title: 'غير مسجلين في المؤسسة' },
  { id: 'id_conflict_list', title: 'أرقام تعريف لتلاميذ آخرين' },
];

function ParentsResult({ result }) {
  const school = useSchool();
  const [tab, setTab] = useState('mismatch_list');
  const list = LISTS.find((l) => l.id === tab);
  const rows = result[tab] || [];
  return html`<div class="card" role="status" data-testid="parents-result">
    <h2>نتيجة استيراد الأولياء</h2>
    <div class="stats small">
      <${Stat} label="في الملف" value=${result.total} />
      <${Stat} label="حُدّثوا" value=${result.updated} kind="done" />
      <${Stat} label="محدّثون من قبل" value=${result.already_updated} />
      <${Stat} label="غير مسجلين" value=${result.not_found} kind=${result.not_found ? 'absent' : ''} />
      <${Stat} label="متعارضون" value=${result.mismatch} kind=${result.mismatch ? 'pending' : ''} />
    </div>
    <${Tabs} label="قوائم الاستيراد" tabs=${LISTS.map((l) => ({ ...l, title: `${l.title} (${(result[l.id] || []).length})` }))} current=${tab} onSelect=${setTab} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`}>
      <${ListTable} label=${list.title} columns=${LIST_COLUMNS} rows=${rows} empty="القائمة فارغة." />
    </div>
    <div class="form-end start"><button type="button" class="secondary" disabled=${!rows.length} onClick=${() => window.print()}>طباعة القائمة</button></div>
    <${PrintedList} school=${school} title=${`استيراد الأولياء من الرقمنة: ${list.title}`} columns=${LIST_COLUMNS} rows=${rows} />
  </div>`;
}

function ImportParents() {
  const [file, setFile] = useState(null);
  const [count, setCount] = useState(0);
  const [result, setResult] = useState(null);
  const run = useAction(async () => {
    const json = await readJsonFile(file, 'ملف الأولياء');
    setCount(recordCount(json, ['parents', 'data', 'items']));
    setResult(null);
    const answer = await api.post('/api/students/import-parents', json);
    setResult(answer);
    toast(`${answer.message}: حُدّث ${answer.updated} تلميذاً`);
  });
  return html`<div class="card">
    <h2>١. ملف الأولياء</h2>
    <p>ملف JSON فيه لكل تلميذ اسم الأب والأم والعنوان والهاتف. تُكتب هذه البيانات مباشرة في قاعدة المؤسسة للتلاميذ الذين يُعثر عليهم.</p>
    <div class="field">
      <label for="parents-file">ملف الأولياء (JSON)</label>
      <input id="parents-file" type="file" accept=".json,application/json" onChange=${(e) => setFile(e.target.files[0] || null)} />
    </div>
    <${FieldError} error=${run.error} />
    <div class="form-end">
      <${Busy} type="button" busy=${run.busy} label="استيراد بيانات الأولياء" busyLabel=${`جارٍ مطابقة ${count} تلميذ وكتابتهم…`} onClick=${() => run.run()} />
    </div>
    ${result && html`<${ParentsResult} result=${result} />`}
  </div>`;
}

function ImportAccounts({ onStored }) {
  const [file, setFile] = useState(null);
  const [count, setCount] = useState(0);
  const [result, setResult] = useState(null);
  const run = useAction(async () => {
    const json = await readJsonFile(file, 'ملف حسابات الأولياء');
    setCount(recordCount(json, ['data', 'items']));
    setResult(null);
    const answer = await api.post('/api/students/import-extra-parents', json);
    setResult(answer);
    toast(`حُفظ ${answer.filtered} حساباً`);
    onStored();
  });
  return html`<div class="card">
    <h2>٢. ملف حسابات الأولياء</h2>
    <p>تُحفظ حسابات أولياء تلاميذ المؤسسة فقط، دون الحسابات التي يحمل فيها الولي اسم التلميذ نفسه. لا يُكتب شيء في قاعدة المؤسسة في هذه الخطوة.</p>
    <div class="field">
      <label for="accounts-file">ملف حسابات الأولياء (JSON)</label>
      <input id="accounts-file" type="file" accept=".json,application/json" onChange=${(e) => setFile(e.target.files[0] || null)} />
    </div>
    <${FieldError} error=${run.error} />
    <div class="form-end">
      <${Busy} type="button" busy=${run.busy} label="حفظ حسابات الأولياء" busyLabel=${`جارٍ فرز ${count} حساب وحفظها…`} onClick=${() => run.run()} />
    </div>
    ${result && html`<div class="stats small" role="status" data-testid="accounts-result">
      <${Stat} label="في الملف" value=${result.total} />
      <${Stat} label="حُفظت" value=${result.filtered} kind="done" />
      <${Stat} label="استُبعدت" value=${result.excluded} />
      <${Stat} label="منها باسم التلميذ" value=${result.excluded_same_name} />
      <${Stat} label="جديدة" value=${result.inserted} />
      <${Stat} label="محدّثة" value=${result.updated} />
    </div>`}
  </div>`;
}

const STORED_COLUMNS = [
  ltr('رقم التعريف', 'matricule_eleve'),
  { label: 'التلميذ', value: (r) => fullName(r.nom_eleve, r.prenom_eleve) },
  { label: 'القسم', value: (r) => html`<bdi>${r.classe}</bdi>` },
  { label: 'الولي', value: (r) => fullName(r.nom_parent, r.prenom_parent) },
  { label: 'الصلة', value: (r) => r.lien_parente },
  ltr('الهاتف', 'tel'),
  { label: 'العنوان', value: (r) => r.adresse },
];

function StoredAccounts({ version }) {
  const school = useSchool();
  const [q, setQ] = useState('');
  const [search, setSearch] = useState('');
  const [confirm, setConfirm] = useState(null);
  const [pushed, setPushed] = useState(null);
  const rows = useLoad(() => api.get('/api/students/extra-parents', { q: search, limit: '500' }), [search, version]);
  const push = useAction(async () => {
    setConfirm(null);
    const answer = await api.post('/api/students/import-extra-to-access', {});
    setPushed(answer);
    toast(`${answer.message}: ${answer.updated_students_count} تلميذ`);
  });
  const clear = useAction(async () => {
    setConfirm(null);
    const answer = await api.post('/api/students/extra-parents/clear', {});
    toast(answer.message);
    rows.reload();
  });
  return html`<div class="card">
    <h2>٣. الحسابات المحفوظة</h2>
    <form class="toolbar" role="search" onSubmit=${(e) => { e.preventDefault(); setSearch(q.trim()); }}>
      <div class="field grow">
        <label for="extra-search">بحث (اسم، رقم، هاتف، قسم)</label>
        <input id="extra-search" type="search" value=${q} onInput=${(e) => setQ(e.target.value)} />
      </div>
      <button type="submit" class="secondary">بحث</button>
    </form>
    <${Async} state=${rows}>${(answer) => html`
      <p>${search ? `نتائج البحث: ${answer.count}` : `آخر الحسابات المحفوظة: ${answer.count}`}</p>
      <${ListTable} label="حسابات الأولياء المحفوظة" columns=${STORED_COLUMNS} rows=${answer.data} empty="لا توجد حسابات محفوظة." />
      <${PrintedList} school=${school} title="حسابات الأولياء المحفوظة" columns=${STORED_COLUMNS} rows=${answer.data} landscape=${true} />`}</${Async}>
    <${FieldError} error=${push.error || clear.error} />
    <div class="form-end">
      <button type="button" class="secondary" onClick=${() => window.print()}>طباعة القائمة</button>
      <${Busy} type="button" kind="secondary" busy=${clear.busy} label="مسح الحسابات المحفوظة" onClick=${() => setConfirm('clear')} />
      <${Busy} type="button" busy=${push.busy} label="نقل البيانات الناقصة إلى قاعدة المؤسسة" busyLabel="جارٍ الكتابة في قاعدة المؤسسة…" onClick=${() => setConfirm('push')} />
    </div>
    ${pushed && html`<div class="stats small" role="status" data-testid="push-result">
      <${Stat} label="تلاميذ في الحسابات" value=${pushed.total_students_in_extra} />
      <${Stat} label="تلاميذ حُدّثوا" value=${pushed.updated_students_count} kind="done" />
      <${Stat} label="هواتف" value=${pushed.tel_updated_count} />
      <${Stat} label="عناوين" value=${pushed.adr_updated_count} />
      <${Stat} label="أسماء الآباء" value=${pushed.peur_updated_count} />
      <${Stat} label="الأولياء" value=${pushed.resp_updated_count} />
    </div>`}
    ${confirm === 'push' && html`<${Dialog} title="نقل البيانات الناقصة" onClose=${() => setConfirm(null)}>
      <p>ستُملأ في قاعدة المؤسسة الخانات الفارغة فقط (الهاتف، العنوان، اسم الأب، الولي) من الحسابات المحفوظة. لا تُستبدل أي قيمة موجودة.</p>
      <div class="form-end">
        <button type="button" class="secondary" onClick=${() => setConfirm(null)}>إلغاء</button>
        <button type="button" onClick=${() => push.run()}>تأكيد النقل</button>
      </div>
    </${Dialog}>`}
    ${confirm === 'clear' && html`<${Dialog} title="مسح الحسابات المحفوظة" onClose=${() => setConfirm(null)}>
      <p>ستُحذف كل حسابات الأولياء المحفوظة في الخادم. لا يتغير شيء في قاعدة المؤسسة.</p>
      <div class="form-end">
        <button type="button" class="secondary" onClick=${() => setConfirm(null)}>إلغاء</button>
        <button type="button" class="danger" onClick=${() => clear.run()}>تأكيد المسح</button>
      </div>
    </${Dialog}>`}
  </div>`;
}

export function ParentsImportPage() {
  const [version, setVersion] = useState(0);
  return html`<section class="page">
    <${PageTitle}>بيانات الأولياء من الرقمنة</${PageTitle}>
    <${ImportParents} />
    <${ImportAccounts} onStored=${() => setVersion((v) => v + 1)} />
    <${StoredAccounts} version=${version} />
  </section>`;
}
