// Custom groups of students the advisor defines (a club, a remedial group, a sector): the
// server keeps the document as the dashboard writes it, a list of
// { id, name, description, students: [{ ideleve, nom, prenom, classe }] }.

import { useEffect, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Empty, Busy, FieldError, useAction, toast, Status } from '../ui.js';
import { formatDate, fullName } from '../format.js';
import { loadClasses, levelsOf } from '../classes_data.js';
import { navigate, href } from '../router.js';
import { useSchool } from '../school.js';
import { ListTable, PrintedList } from '../lists.js';

// Groups written by another program may name their members differently; what cannot be read as
// a group is refused rather than overwritten.
export function readGroups(text) {
  let data;
  try {
    data = typeof text === 'string' ? JSON.parse(text) : text;
  } catch {
    return null;
  }
  if (!Array.isArray(data)) return null;
  return data.filter((g) => g && typeof g === 'object').map((g, i) => ({
    ...g,
    id: String(g.id ?? `g${i + 1}`),
    name: String(g.name ?? g.title ?? `فوج ${i + 1}`),
    description: String(g.description ?? ''),
    students: (Array.isArray(g.students) ? g.students : Array.isArray(g.members) ? g.members : [])
      .filter((s) => s && typeof s === 'object')
      .map((s) => ({ ...s, ideleve: Number(s.ideleve) || 0, nom: s.nom || '', prenom: s.prenom || '', classe: s.classe || '' })),
  }));
}

const newId = () => `g${Date.now().toString(36)}${Math.floor(Math.random() * 1296).toString(36)}`;

const MEMBER_COLUMNS = [
  { label: 'اللقب والاسم', value: (s) => fullName(s.nom, s.prenom) },
  { label: 'القسم', value: (s) => html`<bdi>${s.classe}</bdi>` },
  { label: 'تاريخ الميلاد', value: (s) => formatDate(s.birth_date) },
];

