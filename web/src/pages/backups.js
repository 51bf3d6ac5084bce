// The director's backups: when the last good one was taken, one now, the list with what each
// holds, a download, a restore behind a confirmation, and the daily time and how many to keep.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Busy, FieldError, useAction, toast, Status, Field, Dialog, Empty, TableBox } from '../ui.js';
import { formatDate } from '../format.js';
import { sizeText, saveBlob } from '../files.js';

const KINDS = {
  daily: 'يومية', monthly: 'شهرية', manual: 'يدوية', 'pre-restore': 'قبل الاسترجاع', 'pre-update': 'قبل التحديث',
};

// "yyyy-mm-dd hh:nn:ss" shown as the school writes it.
const when = (text) => (text ? `${formatDate(text.slice(0, 10))} ${text.slice(11, 16)}` : '');

function ageText(hours) {
  if (hours === null || hours === undefined) return '';
  if (hours < 1) return 'منذ أقل من ساعة';
  if (hours < 48) return `منذ ${hours} ساعة`;
  return `منذ ${Math.floor(hours / 24)} يوم`;
}

function Summary({ state, onCreated }) {
  const create = useAction(async () => {
    const answer = await api.post('/api/backups/create');
    toast(`أُخذت نسخة احتياطية (${answer.files} ملف)`);
    onCreated();
  });
  return html`<section class="card" aria-labelledby="backup-now">
    <h2 id="backup-now">آخر نسخة سليمة</h2>
    ${state.last_good
      ? html`<p data-testid="last-good"><strong>${when(state.last_good)}</strong> — ${ageText(state.last_good_age_hours)}</p>`
      : html`<p>لا توجد أي نسخة احتياطية سليمة بعد.</p>`}
    ${state.stale && html`<p class="warning" role="alert">آخر نسخة احتياطية سليمة أقدم من يومين: خذ نسخة الآن.</p>`}
    ${state.last_failure && html`<p class="error-text">فشلت آخر محاولة (${when(state.last_failure.at)}): ${state.last_failure.error}</p>`}
    <${FieldError} error=${create.error} />
    <${Busy} type="button" busy=${create.busy} label="نسخة احتياطية الآن" busyLabel="جارٍ أخذ النسخة…" onClick=${() => create.run()} />
  </section>`;
}

function SchoolDbCell({ schoolDb }) {
  if (!schoolDb) return '';
  if (schoolDb.included) return html`<${Status} kind="done">مشمولة</${Status}>`;
  return html`<${Status} kind="pending">لم تُنسخ</${Status}>${schoolDb.skipped && html`<br /><small>${schoolDb.skipped}</small>`}`;
}

function RestoreDialog({ backup, onClose, onDone }) {
  const [withSchoolDb, setWithSchoolDb] = useState(false);
  const restore = useAction(async () => {
    const answer = await api.post('/api/backups/restore', { name: backup.name, school_db: withSchoolDb });
    toast(`استُرجعت النسخة. النسخة السابقة محفوظة باسم ${answer.safety_backup}`);
    onDone();
  });
  return html`<${Dialog} title="استرجاع نسخة احتياطية" onClose=${onClose}>
    <p>ستُستبدل بيانات الخادم الحالية (الغيابات المعلقة، الحسابات، المحادثات، البريد، الملفات…) بما في نسخة${' '}<strong>${when(backup.created)}</strong>. تُؤخذ نسخة من الحالة الحالية قبل ذلك، وتتوقف الكتابة حتى ينتهي الاسترجاع.</p>
    ${backup.school_db && backup.school_db.included && html`<label class="check">
      <input type="checkbox" checked=${withSchoolDb} onChange=${(e) => setWithSchoolDb(e.target.checked)} />
      استرجاع قاعدة بيانات المؤسسة أيضاً (يجب أن يكون برنامج التسيير مغلقاً)
    </label>`}
    <${FieldError} error=${restore.error} />
    <div class="form-end">
      <button type="button" class="secondary" onClick=${onClose}>إلغاء</button>
      <${Busy} type="button" busy=${restore.busy} label="استرجاع" busyLabel="جارٍ الاسترجاع…" onClick=${() => restore.run()} />
    </div>
  </${Dialog}>`;
}

