// Accounts of teachers, supervisors and the secretariat: list, edit, activate or deactivate,
// regenerate, and print the slips handed to each person.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Dialog, Busy, FieldError, useAction, toast, Tabs, Status, Ltr } from '../ui.js';
import { fullName } from '../format.js';
import { usePrint, PrintArea } from '../print.js';
import { useSchool } from '../school.js';
import { ROLE_LABELS } from '../roles.js';

const KINDS = {
  teachers: { title: 'الأساتذة', path: '/api/admin/teachers-accounts', idKey: 'id_prof', role: 'teacher' },
  supervisors: { title: 'المشرفون', path: '/api/admin/supervisors-accounts', idKey: 'id', role: 'supervisor' },
  secretariat: { title: 'الأمانة', path: '/api/admin/secretariat-accounts', idKey: 'id', role: 'secretariat' },
};

// The PIN a person types: a teacher's stored password is "username-PIN".
export function pinOf(kind, account) {
  const password = String(account.password || '');
  if (kind === 'teachers' && password.startsWith(`${account.username}-`)) return password.slice(account.username.length + 1);
  return password;
}

function randomDigits(count) {
  const values = crypto.getRandomValues(new Uint32Array(count));
  let text = String(1 + (values[0] % 9));
  for (let i = 1; i < count; i += 1) text += String(values[i] % 10);
  return text;
}

// What the save route of each kind expects.
function saveBody(kind, account, form) {
  if (kind === 'teachers') {
    const body = { id_prof: account.id_prof, username: form.username, password: form.password, active: form.active };
    if (form.classesChanged) { body.assigned_classes = form.classes; body.custom_classes = true; }
    return body;
  }
  if (kind === 'supervisors') {
    return { id: account.id, username: form.username, password: form.password, active: form.active,
      can_send_cert_requests: form.can_send_cert_requests, can_manage_absences: form.can_manage_absences };
  }
  // Secretariat: a flag left out of the body would become true, so all three are always sent.
  return { id: account.id || 0, nom: form.nom, prenom: form.prenom, title: form.title, username: form.username,
    password: form.password, active: form.active, can_receive_cert_alerts: form.can_receive_cert_alerts,
    can_complete_cert_requests: form.can_complete_cert_requests };
}

function ClassPicker({ allClasses, chosen, onChange }) {
  const levels = [...new Set(allClasses.map((c) => c.niveau))];
  const toggle = (code) => onChange(chosen.includes(code) ? chosen.filter((c) => c !== code) : [...chosen, code]);
  return html`<fieldset class="class-picker"><legend>الأقسام المسندة</legend>
    ${levels.map((level) => html`<div key=${level}><p class="muted">${level}</p><div class="chips">
      ${allClasses.filter((c) => c.niveau === level).map((c) => html`<label class="check chip" key=${c.codclasse}>
        <input type="checkbox" checked=${chosen.includes(c.codclasse)} onChange=${() => toggle(c.codclasse)} /><bdi>${c.codclasse}</bdi></label>`)}
    </div></div>`)}
  </fieldset>`;
}

