// The registers the office keeps and prints: the registration-fee tracking (the director
// corrects it), the special lists (orphans, needy students, twins, similar names, disabilities…)
// and the registers of incoming and departed students.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, Empty, Busy, FieldError, useAction, toast, Status, Tabs, Stat } from '../ui.js';
import { formatDate, formatNumber, fullName } from '../format.js';
import { loadClasses, levelsOf } from '../classes_data.js';
import { navigate } from '../router.js';
import { useSchool } from '../school.js';
import { ListTable, PrintedList } from '../lists.js';

const name = { label: 'اللقب والاسم', value: (s) => fullName(s.nom, s.prenom) };
const classe = { label: 'القسم', value: (s) => html`<bdi>${s.classe}</bdi>` };
const birth = { label: 'تاريخ الميلاد', value: (s) => formatDate(s.birth_date) };
const place = { label: 'مكان الميلاد', value: (s) => s.birth_place };
const sex = { label: 'الجنس', value: (s) => s.sex };
const repeater = { label: 'معيد', value: (s) => s.redoublant };
const housing = { label: 'النظام', value: (s) => s.habitation };
const text = (label, key) => ({ label, value: (s) => s[key] });
const day = (label, key) => ({ label, value: (s) => formatDate(s[key]) });
const ltr = (label, key) => ({ label, value: (s) => html`<bdi dir="ltr">${s[key]}</bdi>` });

// The special lists, in the order of the picker; remark: the heading of the list's own column.
export const SPECIAL_LISTS = [
  { filter: 'yatim', title: 'التلاميذ الأيتام', remark: 'اليتم' },
  { filter: 'needy', title: 'التلاميذ المعوزون' },
  { filter: 'chronic', title: 'التلاميذ المصابون بأمراض مزمنة', remark: 'المرض', tel: true },
  { filter: 'motor_disability', title: 'التلاميذ ذوو الإعاقة الحركية', tel: true },
  { filter: 'exempt', title: 'المعفون من التربية البدنية' },
  { filter: 'twins', title: 'التوائم', remark: 'ملاحظة' },
  { filter: 'same_name', title: 'الأسماء المتشابهة', remark: 'ملاحظة', fuzzy: true },
  { filter: 'sector', title: 'أبناء القطاع' },
  { filter: 'divorced', title: 'أبناء الأولياء المنفصلين' },
  { filter: 'mamnouh', title: 'الممنوحون', remark: 'المنحة' },
  { filter: 'mousahim', title: 'المساهمون', remark: 'المنحة' },
  { filter: 'repeaters', title: 'المعيدون' },
  { filter: 'repeaters_half_boarders', title: 'المعيدون نصف الداخليين' },
  { filter: 'incoming', title: 'التلاميذ الوافدون', remark: 'تاريخ الدخول', date: true },
  { filter: 'dropouts', title: 'التلاميذ المنقطعون', remark: 'تاريخ الخروج', date: true },
  { filter: 'transferred', title: 'التلاميذ المحولون', remark: 'تاريخ الخروج', date: true },
  { filter: 'status_changed', title: 'تغيير الصفة', remark: 'تاريخ الخروج', date: true },
];

function PrintButton({ disabled }) {
  return html`<button type="button" class="secondary" disabled=${disabled} onClick=${() => window.print()}>طباعة القائمة</button>`;
}

// ---- special lists ----

