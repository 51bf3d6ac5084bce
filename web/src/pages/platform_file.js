// The ministry platform's student list beside the school's: who the platform has that the school
// has not (new), who the school has that the platform no longer lists (missing), and whose name,
// birth day, class or national number disagree. The last comparison is kept on the server, so
// it is still there after a reload.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, PageTitle, Busy, FieldError, useAction, toast, Tabs, Stat, Status, Ltr } from '../ui.js';
import { formatDate, fullName } from '../format.js';
import { useSchool } from '../school.js';
import { ListTable, PrintedList } from '../lists.js';
import { parsePlatformTable, comparePlatform } from '../platform.js';
import { decodeExport } from './platform_common.js';

const FIELD_NAMES = { name: 'الاسم', birth_date: 'تاريخ الميلاد', classe: 'القسم', id_national: 'رقم التعريف' };

const TABS = [
  { id: 'fresh', title: 'على الرقمنة فقط', empty: 'كل تلاميذ الرقمنة مسجلون في المؤسسة.' },
  { id: 'missing', title: 'في المؤسسة فقط', empty: 'كل تلاميذ المؤسسة موجودون على الرقمنة.' },
  { id: 'differs', title: 'بيانات مختلفة', empty: 'لا توجد بيانات مختلفة.' },
];

const platformName = { label: 'اللقب والاسم', value: (r) => fullName(r.platform.nom, r.platform.prenom) };
const platformBirth = { label: 'تاريخ الميلاد', value: (r) => formatDate(r.platform.birth_date) };
const platformLevel = { label: 'المستوى / الفوج', value: (r) => `${r.platform.niveau} ${r.platform.group}`.trim() };
const platformNumber = { label: 'رقم التعريف', value: (r) => html`<bdi dir="ltr">${r.platform.matricule}</bdi>` };
const schoolName = { label: 'اللقب والاسم', value: (r) => fullName(r.school.nom, r.school.prenom) };
const schoolClass = { label: 'القسم', value: (r) => html`<bdi>${r.school.classe}</bdi>` };
const schoolBirth = { label: 'تاريخ الميلاد', value: (r) => formatDate(r.school.birth_date) };
const schoolNumber = { label: 'رقم التعريف', value: (r) => html`<bdi dir="ltr">${r.school.id_national}</bdi>` };

function differences(r) {
  return r.fields.map((f) => {
    const [mine, theirs] = {
      name: [fullName(r.school.nom, r.school.prenom), fullName(r.platform.nom, r.platform.prenom)],
      birth_date: [formatDate(r.school.birth_date), formatDate(r.platform.birth_date)],
      classe: [r.school.classe, `${r.platform.niveau} ${r.platform.group}`.trim()],
      id_national: [r.school.id_national || '—', r.platform.matricule],
    }[f];
    return html`<div key=${f}>${FIELD_NAMES[f]}: <bdi>${mine}</bdi> ← الرقمنة: <bdi>${theirs}</bdi></div>`;
  });
}

const COLUMNS = {
  fresh: [platformName, platformBirth, platformLevel, platformNumber],
  missing: [schoolName, schoolClass, schoolBirth, schoolNumber],
  differs: [schoolName, schoolClass, { label: 'الاختلاف', value: differences }],
};

// What is kept on the server: the lists, not the whole school.
function slim(result, meta) {
  const pick = (s) => s && { nom: s.nom, prenom: s.prenom, birth_date: s.birth_date, classe: s.classe, id_national: s.id_national, ideleve: s.ideleve };
  const rows = (list) => list.map((r) => ({ platform: r.platform, school: pick(r.school), fields: r.fields }));
  return { ...meta, fresh: rows(result.fresh), missing: rows(result.missing), differs: rows(result.differs), same: result.same.length };
}

