// The students the school must watch over: those with a chronic illness or a motor disability,
// class by class, with what to do in an emergency, and the summary by class. Both print.

import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, Tabs, Stat } from '../ui.js';
import { fullName } from '../format.js';
import { navigate, href } from '../router.js';
import { useSchool } from '../school.js';
import { ListTable, PrintedList } from '../lists.js';

const FILTERS = [
  { id: 'all', title: 'كل الحالات', test: (s) => s.has_chronic_disease === 1 || s.has_motor_disability === 1 },
  { id: 'chronic', title: 'الأمراض المزمنة', test: (s) => s.has_chronic_disease === 1 },
  { id: 'motor', title: 'الإعاقات الحركية', test: (s) => s.has_motor_disability === 1 },
];
const byClass = (a, b) => String(a).localeCompare(String(b), 'ar', { numeric: true });

const COLUMNS = [
  { label: 'اللقب والاسم', value: (s) => html`<a href=${href('health', { ideleve: s.ideleve })}>${fullName(s.nom, s.prenom)}</a>` },
  { label: 'القسم', value: (s) => html`<bdi>${s.classe}</bdi>` },
  { label: 'زمرة الدم', value: (s) => html`<bdi dir="ltr">${s.blood_type}</bdi>`, office: true },
  { label: 'المرض المزمن', value: (s) => (s.has_chronic_disease === 1 ? s.chronic_disease_type || 'نعم' : '—') },
  { label: 'الإعاقة الحركية', value: (s) => (s.has_motor_disability === 1 ? s.motor_disability_type || 'نعم' : '—') },
  { label: 'مكان الدواء', value: (s) => s.medication_location, office: true },
  { label: 'عند الطوارئ', value: (s) => html`${s.emergency_contact_name} <bdi dir="ltr">${s.emergency_contact_phone}</bdi>` },
  { label: 'التوصيات', value: (s) => s.daily_recommendations, office: true },
];
// The printed list names the student in plain text.
const PRINTED = [{ label: 'اللقب والاسم', value: (s) => fullName(s.nom, s.prenom) }, ...COLUMNS.slice(1)];
// Outside the director's and the counsellor's offices the server sends only what keeps a student
// safe; the other columns would stand empty.
const forRole = (columns, role) => (role === 'admin' || role === 'user' ? columns : columns.filter((c) => !c.office));

const SUMMARY_COLUMNS = [
  { label: 'القسم', value: (c) => html`<bdi>${c.classe}</bdi>` },
  { label: 'أمراض مزمنة', value: (c) => c.chronic },
  { label: 'إعاقات حركية', value: (c) => c.motor },
  { label: 'التلاميذ المعنيون', value: (c) => c.students },
  { label: 'الحالات', value: (c) => c.kinds.join('، ') },
];

function summaryByClass(students) {
  const classes = new Map();
  for (const s of students) {
    const key = s.classe || '—';
    const c = classes.get(key) || { classe: key, chronic: 0, motor: 0, students: 0, kinds: [] };
    c.students += 1;
    if (s.has_chronic_disease === 1) { c.chronic += 1; if (s.chronic_disease_type) c.kinds.push(s.chronic_disease_type); }
    if (s.has_motor_disability === 1) { c.motor += 1; if (s.motor_disability_type) c.kinds.push(s.motor_disability_type); }
    classes.set(key, c);
  }
  return [...classes.values()].map((c) => ({ ...c, kinds: [...new Set(c.kinds)] })).sort((a, b) => byClass(a.classe, b.classe));
}

export function HealthListsPage({ params, session }) {
  const school = useSchool();
  const data = useLoad(() => Promise.all([api.get('/api/medical/list', { filter: 'all' }), api.get('/api/medical/summary')]));
  const tab = params.tab === 'summary' ? 'summary' : 'list';
  const filter = FILTERS.find((f) => f.id === params.filter) || FILTERS[0];
  const classe = params.classe || '';
  const set = (change) => navigate('health-lists', { tab, filter: filter.id, classe, ...change }, { replace: true });
  return html`<section class="page">
    <${PageTitle}>القوائم الصحية</${PageTitle}>
    <${Async} state=${data}>${([students, summary]) => {
      const classes = [...new Set(students.map((s) => s.classe).filter(Boolean))].sort(byClass);
      const shown = students.filter((s) => filter.test(s) && (!classe || s.classe === classe));
      const perClass = summaryByClass(students);
      return html`
        <div class="stats small no-print">
          <${Stat} label="أمراض مزمنة" value=${summary.chronic_count} kind="absent" />
          <${Stat} label="إعاقات حركية" value=${summary.motor_count} kind="pending" />
          <${Stat} label="التلاميذ المعنيون" value=${students.length} kind="primary" />
        </div>
        <${Tabs} label="القوائم الصحية" current=${tab} onSelect=${(id) => set({ tab: id })}
          tabs=${[{ id: 'list', title: 'قائمة التلاميذ' }, { id: 'summary', title: 'الملخص حسب القسم' }]} />
        <div role="tabpanel" aria-labelledby=${`tab-${tab}`} class="tab-panel">
          ${tab === 'list' ? html`
            <div class="toolbar card no-print">
              <div class="field"><label for="hl-filter">الحالة</label>
                <select id="hl-filter" value=${filter.id} onChange=${(e) => set({ filter: e.target.value })}>
                  ${FILTERS.map((f) => html`<option value=${f.id} key=${f.id}>${f.title}</option>`)}
                </select></div>
              <div class="field"><label for="hl-class">القسم</label>
                <select id="hl-class" value=${classe} onChange=${(e) => set({ classe: e.target.value })}>
                  <option value="">كل الأقسام</option>
                  ${classes.map((c) => html`<option value=${c} key=${c}>${c}</option>`)}
                </select></div>
              <button type="button" class="secondary" disabled=${!shown.length} onClick=${() => window.print()}>طباعة القائمة</button>
              <${ExportButton} path="/api/medical/list" query=${{ filter: filter.id, classe }}
                title=${`القائمة الصحية ${filter.title} ${classe}`.trim()} disabled=${!shown.length} />
            </div>
            <${ListTable} label="القائمة الصحية" columns=${forRole(COLUMNS, session.role)} rows=${shown} rowKey=${(s) => s.ideleve}
              empty="لا يوجد تلاميذ بحالة صحية مسجلة في الملفات الصحية" />
            <${PrintedList} school=${school} title=${`القائمة الصحية: ${filter.title}`} subtitle=${classe ? `القسم: ${classe}` : ''}
              columns=${forRole(PRINTED, session.role)} rows=${shown} landscape />`
          : html`
            <div class="toolbar no-print"><button type="button" class="secondary" disabled=${!perClass.length} onClick=${() => window.print()}>طباعة الملخص</button></div>
            <${ListTable} label="الملخص حسب القسم" columns=${SUMMARY_COLUMNS} rows=${perClass} rowKey=${(c) => c.classe}
              empty="لا توجد حالات مسجلة" />
            <${PrintedList} school=${school} title="ملخص الحالات الصحية حسب القسم" columns=${SUMMARY_COLUMNS} rows=${perClass} />`}
        </div>`;
    }}</${Async}>
  </section>`;
}