function AccountEditor({ kind, account, allClasses, onClose, onSaved }) {
  const [form, setForm] = useState({
    nom: account.nom || '', prenom: account.prenom || '', title: account.title || '',
    username: account.username || '', password: account.password || '', active: account.active !== false,
    classes: account.assigned_classes || [], classesChanged: false,
    can_send_cert_requests: account.can_send_cert_requests !== false, can_manage_absences: account.can_manage_absences !== false,
    can_receive_cert_alerts: account.can_receive_cert_alerts !== false, can_complete_cert_requests: account.can_complete_cert_requests !== false,
  });
  const set = (key, value) => setForm({ ...form, [key]: value });
  const save = useAction(async () => {
    await api.post(`${KINDS[kind].path}/save`, saveBody(kind, account, form));
    toast('تم حفظ الحساب');
    onSaved();
  });
  const resetClasses = useAction(async () => {
    await api.post('/api/admin/teachers-accounts/reset-classes', { id_prof: account.id_prof });
    toast('أعيدت الأقسام إلى الإسناد الآلي من جدول التوقيت');
    onSaved();
  });
  const remove = useAction(async () => {
    if (!window.confirm(`حذف حساب ${fullName(account.nom, account.prenom)}؟`)) return;
    await api.post('/api/admin/secretariat-accounts/delete', { id: account.id });
    toast('تم حذف الحساب');
    onSaved();
  });
  const newPin = () => set('password', kind === 'teachers' ? `${form.username}-${randomDigits(5)}` : randomDigits(4));
  const isNew = kind === 'secretariat' && !account.id;
  const flag = (key, label) => html`<label class="check"><input type="checkbox" checked=${form[key]} onChange=${(e) => set(key, e.target.checked)} /> ${label}</label>`;
  return html`<${Dialog} title=${isNew ? 'حساب جديد للأمانة' : `حساب ${fullName(account.nom, account.prenom)}`} onClose=${onClose} wide>
    <form class="grid-form" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
      ${kind === 'secretariat' && html`
        <div class="field"><label for="a-nom">اللقب</label><input id="a-nom" value=${form.nom} onInput=${(e) => set('nom', e.target.value)} /></div>
        <div class="field"><label for="a-prenom">الاسم</label><input id="a-prenom" value=${form.prenom} onInput=${(e) => set('prenom', e.target.value)} /></div>
        <div class="field"><label for="a-title">الوظيفة</label><input id="a-title" value=${form.title} onInput=${(e) => set('title', e.target.value)} /></div>`}
      <div class="field"><label for="a-username">اسم المستخدم</label><input id="a-username" dir="ltr" value=${form.username} onInput=${(e) => set('username', e.target.value)} /></div>
      <div class="field"><label for="a-password">${kind === 'teachers' ? 'كلمة المرور (اسم المستخدم-الرمز)' : 'الرمز السري'}</label>
        <div class="inline"><input id="a-password" dir="ltr" value=${form.password} onInput=${(e) => set('password', e.target.value)} />
        <button type="button" class="secondary" onClick=${newPin}>رمز جديد</button></div></div>
      <div class="field wide">${flag('active', 'الحساب مفعّل')}</div>
      ${kind === 'supervisors' && html`<div class="field wide">${flag('can_manage_absences', 'يسجل الغيابات')} ${flag('can_send_cert_requests', 'يرسل طلبات الشهادات')}</div>`}
      ${kind === 'secretariat' && html`<div class="field wide">${flag('can_receive_cert_alerts', 'يتلقى تنبيهات الشهادات')} ${flag('can_complete_cert_requests', 'ينجز طلبات الشهادات')}</div>`}
      ${kind === 'teachers' && html`<div class="wide">
        <${ClassPicker} allClasses=${allClasses} chosen=${form.classes} onChange=${(classes) => setForm({ ...form, classes, classesChanged: true })} />
        <p class="muted">${account.custom_classes ? 'الأقسام محددة يدوياً.' : 'الأقسام مأخوذة آلياً من جدول التوقيت.'}</p>
        ${account.custom_classes && html`<${Busy} type="button" kind="secondary" busy=${resetClasses.busy} label="العودة إلى الإسناد الآلي" onClick=${() => resetClasses.run()} />`}
        <${FieldError} error=${resetClasses.error} />
      </div>`}
      <div class="form-end wide">
        <${FieldError} error=${save.error || remove.error} />
        ${kind === 'secretariat' && !isNew && html`<${Busy} type="button" kind="danger" busy=${remove.busy} label="حذف الحساب" onClick=${() => remove.run()} />`}
        <${Busy} busy=${save.busy} label="حفظ الحساب" busyLabel="جارٍ الحفظ…" />
      </div>
    </form>
  </${Dialog}>`;
}

function Slips({ kind, accounts, school }) {
  return html`<div class="slips">${accounts.map((a) => html`<div class="slip" key=${a.username}>
    <p class="slip-school">${school?.name || ''}</p>
    <p class="slip-name">${fullName(a.nom, a.prenom)}</p>
    <p class="muted">${kind === 'teachers' ? `أستاذ ${a.subject || ''}` : a.title || a.rank || ROLE_LABELS[KINDS[kind].role]}</p>
    <p>اسم المستخدم: <bdi dir="ltr" class="code">${a.username}</bdi></p>
    <p>الرمز السري: <bdi dir="ltr" class="code">${pinOf(kind, a)}</bdi></p>
    <p class="slip-url">العنوان: <bdi dir="ltr">${location.origin}</bdi></p>
  </div>`)}</div>`;
}

