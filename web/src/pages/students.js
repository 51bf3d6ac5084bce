// Students: a class or a level, a tolerant search, and one student's record.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Status, Dialog, Ltr } from '../ui.js';
import { formatDate, fullName } from '../format.js';
import { loadClasses, levelsOf } from '../classes_data.js';
import { navigate } from '../router.js';

const RECORD_FIELDS = [
  ['matricule', 'رقم التسجيل', 'ltr'], ['birth_date', 'تاريخ الميلاد', 'date'], ['birth_place', 'مكان الميلاد'],
  ['sex', 'الجنس'], ['classe', 'القسم'], ['niveau', 'المستوى'], ['group', 'الفوج'], ['redoublant', 'معيد'],
  ['habitation', 'النظام'], ['prenom_pere', 'اسم الأب'], ['prof_pere', 'مهنة الأب'], ['nom_mere', 'لقب واسم الأم'],
  ['prof_mere', 'مهنة الأم'], ['responsable', 'الولي'], ['adresse', 'العنوان'], ['tel', 'الهاتف', 'ltr'],
  ['yatim', 'يتيم'], ['needy', 'معوز'], ['talag', 'أولياء منفصلون'], ['malade', 'مرض مزمن'], ['type_malade', 'نوع المرض'],
  ['handicap', 'إعاقة'], ['type_handicap', 'نوع الإعاقة'], ['refsport', 'معفى من الرياضة'], ['iben_kita', 'ابن القطاع'],
  ['ecole_origine', 'المؤسسة السابقة'], ['eleve_entre', 'وافد'], ['date_entre', 'تاريخ الدخول', 'date'],
  ['d_sortie2', 'تاريخ الخروج', 'date'], ['groupage', 'زمرة الدم', 'ltr'], ['id_national', 'رقم التعريف الوطني', 'ltr'],
];

function shownValue(value, kind) {
  if (value === '' || value === undefined || value === null) return '—';
  if (value === 'True') return 'نعم';
  if (value === 'False') return 'لا';
  if (kind === 'date') return formatDate(value);
  if (kind === 'ltr') return html`<${Ltr}>${value}</${Ltr}>`;
  return String(value);
}

export function StudentRecord({ student, onClose }) {
  return html`<${Dialog} title=${fullName(student.nom, student.prenom)} onClose=${onClose} wide>
    ${student.is_struck_off && html`<p><${Status} kind="absent">مشطوب — غادر المؤسسة</${Status}></p>`}
    <dl class="record">
      ${RECORD_FIELDS.map(([key, label, kind]) => html`<div key=${key}><dt>${label}</dt><dd>${shownValue(student[key], kind)}</dd></div>`)}
    </dl>
  </${Dialog}>`;
}

function StudentTable({ students, showClass, onOpen }) {
  if (!students.length) return html`<${Empty} text="لا يوجد تلاميذ" />`;
  return html`<${TableBox} label="قائمة التلاميذ">
    <table class="list">
      <thead><tr>
        <th scope="col">#</th><th scope="col">اللقب والاسم</th><th scope="col">تاريخ الميلاد</th>
        ${showClass && html`<th scope="col">القسم</th>`}
        <th scope="col">الجنس</th><th scope="col">معيد</th><th scope="col">النظام</th><th scope="col">الحالة</th>
      </tr></thead>
      <tbody>
        ${students.map((s, i) => html`<tr key=${`${s.ideleve}-${i}`} class=${s.is_struck_off ? 'struck' : ''}>
          <td>${i + 1}</td>
          <td><button type="button" class="link" onClick=${() => onOpen(s)}>${fullName(s.nom, s.prenom)}</button></td>
          <td>${formatDate(s.birth_date)}</td>
          ${showClass && html`<td><bdi>${s.codclasse || s.classe}</bdi></td>`}
          <td>${s.sex}</td><td>${s.redoublant}</td><td>${s.habitation}</td>
          <td>${s.is_struck_off ? html`<${Status} kind="absent">مشطوب</${Status}>` : html`<${Status} kind="done">متمدرس</${Status}>`}</td>
        </tr>`)}
      </tbody>
    </table>
  </${TableBox}>`;
}

