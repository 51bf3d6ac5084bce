// The platform's repeaters list against the repeater flag of the school database, and the
// platform's national identification numbers for the students who lack them. Every change is
// shown before anything is written.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, PageTitle, Busy, FieldError, useAction, toast, Stat, Status, Dialog, Tabs } from '../ui.js';
import { formatDate, fullName } from '../format.js';
import { useSchool } from '../school.js';
import { ListTable, PrintedList } from '../lists.js';
import { navigate } from '../router.js';
import { parseRepeatersCsv, parsePlatformTable, comparePlatform } from '../platform.js';
import { decodeExport } from './platform_common.js';

const ACTIONS = {
  to_update: ['pending', 'يُعلَّم معيداً'],
  matched: ['done', 'معيد في المؤسسة'],
  not_found: ['absent', 'غير مسجل'],
  db_extra: ['neutral', 'معيد في المؤسسة فقط'],
};
const action = { label: 'الحالة', value: (r) => { const [kind, word] = ACTIONS[r.action] || ['neutral', r.action]; return html`<${Status} kind=${kind}>${word}</${Status}>`; } };
const PREVIEW_COLUMNS = [
  { label: 'رقم التعريف', value: (r) => html`<bdi dir="ltr">${r.matricule}</bdi>` },
  { label: 'اللقب والاسم', value: (r) => fullName(r.nom, r.prenom) },
  { label: 'تاريخ الميلاد', value: (r) => formatDate(r.date_naissance) },
  { label: 'القسم', value: (r) => html`<bdi>${r.db_classe ?? r.classe ?? r.file_classe}</bdi>` },
  { label: 'الصفة الحالية', value: (r) => r.current_status },
  action,
];

function RepeatersTab({ session }) {
  const school = useSchool();
  const [file, setFile] = useState(null);
  const [source, setSource] = useState('');
  const [preview, setPreview] = useState(null);
  const [resetOthers, setResetOthers] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const runPreview = async (text, name) => {
    const items = parseRepeatersCsv(text);
    if (!items.length) throw new Error('لم يُعثر في الملف على قائمة معيدين.');
    setPreview(await api.post('/api/students/repeaters/preview', { items }));
    setSource(name);
  };
  const detect = useAction(async () => {
    const found = await api.get('/api/students/repeaters/auto-detect');
    if (!found.found) throw new Error('لم يُعثر على ملف المعيدين (repeaters*.csv) في مجلد التنزيلات. نزّله من الرقمنة أو اختره بنفسك.');
    await runPreview(found.content, found.filename);
  });
  const choose = useAction(async () => {
    if (!file) throw new Error('اختر ملف المعيدين (CSV) أولاً.');
    await runPreview(decodeExport(await file.arrayBuffer()), file.name);
  });
  const marked = preview ? preview.items.filter((i) => i.action === 'to_update') : [];
  const kept = preview ? preview.items.filter((i) => i.action === 'matched') : [];
  const apply = useAction(async () => {
    setConfirm(false);
    const ideleves = [...marked, ...(resetOthers ? kept : [])].map((i) => i.ideleve);
    const answer = await api.post('/api/students/repeaters/apply', { reset_others: resetOthers, ideleves });
    toast(`${answer.message} (${answer.updated_count})`);
    setPreview(null);
  });
  const rows = preview ? [...preview.items, ...preview.db_extra_items] : [];
  return html`<div class="card">
    <p>نزّل قائمة المعيدين من الرقمنة (<bdi dir="ltr">repeaters.csv</bdi>)، ثم ابحث عنها في التنزيلات أو اخترها. تظهر التغييرات قبل كتابتها.</p>
    <div class="form-end start">
      <${Busy} type="button" busy=${detect.busy} label="البحث عن ملف المعيدين في التنزيلات" busyLabel="جارٍ البحث والمقارنة…" onClick=${() => detect.run()} />
    </div>
    <${FieldError} error=${detect.error} />
    <div class="field">
      <label for="repeaters-file">ملف المعيدين (CSV)</label>
      <input id="repeaters-file" type="file" accept=".csv,text/csv" onChange=${(e) => setFile(e.target.files[0] || null)} />
    </div>
    <${FieldError} error=${choose.error} />
    <div class="form-end"><${Busy} type="button" busy=${choose.busy} label="معاينة الملف المختار" busyLabel="جارٍ المقارنة…" onClick=${() => choose.run()} /></div>
    ${preview && html`<div role="status" data-testid="repeaters-preview">
      <h2>المعاينة: <bdi>${source}</bdi></h2>
      <div class="stats small">
        <${Stat} label="في الملف" value=${preview.total_in_file} />
        <${Stat} label="معيدون في المؤسسة" value=${preview.db_repeaters_count} />
        <${Stat} label="يُعلَّمون معيدين" value=${preview.to_update_count} kind=${preview.to_update_count ? 'pending' : ''} />
        <${Stat} label="معلَّمون من قبل" value=${preview.already_count} kind="done" />
        <${Stat} label="غير مسجلين" value=${preview.not_found_count} kind=${preview.not_found_count ? 'absent' : ''} />
        <${Stat} label="معيدون في المؤسسة فقط" value=${preview.db_extra_count} />
      </div>
      <${ListTable} label="معاينة المعيدين" columns=${PREVIEW_COLUMNS} rows=${rows} />
      <${PrintedList} school=${school} title="مقارنة المعيدين مع الرقمنة" columns=${PREVIEW_COLUMNS} rows=${rows} />
      <${FieldError} error=${apply.error} />
      ${session.role === 'admin'
        ? html`<label class="check"><input type="checkbox" checked=${resetOthers} onChange=${(e) => setResetOthers(e.target.checked)} />
            إلغاء صفة الإعادة عن كل تلميذ غير موجود في قائمة الرقمنة (${preview.db_extra_count})</label>
          <div class="form-end">
            <button type="button" class="secondary" onClick=${() => window.print()}>طباعة</button>
            <${Busy} type="button" busy=${apply.busy} label="تطبيق التغييرات" busyLabel="جارٍ الكتابة…" disabled=${!marked.length && !resetOthers} onClick=${() => setConfirm(true)} />
          </div>`
        : html`<p><${Status} kind="neutral">تطبيق التغييرات من صلاحيات المدير.</${Status}></p>`}
    </div>`}
    ${confirm && html`<${Dialog} title="تأكيد تحديث صفة الإعادة" onClose=${() => setConfirm(false)}>
      <ul>
        <li>يُعلَّم ${marked.length} تلميذاً معيدين.</li>
        ${resetOthers && html`<li>تُلغى صفة الإعادة عن ${preview.db_extra_count} تلميذاً وعن كل من لا يحملها صراحة.</li>`}
      </ul>
      <div class="form-end">
        <button type="button" class="secondary" onClick=${() => setConfirm(false)}>إلغاء</button>
        <button type="button" onClick=${() => apply.run()}>تأكيد الكتابة</button>
      </div>
    </${Dialog}>`}
  </div>`;
}