function AddMembers({ group, onAdd }) {
  const classes = useLoad(loadClasses);
  const [classe, setClasse] = useState('');
  const [chosen, setChosen] = useState('');
  const students = useLoad(() => (classe ? api.get('/api/students', { classe }) : Promise.resolve([])), [classe]);
  const inGroup = new Set(group.students.map((s) => s.ideleve));
  const student = (students.data || []).find((s) => String(s.ideleve) === chosen);
  const pick = (s) => ({ ideleve: s.ideleve, nom: s.nom, prenom: s.prenom, classe, birth_date: s.birth_date || '' });
  return html`<div class="toolbar card no-print">
    <div class="field"><label for="grp-class">القسم</label>
      <${Async} state=${classes}>${(list) => html`<select id="grp-class" value=${classe} onChange=${(e) => { setClasse(e.target.value); setChosen(''); }}>
        <option value="">— اختر القسم —</option>
        ${levelsOf(list).map((level) => html`<optgroup label=${level} key=${level}>
          ${list.filter((c) => c.niveau === level).map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe}</option>`)}
        </optgroup>`)}
      </select>`}</${Async}></div>
    <div class="field grow"><label for="grp-student">التلميذ(ة)</label>
      <${Async} state=${students}>${(list) => html`<select id="grp-student" value=${chosen} disabled=${!classe} onChange=${(e) => setChosen(e.target.value)}>
        <option value="">${classe ? '— اختر التلميذ —' : 'اختر القسم أولاً'}</option>
        ${list.filter((s) => !s.is_struck_off && !inGroup.has(s.ideleve)).map((s) => html`<option value=${String(s.ideleve)} key=${s.ideleve}>${fullName(s.nom, s.prenom)}</option>`)}
      </select>`}</${Async}></div>
    <button type="button" class="secondary" disabled=${!student} onClick=${() => { onAdd([pick(student)]); setChosen(''); }}>إضافة التلميذ</button>
    <button type="button" class="secondary" disabled=${!classe || !students.data}
      onClick=${() => onAdd(students.data.filter((s) => !s.is_struck_off && !inGroup.has(s.ideleve)).map(pick))}>إضافة القسم كاملاً</button>
  </div>`;
}

function GroupsEditor({ initial, isAdmin, params }) {
  const school = useSchool();
  const [groups, setGroups] = useState(initial);
  const [saved, setSaved] = useState(initial);
  const dirty = JSON.stringify(groups) !== JSON.stringify(saved);
  const current = groups.find((g) => g.id === params.group) || null;
  const open = (id) => navigate('groups', { group: id }, { replace: true });
  const change = (id, update) => setGroups(groups.map((g) => (g.id === id ? { ...g, ...update(g) } : g)));

  useEffect(() => {
    if (!dirty) return undefined;
    const warn = (event) => { event.preventDefault(); event.returnValue = ''; };
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [dirty]);

  const save = useAction(async () => {
    await api.post('/api/custom-groups/save', groups);
    setSaved(groups);
    toast('تم حفظ الأفواج');
  });
  const [newName, setNewName] = useState('');
  const add = (e) => {
    e.preventDefault();
    const name = newName.trim();
    if (!name) return;
    const group = { id: newId(), name, description: '', students: [] };
    setGroups([...groups, group]);
    setNewName('');
    open(group.id);
  };
  const remove = (group) => {
    if (!window.confirm(`حذف الفوج «${group.name}» (${group.students.length} تلميذ)؟`)) return;
    setGroups(groups.filter((g) => g.id !== group.id));
    open('');
  };

  return html`
    <div class="groups no-print">
      <nav class="card group-list" aria-label="الأفواج">
        <h2>الأفواج (${groups.length})</h2>
        ${groups.length === 0 ? html`<p class="muted">لا توجد أفواج بعد.</p>` : html`<ul class="plain">
          ${groups.map((g) => html`<li key=${g.id}><a href=${href('groups', { group: g.id })}
            aria-current=${current && current.id === g.id ? 'true' : undefined}
            onClick=${(e) => { e.preventDefault(); open(g.id); }}>${g.name} <span class="muted">(${g.students.length})</span></a></li>`)}
        </ul>`}
        ${isAdmin && html`<form class="inline" onSubmit=${add}>
          <input aria-label="اسم الفوج الجديد" placeholder="اسم الفوج الجديد" value=${newName} onInput=${(e) => setNewName(e.target.value)} />
          <button type="submit" class="secondary">إنشاء</button>
        </form>`}
      </nav>
      <div class="group-detail">
        ${!current ? html`<${Empty} text="اختر فوجاً لعرض تلاميذه." />` : html`
          <div class="card stack">
            ${isAdmin ? html`
              <div class="field"><label for="grp-name">اسم الفوج</label>
                <input id="grp-name" value=${current.name} onInput=${(e) => change(current.id, () => ({ name: e.target.value }))} /></div>
              <div class="field"><label for="grp-desc">وصف</label>
                <input id="grp-desc" value=${current.description} onInput=${(e) => change(current.id, () => ({ description: e.target.value }))} /></div>`
            : html`<h2>${current.name}</h2>${current.description && html`<p>${current.description}</p>`}`}
            <div class="actions">
              <button type="button" class="secondary" disabled=${!current.students.length} onClick=${() => window.print()}>طباعة القائمة</button>
              ${isAdmin && html`<button type="button" class="danger" onClick=${() => remove(current)}>حذف الفوج</button>`}
            </div>
          </div>
          ${isAdmin && html`<${AddMembers} group=${current}
            onAdd=${(added) => change(current.id, (g) => ({ students: [...g.students, ...added] }))} />`}
          <${ListTable} label=${`تلاميذ ${current.name}`} rows=${current.students} rowKey=${(s) => s.ideleve}
            empty="لا يوجد تلاميذ في هذا الفوج"
            columns=${isAdmin ? [...MEMBER_COLUMNS, { label: 'إزالة', value: (s) => html`<button type="button" class="danger"
              aria-label=${`إزالة ${fullName(s.nom, s.prenom)} من الفوج`}
              onClick=${() => change(current.id, (g) => ({ students: g.students.filter((x) => x !== s) }))}>إزالة</button>` }] : MEMBER_COLUMNS} />`}
      </div>
    </div>
    ${isAdmin && html`<div class="form-end sticky no-print">
      ${dirty ? html`<${Status} kind="pending">تغييرات غير محفوظة</${Status}>` : ''}
      <${FieldError} error=${save.error} />
      <${Busy} type="button" busy=${save.busy} disabled=${!dirty} label="حفظ الأفواج" busyLabel="جارٍ الحفظ…" onClick=${() => save.run()} />
    </div>`}
    ${current && html`<${PrintedList} school=${school} title=${`قائمة تلاميذ: ${current.name}`} subtitle=${current.description}
      columns=${MEMBER_COLUMNS} rows=${current.students} />`}`;
}

export function GroupsPage({ params, session }) {
  const data = useLoad(() => api.get('/api/custom-groups'));
  const [fresh, setFresh] = useState(false);
  return html`<section class="page">
    <${PageTitle}>الأفواج الخاصة</${PageTitle}>
    <${Async} state=${data}>${(text) => {
      const groups = readGroups(text);
      if (!groups && !fresh) {
        return html`<div class="state error" role="alert">
          <span>محتوى الأفواج المحفوظ في الخادم بصيغة لا تقرؤها هذه اللوحة.</span>
          ${session.role === 'admin' && html`<button type="button" class="secondary" onClick=${() => {
            if (window.confirm('البدء بقائمة أفواج فارغة؟ سيُستبدل المحتوى القديم عند الحفظ.')) setFresh(true);
          }}>البدء بقائمة فارغة</button>`}
        </div>`;
      }
      return html`<${GroupsEditor} initial=${groups || []} isAdmin=${session.role === 'admin'} params=${params} />`;
    }}</${Async}>
  </section>`;
}