function SearchResults({ q, fuzzy, onOpen }) {
  const found = useLoad(() => api.get('/api/students/search', { q, fuzzy: fuzzy ? '1' : '' }), [q, fuzzy]);
  return html`<${Async} state=${found} loadingText="جارٍ البحث…">${(list) => html`
    <div class="toolbar list-head">
      <p class="muted" role="status">${list.length ? `${list.length} نتيجة للبحث عن «${q}»` : ''}</p>
      ${list.length > 0 && html`<${ExportButton} path="/api/students/search" query=${{ q, fuzzy: fuzzy ? '1' : '' }} title=${`نتائج البحث عن ${q}`} />`}
    </div>
    ${list.length ? html`<${StudentTable} students=${list} showClass onOpen=${onOpen} />` : html`<${Empty} text=${`لا توجد نتائج للبحث عن «${q}»`} />`}
  `}</${Async}>`;
}

function ClassList({ classe, niveau, onOpen }) {
  const list = useLoad(() => api.get('/api/students', classe ? { classe } : { niveau }), [classe, niveau]);
  return html`<${Async} state=${list}>${(students) => html`
    <div class="toolbar list-head">
      <p class="muted">${students.length} تلميذ</p>
      <${ExportButton} path="/api/students" query=${classe ? { classe } : { niveau }} title=${`قائمة تلاميذ ${classe || niveau}`} disabled=${!students.length} />
    </div>
    <${StudentTable} students=${students} showClass=${!classe} onOpen=${onOpen} />`}</${Async}>`;
}

export function StudentsPage({ params, session }) {
  const classes = useLoad(loadClasses);
  const [text, setText] = useState(params.q || '');
  const [fuzzy, setFuzzy] = useState(params.fuzzy !== '0');
  const [open, setOpen] = useState(null);
  const choose = (next) => navigate('students', next, { replace: true });
  const search = (event) => {
    event.preventDefault();
    if (text.trim()) choose({ q: text.trim(), fuzzy: fuzzy ? '1' : '0' });
  };
  return html`<section class="page">
    <${PageTitle}>التلاميذ</${PageTitle}>
    <form class="toolbar card" role="search" onSubmit=${search}>
      <div class="field grow">
        <label for="student-search">البحث بالاسم أو اللقب أو تاريخ الميلاد</label>
        <input id="student-search" type="search" value=${text} onInput=${(e) => setText(e.target.value)} placeholder="مثال: فاطمه بن مبارك" />
      </div>
      <label class="check"><input type="checkbox" checked=${fuzzy} onChange=${(e) => setFuzzy(e.target.checked)} /> بحث متسامح مع الأخطاء الإملائية</label>
      <button type="submit" class="primary">بحث</button>
    </form>
    <${Async} state=${classes}>${(list) => html`
      <div class="toolbar">
        <div class="field">
          <label for="pick-class">القسم</label>
          <select id="pick-class" value=${params.classe || ''} onChange=${(e) => choose({ classe: e.target.value })}>
            <option value="">— اختر قسماً —</option>
            ${levelsOf(list).map((level) => html`<optgroup label=${level} key=${level}>
              ${list.filter((c) => c.niveau === level).map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe} — ${c.classe_name}</option>`)}
            </optgroup>`)}
          </select>
        </div>
        ${session.role !== 'teacher' && html`<div class="field">
          <label for="pick-level">أو المستوى كاملاً</label>
          <select id="pick-level" value=${params.niveau || ''} onChange=${(e) => choose({ niveau: e.target.value })}>
            <option value="">— اختر مستوى —</option>
            ${levelsOf(list).map((level) => html`<option value=${level} key=${level}>${level}</option>`)}
          </select>
        </div>`}
      </div>`}</${Async}>
    ${params.q ? html`<${SearchResults} q=${params.q} fuzzy=${params.fuzzy !== '0'} onOpen=${setOpen} />`
      : params.classe || params.niveau ? html`<${ClassList} classe=${params.classe} niveau=${params.niveau} onOpen=${setOpen} />`
      : html`<${Empty} text="اختر قسماً أو مستوى، أو ابحث عن تلميذ." />`}
    ${open && html`<${StudentRecord} student=${open} onClose=${() => setOpen(null)} />`}
  </section>`;
}