function SpecialLists({ params }) {
  const school = useSchool();
  const list = SPECIAL_LISTS.find((l) => l.filter === params.list) || SPECIAL_LISTS[0];
  const fuzzy = list.fuzzy && params.fuzzy === '1';
  const rows = useLoad(() => api.get('/api/students/custom', { filter: fuzzy ? 'same_fullname' : list.filter, fuzzy: fuzzy ? '1' : '' }), [list.filter, fuzzy]);
  const columns = [name, classe, birth, place, sex, repeater, housing];
  if (list.remark) columns.push({ label: list.remark, value: (s) => (list.date ? formatDate(s.remark) : s.remark) });
  if (list.tel) columns.push(ltr('الهاتف', 'tel'));
  const set = (change) => navigate('registers', { tab: 'lists', list: list.filter, ...change }, { replace: true });
  return html`
    <div class="toolbar card no-print">
      <div class="field"><label for="special-list">القائمة</label>
        <select id="special-list" value=${list.filter} onChange=${(e) => set({ list: e.target.value, fuzzy: '' })}>
          ${SPECIAL_LISTS.map((l) => html`<option value=${l.filter} key=${l.filter}>${l.title}</option>`)}
        </select></div>
      ${list.fuzzy && html`<label class="check"><input type="checkbox" checked=${fuzzy} onChange=${(e) => set({ fuzzy: e.target.checked ? '1' : '' })} />
        بحث متسامح في اللقب (اختلاف حرف)</label>`}
      <${PrintButton} disabled=${!rows.data || !rows.data.length} />
      <${ExportButton} path="/api/students/custom" query=${{ filter: fuzzy ? 'same_fullname' : list.filter, fuzzy: fuzzy ? '1' : '' }}
        title=${`قائمة ${list.title}`} disabled=${!rows.data || !rows.data.length} />
    </div>
    <${Async} state=${rows} loadingText="جارٍ إعداد القائمة…">${(data) => html`
      <p class="muted" role="status">${list.title}: ${data.length}</p>
      <${ListTable} label=${list.title} columns=${columns} rows=${data} empty="لا يوجد تلاميذ في هذه القائمة" />
      <${PrintedList} school=${school} title=${`قائمة ${list.title}`} columns=${columns} rows=${data} landscape />`}</${Async}>`;
}

// ---- registers of incoming and departed students ----

const REGISTERS = {
  incoming: {
    path: '/api/students/movement/incoming', title: 'سجل التلاميذ الوافدين',
    columns: [text('رقم السجل', 'num_ord_entre'), ltr('رقم التسجيل', 'id'), name, classe, birth, place, sex, housing,
      day('تاريخ الدخول', 'date_entre'), text('المؤسسة الأصلية', 'last_ecole'), ltr('الرقم الوطني', 'id_national')],
  },
  departed: {
    path: '/api/students/movement/departed', title: 'سجل التلاميذ المغادرين',
    columns: [text('رقم السجل', 'num_ord_sortie'), ltr('رقم التسجيل', 'id'), name, classe, birth, place, sex, housing,
      day('تاريخ الخروج', 'exit_date'), text('سبب الخروج', 'type_sortie'), text('المؤسسة المستقبلة', 'new_ecole'), ltr('الرقم الوطني', 'id_national')],
  },
};

function Register({ kind }) {
  const school = useSchool();
  const register = REGISTERS[kind];
  const rows = useLoad(() => api.get(register.path), [kind]);
  return html`
    <div class="toolbar no-print"><${PrintButton} disabled=${!rows.data || !rows.data.length} />
      <${ExportButton} path=${register.path} title=${register.title} disabled=${!rows.data || !rows.data.length} /></div>
    <${Async} state=${rows}>${(data) => html`
      <${ListTable} label=${register.title} columns=${register.columns} rows=${data} rowKey=${(s) => s.ideleve} empty="السجل فارغ" />
      <${PrintedList} school=${school} title=${register.title} columns=${register.columns} rows=${data} landscape />`}</${Async}>`;
}

// ---- registration-fee tracking ----

const FEE = { 1: 'مدفوعة', 0: 'غير مدفوعة', null: 'غير محددة' };
const feeKey = (value) => (value === 1 || value === 0 ? String(value) : 'null');

function FeeStatus({ value }) {
  if (value === 1) return html`<${Status} kind="done">مدفوعة</${Status}>`;
  if (value === 0) return html`<${Status} kind="absent">غير مدفوعة</${Status}>`;
  return html`<${Status} kind="neutral">غير محددة</${Status}>`;
}