function AccountList({ kind }) {
  const data = useLoad(() => api.get(KINDS[kind].path), [kind]);
  const [editing, setEditing] = useState(null);
  const school = useSchool();
  const printing = usePrint();
  const toggle = useAction(async (account) => {
    const form = { ...account, active: !account.active, classes: account.assigned_classes || [], classesChanged: false };
    await api.post(`${KINDS[kind].path}/save`, saveBody(kind, account, form));
    toast(form.active ? 'تم تفعيل الحساب' : 'تم تعطيل الحساب');
    data.reload();
  });
  const regenerate = useAction(async () => {
    if (!window.confirm('سيحصل كل الحسابات على رموز سرية جديدة وتتوقف الرموز الحالية. متابعة؟')) return;
    await api.post(`${KINDS[kind].path}/generate-all`, { force_reset_passwords: true });
    toast('تم توليد رموز جديدة لكل الحسابات');
    data.reload();
  });
  return html`<${Async} state=${data} loadingText="جارٍ تحميل الحسابات ومزامنتها مع جدول العمال…">${(answer) => {
    const accounts = answer.accounts || [];
    const active = accounts.filter((a) => a.active);
    return html`
      <div class="toolbar">
        <button type="button" class="secondary" onClick=${() => printing.print(active)} disabled=${!active.length}>طباعة بطاقات الدخول (${active.length})</button>
        <${Busy} type="button" kind="secondary" busy=${regenerate.busy} label="توليد رموز جديدة للجميع" busyLabel="جارٍ التوليد…" onClick=${() => regenerate.run()} />
        ${kind === 'secretariat' && html`<button type="button" class="primary" onClick=${() => setEditing({})}>إضافة حساب</button>`}
        <${ExportButton} path=${KINDS[kind].path} title=${`حسابات ${KINDS[kind].title}`} disabled=${!accounts.length} />
        <${ExportButton} path=${KINDS[kind].path} query=${{ pins: '1' }} title=${`بطاقات دخول ${KINDS[kind].title}`}
          label="تصدير Excel مع الرموز السرية" disabled=${!accounts.length} />
      </div>
      <${FieldError} error=${regenerate.error || toggle.error} />
      ${accounts.length === 0 ? html`<${Empty} text="لا توجد حسابات" />` : html`<${TableBox} label=${`حسابات ${KINDS[kind].title}`}>
        <table class="list">
          <thead><tr><th scope="col">الاسم</th>${kind === 'teachers' && html`<th scope="col">المادة</th><th scope="col">الأقسام</th>`}
            <th scope="col">اسم المستخدم</th><th scope="col">الرمز السري</th><th scope="col">الحالة</th><th scope="col">إجراءات</th></tr></thead>
          <tbody>${accounts.map((a) => html`<tr key=${a[KINDS[kind].idKey]} data-username=${a.username}>
            <td>${fullName(a.nom, a.prenom)}</td>
            ${kind === 'teachers' && html`<td>${a.subject}</td><td>${(a.assigned_classes || []).map((c, i) => html`${i ? '، ' : ''}<bdi key=${c}>${c}</bdi>`)}</td>`}
            <td><${Ltr}>${a.username}</${Ltr}></td><td><${Ltr}>${pinOf(kind, a)}</${Ltr}></td>
            <td>${a.active ? html`<${Status} kind="done">مفعّل</${Status}>` : html`<${Status} kind="neutral">معطّل</${Status}>`}</td>
            <td><div class="actions">
              <button type="button" class="secondary" onClick=${() => setEditing(a)}>تعديل</button>
              <button type="button" class="secondary" disabled=${toggle.busy} onClick=${() => toggle.run(a)}>${a.active ? 'تعطيل' : 'تفعيل'}</button>
              <button type="button" class="secondary" onClick=${() => printing.print([a])} disabled=${!a.active}>بطاقة</button>
            </div></td>
          </tr>`)}</tbody>
        </table></${TableBox}>`}
      ${editing && html`<${AccountEditor} kind=${kind} account=${editing} allClasses=${answer.all_classes || []}
        onClose=${() => setEditing(null)} onSaved=${() => { setEditing(null); data.reload(); }} />`}
      ${printing.job && html`<${PrintArea}><${Slips} kind=${kind} accounts=${printing.job.items} school=${school} /></${PrintArea}>`}
    `;
  }}</${Async}>`;
}

export function AccountsPage({ params }) {
  const [tab, setTab] = useState(KINDS[params.tab] ? params.tab : 'teachers');
  return html`<section class="page">
    <${PageTitle}>الحسابات</${PageTitle}>
    <p class="muted">يتعرّف الأساتذة والمشرفون والأمانة بالرمز السري وحده، أو باسم المستخدم مع كلمة المرور.</p>
    <${Tabs} label="أنواع الحسابات" current=${tab} onSelect=${setTab}
      tabs=${Object.entries(KINDS).map(([id, k]) => ({ id, title: k.title }))} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`}>
      <${AccountList} key=${tab} kind=${tab} />
    </div>
  </section>`;
}