export function PlatformFilePage() {
  const school = useSchool();
  const [tab, setTab] = useState('fresh');
  const [file, setFile] = useState(null);
  const [chosenHtml, setChosenHtml] = useState(null);
  const [comparison, setComparison] = useState(null);
  const kept = useLoad(async () => {
    const stored = await api.get('/api/students/comparison-cache');
    if (stored && Array.isArray(stored.fresh)) setComparison(stored);
    return stored;
  });

  const compare = async (htmlText, source) => {
    const platform = parsePlatformTable(htmlText);
    if (!platform.length) throw new Error('لم يُعثر في الملف على جدول تلاميذ الرقمنة.');
    const students = await api.get('/api/students', { all: '1' });
    const result = slim(comparePlatform(platform, students), { source, compared_at: new Date().toISOString(), platform_count: platform.length, school_count: students.length });
    setComparison(result);
    await api.post('/api/students/comparison-cache', result).catch(() => toast('تعذّر حفظ المقارنة في الخادم؛ ستضيع عند إعادة تحميل الصفحة.', 'warn'));
    toast(`قورن ${platform.length} تلميذاً من الرقمنة بـ ${students.length} تلميذاً في المؤسسة`);
  };
  const readNewest = useAction(async () => {
    const answer = await api.post('/api/students/read-platform-file', { path: '' });
    await compare(answer.html, answer.filename);
  });
  const readChosen = useAction(async () => {
    if (!file) throw new Error('اختر ملف تلاميذ الرقمنة أولاً.');
    const text = decodeExport(await file.arrayBuffer());
    if (/sheet001\.htm/i.test(text) && !/<td/i.test(text))
      throw new Error('هذا الملف يشير إلى صفحة sheet001.htm في مجلد بجانبه: اختر تلك الصفحة، أو استعمل «قراءة أحدث ملف».');
    setChosenHtml(text);
    await compare(text, file.name);
  });
  const keep = useAction(async () => {
    const answer = await api.post('/api/students/upload-platform-data', { html: chosenHtml });
    toast(`حُفظ الملف في مجلد التنزيلات بالخادم (${answer.file})`);
  });
  const forget = useAction(async () => {
    await api.post('/api/students/comparison-cache/clear', {});
    setComparison(null);
    toast('حُذفت المقارنة المحفوظة');
  });

  const current = TABS.find((t) => t.id === tab);
  const rows = comparison ? comparison[tab] || [] : [];
  return html`<section class="page">
    <${PageTitle}>مقارنة قائمة التلاميذ مع الرقمنة</${PageTitle}>
    <div class="card">
      <p>نزّل قائمة التلاميذ من الأرضية الرقمية (<${Ltr}>eleve.xls</${Ltr}>) ثم اقرأ أحدث ملف في مجلد التنزيلات، أو اختر الملف بنفسك.</p>
      <div class="form-end start">
        <${Busy} type="button" busy=${readNewest.busy} label="قراءة أحدث ملف من التنزيلات" busyLabel="جارٍ القراءة والمقارنة…" onClick=${() => readNewest.run()} />
      </div>
      <${FieldError} error=${readNewest.error} />
      <div class="field">
        <label for="platform-file">ملف من اختيارك</label>
        <input id="platform-file" type="file" accept=".xls,.htm,.html" onChange=${(e) => setFile(e.target.files[0] || null)} />
      </div>
      <${FieldError} error=${readChosen.error || keep.error} />
      <div class="form-end">
        ${chosenHtml && html`<${Busy} type="button" kind="secondary" busy=${keep.busy} label="حفظ نسخة في تنزيلات الخادم" busyLabel="جارٍ الحفظ…" onClick=${() => keep.run()} />`}
        <${Busy} type="button" busy=${readChosen.busy} label="مقارنة الملف المختار" busyLabel="جارٍ المقارنة…" onClick=${() => readChosen.run()} />
      </div>
    </div>
    ${kept.error && html`<${FieldError} error=${kept.error} />`}
    ${comparison && html`<div class="card" role="status" data-testid="comparison">
      <h2>نتيجة المقارنة</h2>
      <p>الملف: <bdi>${comparison.source}</bdi> — ${formatDate(String(comparison.compared_at || '').slice(0, 10))}</p>
      <div class="stats small">
        <${Stat} label="على الرقمنة" value=${comparison.platform_count} />
        <${Stat} label="في المؤسسة" value=${comparison.school_count} />
        <${Stat} label="متطابقون" value=${comparison.same} kind="done" />
        <${Stat} label="على الرقمنة فقط" value=${comparison.fresh.length} kind=${comparison.fresh.length ? 'pending' : ''} />
        <${Stat} label="في المؤسسة فقط" value=${comparison.missing.length} kind=${comparison.missing.length ? 'absent' : ''} />
        <${Stat} label="بيانات مختلفة" value=${comparison.differs.length} kind=${comparison.differs.length ? 'pending' : ''} />
      </div>
      <div class="form-end start">
        <button type="button" class="secondary" disabled=${!rows.length} onClick=${() => window.print()}>طباعة القائمة</button>
        <${Busy} type="button" kind="secondary" busy=${forget.busy} label="حذف المقارنة المحفوظة" onClick=${() => forget.run()} />
      </div>
    </div>
    <${Tabs} label="قوائم المقارنة" tabs=${TABS.map((t) => ({ ...t, title: `${t.title} (${(comparison[t.id] || []).length})` }))} current=${tab} onSelect=${setTab} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`}>
      <${ListTable} label=${current.title} columns=${COLUMNS[tab]} rows=${rows} empty=${current.empty} />
    </div>
    <${PrintedList} school=${school} title=${`مقارنة مع الرقمنة: ${current.title}`} columns=${COLUMNS[tab]} rows=${rows} />`}
    ${!comparison && !kept.loading && html`<p class="state empty"><${Status} kind="neutral">لا توجد مقارنة بعد.</${Status}></p>`}
  </section>`;
}