function BackupList({ backups, onRestored }) {
  const [restoring, setRestoring] = useState(null);
  const download = useAction(async (backup) => {
    const file = await api.getFile('/api/backups/download', { name: backup.name });
    saveBlob(file.blob, file.name || backup.name);
  });
  if (!backups.length) return html`<${Empty} text="لا توجد نسخ احتياطية بعد." />`;
  return html`<section class="card" aria-labelledby="backup-list">
    <h2 id="backup-list">النسخ الاحتياطية (${backups.length})</h2>
    <${FieldError} error=${download.error} />
    <${TableBox} label="النسخ الاحتياطية">
      <table class="list">
        <thead><tr><th>التاريخ</th><th>النوع</th><th>الحجم</th><th>الملفات</th><th>قاعدة المؤسسة</th><th>الحالة</th><th><span class="sr-only">إجراءات</span></th></tr></thead>
        <tbody>
          ${backups.map((b) => html`<tr key=${b.name} data-name=${b.name}>
            <td>${when(b.created)}</td>
            <td>${KINDS[b.kind] || b.kind}</td>
            <td>${sizeText(b.size)}</td>
            <td>${b.files ?? ''}</td>
            <td><${SchoolDbCell} schoolDb=${b.school_db} /></td>
            <td>${b.ok ? html`<${Status} kind="done">سليمة</${Status}>` : html`<${Status} kind="error">تالفة</${Status}><br /><small>${b.problem}</small>`}</td>
            <td class="actions">
              <button type="button" class="secondary small" onClick=${() => download.run(b)}>تنزيل</button>
              <button type="button" class="secondary small" disabled=${!b.ok} onClick=${() => setRestoring(b)}>استرجاع</button>
            </td>
          </tr>`)}
        </tbody>
      </table>
    </${TableBox}>
    ${restoring && html`<${RestoreDialog} backup=${restoring} onClose=${() => setRestoring(null)}
      onDone=${() => { setRestoring(null); onRestored(); }} />`}
  </section>`;
}

function SettingsCard({ settings, onSaved }) {
  const [form, setForm] = useState({ time: settings.time, keep_daily: String(settings.keep_daily), keep_monthly: String(settings.keep_monthly) });
  const set = (key) => (e) => setForm({ ...form, [key]: e.target.value });
  const save = useAction(async () => {
    await api.post('/api/backups/settings', { time: form.time, keep_daily: Number(form.keep_daily), keep_monthly: Number(form.keep_monthly) });
    toast('حُفظت إعدادات النسخ الاحتياطي');
    onSaved();
  });
  return html`<form class="card" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
    <h2>النسخة اليومية</h2>
    <div class="grid-form">
      <${Field} label="ساعة النسخة اليومية" id="backup-time"><input id="backup-time" type="time" value=${form.time} onInput=${set('time')} required /></${Field}>
      <${Field} label="عدد النسخ اليومية المحفوظة" id="backup-daily"><input id="backup-daily" type="number" min="1" max="365" value=${form.keep_daily} onInput=${set('keep_daily')} required /></${Field}>
      <${Field} label="عدد النسخ الشهرية المحفوظة" id="backup-monthly"><input id="backup-monthly" type="number" min="1" max="120" value=${form.keep_monthly} onInput=${set('keep_monthly')} required /></${Field}>
    </div>
    <${FieldError} error=${save.error} />
    <${Busy} busy=${save.busy} label="حفظ" busyLabel="جارٍ الحفظ…" />
  </form>`;
}

export function BackupsPage() {
  const state = useLoad(() => api.get('/api/backups'));
  return html`<section class="page">
    <${PageTitle}>النسخ الاحتياطية</${PageTitle}>
    <${Async} state=${state}>${(data) => html`
      <${Summary} state=${data} onCreated=${state.reload} />
      <${BackupList} backups=${data.backups} onRestored=${state.reload} />
      <${SettingsCard} settings=${data.settings} onSaved=${state.reload} />
    `}</${Async}>
  </section>`;
}