function Tracking({ params, isAdmin }) {
  const school = useSchool();
  const classes = useLoad(loadClasses);
  const status = params.status || '';
  // The student table holds class names ("1 متوسط 1") and level names, which the filters send.
  const query = params.classe ? { classe: params.classe } : params.niveau ? { niveau: params.niveau } : null;
  const data = useLoad(() => (query ? api.get('/api/students/registration-tracking', { ...query, status }) : Promise.resolve(undefined)),
    [params.classe, params.niveau, status]);
  const [edits, setEdits] = useState({});
  const set = (change) => {
    if (Object.keys(edits).length && !window.confirm('لم تُحفظ التعديلات. هل تريد المتابعة دون حفظ؟')) return;
    setEdits({});
    navigate('registers', { tab: 'tracking', classe: params.classe, niveau: params.niveau, status, ...change }, { replace: true });
  };
  const edit = (student, change) => {
    const next = { ...(edits[student.ideleve] || {}), ...change };
    const same = (next.prix_engage === undefined || next.prix_engage === student.prix_engage)
      && (next.classe_org === undefined || next.classe_org === student.classe_org);
    const all = { ...edits };
    if (same) delete all[student.ideleve];
    else all[student.ideleve] = next;
    setEdits(all);
  };
  const save = useAction(async () => {
    const updates = Object.entries(edits).map(([ideleve, change]) => ({ ideleve: Number(ideleve), ...change }));
    const answer = await api.post('/api/students/registration-tracking/save', { updates });
    setEdits({});
    toast(`تم حفظ ${answer.updated_count} تعديل`);
    data.reload();
  });
  const columns = [name, classe, text('قسم الأصل', 'classe_org'), birth, sex, housing, repeater,
    { label: 'رسوم التسجيل', value: (s) => FEE[feeKey(s.prix_engage)] }];
  const changed = Object.keys(edits).length;
  return html`
    <${Async} state=${classes}>${(list) => html`<div class="toolbar card no-print">
      <div class="field"><label for="tr-class">القسم</label>
        <select id="tr-class" value=${params.classe || ''} onChange=${(e) => set({ classe: e.target.value, niveau: '' })}>
          <option value="">—</option>
          ${levelsOf(list).map((level) => html`<optgroup label=${level} key=${level}>
            ${list.filter((c) => c.niveau === level).map((c) => html`<option value=${c.classe_name} key=${c.classe}>${c.classe}</option>`)}
          </optgroup>`)}
        </select></div>
      <div class="field"><label for="tr-level">أو المستوى</label>
        <select id="tr-level" value=${params.niveau || ''} onChange=${(e) => set({ niveau: e.target.value, classe: '' })}>
          <option value="">—</option>
          ${levelsOf(list).map((level) => html`<option value=${level} key=${level}>${level}</option>`)}
        </select></div>
      <div class="field"><label for="tr-status">الرسوم</label>
        <select id="tr-status" value=${status} onChange=${(e) => set({ status: e.target.value })}>
          <option value="">الكل</option><option value="paid">مدفوعة</option><option value="unpaid">غير مدفوعة أو غير محددة</option>
        </select></div>
      <${PrintButton} disabled=${!data.data || !data.data.students.length} />
      ${query && html`<${ExportButton} path="/api/students/registration-tracking" query=${{ ...query, status }}
        title=${`متابعة رسوم التسجيل ${params.classe || params.niveau}`} disabled=${!data.data || !data.data.students.length} />`}
    </div>`}</${Async}>
    ${!query ? html`<${Empty} text="اختر قسماً أو مستوى لعرض متابعة التسجيل." />` : html`<${Async} state=${data}>${(answer) => html`
      <div class="stats small no-print">
        <${Stat} label="التلاميذ" value=${answer.stats.total_students} kind="primary" />
        <${Stat} label="دفعوا الرسوم" value=${answer.stats.paid_count} kind="done" />
        <${Stat} label="لم يدفعوا" value=${answer.stats.unpaid_count} kind="absent" />
        <${Stat} label="نسبة الدفع" value=${`${formatNumber(Math.round(answer.stats.paid_rate * 10) / 10)}%`} />
      </div>
      ${answer.students.length === 0 ? html`<${Empty} text="لا يوجد تلاميذ" />` : html`
        <form class="no-print" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
          <div class="table-box" role="region" aria-label="متابعة التسجيل" tabindex="0"><table class="list">
            <thead><tr><th scope="col">#</th><th scope="col">اللقب والاسم</th><th scope="col">القسم</th><th scope="col">قسم الأصل</th>
              <th scope="col">تاريخ الميلاد</th><th scope="col">النظام</th><th scope="col">رسوم التسجيل</th></tr></thead>
            <tbody>${answer.students.map((s, i) => {
              const change = edits[s.ideleve] || {};
              const fee = change.prix_engage !== undefined ? change.prix_engage : s.prix_engage;
              const origin = change.classe_org !== undefined ? change.classe_org : s.classe_org;
              const who = fullName(s.nom, s.prenom);
              return html`<tr key=${s.ideleve} class=${edits[s.ideleve] ? 'edited' : ''}>
                <td>${i + 1}</td><td>${who}</td><td><bdi>${s.classe}</bdi></td>
                <td>${isAdmin ? html`<input class="narrow" value=${origin} aria-label=${`قسم الأصل لـ ${who}`}
                  onInput=${(e) => edit(s, { classe_org: e.target.value })} />` : origin}</td>
                <td>${formatDate(s.birth_date)}</td><td>${s.habitation}</td>
                <td>${isAdmin ? html`<select value=${feeKey(fee)} aria-label=${`رسوم التسجيل لـ ${who}`}
                    onChange=${(e) => edit(s, { prix_engage: e.target.value === 'null' ? null : Number(e.target.value) })}>
                    <option value="1">مدفوعة</option><option value="0">غير مدفوعة</option><option value="null">غير محددة</option>
                  </select>` : html`<${FeeStatus} value=${fee} />`}</td>
              </tr>`;
            })}</tbody>
          </table></div>
          ${isAdmin && html`<div class="form-end sticky">
            ${changed ? html`<${Status} kind="pending">${changed} تعديل غير محفوظ</${Status}>` : ''}
            <${FieldError} error=${save.error} />
            <${Busy} busy=${save.busy} disabled=${!changed} label="حفظ التعديلات" busyLabel="جارٍ الحفظ…" />
          </div>`}
        </form>`}
      <${PrintedList} school=${school} title="متابعة رسوم التسجيل"
        subtitle=${`${params.classe || params.niveau} — دفعوا: ${answer.stats.paid_count} من ${answer.stats.total_students}`}
        columns=${columns} rows=${answer.students} />`}</${Async}>`}`;
}

const TABS = [
  { id: 'lists', title: 'القوائم الخاصة' },
  { id: 'tracking', title: 'متابعة التسجيل' },
  { id: 'incoming', title: 'سجل الوافدين' },
  { id: 'departed', title: 'سجل المغادرين' },
];

export function RegistersPage({ params, session }) {
  const tab = TABS.some((t) => t.id === params.tab) ? params.tab : 'lists';
  return html`<section class="page">
    <${PageTitle}>السجلات والقوائم الخاصة</${PageTitle}>
    <${Tabs} label="السجلات" current=${tab} onSelect=${(id) => navigate('registers', { tab: id }, { replace: true })} tabs=${TABS} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`} class="tab-panel">
      ${tab === 'lists' && html`<${SpecialLists} params=${params} />`}
      ${tab === 'tracking' && html`<${Tracking} params=${params} isAdmin=${session.role === 'admin'} />`}
      ${(tab === 'incoming' || tab === 'departed') && html`<${Register} key=${tab} kind=${tab} />`}
    </div>
  </section>`;
}