const ID_COLUMNS = [
  { label: 'اللقب والاسم', value: (r) => fullName(r.nom, r.prenom) },
  { label: 'القسم', value: (r) => html`<bdi>${r.classe}</bdi>` },
  { label: 'تاريخ الميلاد', value: (r) => formatDate(r.birth_date) },
  { label: 'الرقم الحالي', value: (r) => (r.current ? html`<bdi dir="ltr">${r.current}</bdi>` : '—') },
  { label: 'رقم الرقمنة', value: (r) => html`<bdi dir="ltr">${r.id_national}</bdi>` },
];
const AMBIGUOUS_COLUMNS = [
  { label: 'اللقب والاسم', value: (r) => fullName(r.nom, r.prenom) },
  { label: 'رقم التعريف', value: (r) => html`<bdi dir="ltr">${r.id_national}</bdi>` },
  { label: 'السبب', value: (r) => r.reason },
];

function NationalIdsTab({ session }) {
  const [file, setFile] = useState(null);
  const [changes, setChanges] = useState(null);
  const [result, setResult] = useState(null);
  const [confirm, setConfirm] = useState(false);
  const plan = async (htmlText) => {
    const platform = parsePlatformTable(htmlText);
    if (!platform.length) throw new Error('لم يُعثر في الملف على جدول تلاميذ الرقمنة.');
    const students = await api.get('/api/students', { all: '1' });
    const { same, differs } = comparePlatform(platform, students);
    const list = [...same, ...differs]
      .filter((r) => r.platform.matricule && r.platform.matricule !== String(r.school.id_national ?? '').trim())
      .map((r) => ({ ideleve: r.school.ideleve, nom: r.school.nom, prenom: r.school.prenom, classe: r.school.classe, birth_date: r.school.birth_date, current: r.school.id_national, id_national: r.platform.matricule }));
    list.sort((a, b) => Boolean(a.current) - Boolean(b.current));
    setResult(null);
    setChanges(list);
  };
  const readNewest = useAction(async () => plan((await api.post('/api/students/read-platform-file', { path: '' })).html));
  const readChosen = useAction(async () => {
    if (!file) throw new Error('اختر ملف تلاميذ الرقمنة أولاً.');
    await plan(decodeExport(await file.arrayBuffer()));
  });
  const write = useAction(async () => {
    setConfirm(false);
    const items = changes.map((c) => ({ ideleve: c.ideleve, nom: c.nom, prenom: c.prenom, date_naiss: c.birth_date, classe: c.classe, id_national: c.id_national }));
    const answer = await api.post('/api/students/import-id-national', { items });
    setResult(answer);
    setChanges(null);
    toast(`كُتب ${answer.updated_count} رقم تعريف`);
  });
  return html`<div class="card">
    <p>تُقرأ أرقام التعريف الوطنية من قائمة تلاميذ الرقمنة وتُعرض قبل كتابتها في قاعدة المؤسسة.</p>
    <div class="form-end start">
      <${Busy} type="button" busy=${readNewest.busy} label="قراءة أحدث ملف من التنزيلات" busyLabel="جارٍ القراءة…" onClick=${() => readNewest.run()} />
    </div>
    <${FieldError} error=${readNewest.error} />
    <div class="field">
      <label for="ids-file">ملف تلاميذ الرقمنة</label>
      <input id="ids-file" type="file" accept=".xls,.htm,.html" onChange=${(e) => setFile(e.target.files[0] || null)} />
    </div>
    <${FieldError} error=${readChosen.error} />
    <div class="form-end"><${Busy} type="button" busy=${readChosen.busy} label="معاينة الأرقام" busyLabel="جارٍ المقارنة…" onClick=${() => readChosen.run()} /></div>
    ${changes && html`<div data-testid="ids-preview">
      <h2>الأرقام التي ستُكتب (${changes.length})</h2>
      <${ListTable} label="أرقام التعريف التي ستُكتب" columns=${ID_COLUMNS} rows=${changes} empty="كل التلاميذ يحملون أرقام الرقمنة." />
      <${FieldError} error=${write.error} />
      ${session.role === 'admin' && changes.length > 0 && html`<div class="form-end">
        <${Busy} type="button" busy=${write.busy} label="كتابة الأرقام في قاعدة المؤسسة" busyLabel="جارٍ الكتابة…" onClick=${() => setConfirm(true)} />
      </div>`}
    </div>`}
    ${result && html`<div role="status" data-testid="ids-result">
      <div class="stats small">
        <${Stat} label="المجموع" value=${result.total} />
        <${Stat} label="كُتبت" value=${result.updated_count} kind="done" />
        <${Stat} label="موجودة من قبل" value=${result.already_count} />
        <${Stat} label="غير موجودين" value=${result.not_found_count} kind=${result.not_found_count ? 'absent' : ''} />
        <${Stat} label="ملتبسة" value=${result.ambiguous_count} kind=${result.ambiguous_count ? 'pending' : ''} />
      </div>
      ${result.ambiguous_items.length > 0 && html`<${ListTable} label="الحالات الملتبسة" columns=${AMBIGUOUS_COLUMNS} rows=${result.ambiguous_items} />`}
    </div>`}
    ${confirm && html`<${Dialog} title="تأكيد كتابة أرقام التعريف" onClose=${() => setConfirm(false)}>
      <p>سيُكتب ${changes.length} رقم تعريف، منها ${changes.filter((c) => c.current).length} تستبدل رقماً موجوداً. لا يُكتب رقم يحمله تلميذ آخر.</p>
      <div class="form-end">
        <button type="button" class="secondary" onClick=${() => setConfirm(false)}>إلغاء</button>
        <button type="button" onClick=${() => write.run()}>تأكيد الكتابة</button>
      </div>
    </${Dialog}>`}
  </div>`;
}

const TABS = [{ id: 'repeaters', title: 'المعيدون' }, { id: 'ids', title: 'أرقام التعريف الوطنية' }];

export function RepeatersPage({ params = {}, session }) {
  const tab = params.tab === 'ids' ? 'ids' : 'repeaters';
  return html`<section class="page">
    <${PageTitle}>المعيدون وأرقام التعريف</${PageTitle}>
    <${Tabs} label="الصفحات" tabs=${session.role === 'admin' ? TABS : TABS.slice(0, 1)} current=${tab} onSelect=${(id) => navigate('repeaters', { tab: id }, { replace: true })} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`}>
      ${tab === 'ids' ? html`<${NationalIdsTab} session=${session} />` : html`<${RepeatersTab} session=${session} />`}
    </div>
  </section>`;
}
