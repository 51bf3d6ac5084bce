// What is not yet in the school database, why its last write failed, and the "write now"
// action that replays it.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Busy, FieldError, useAction, toast, Status, Stat } from '../ui.js';
import { formatDate } from '../format.js';

const KINDS = [
  ['students', 'تلاميذ', (r) => r.nameleve, (r) => r.dateabsance, (r) => r.classe],
  ['teachers', 'أساتذة', (r) => r.namprof, (r) => r.dateabsance, (r) => r.tmodule],
  ['supervisors', 'مشرفون', (r) => r.name_mochref, (r) => r.la_date, (r) => r.travail],
];

export function SyncPage() {
  const pending = useLoad(() => api.get('/api/absences/sync-pending'));
  const [result, setResult] = useState(null);
  const run = useAction(async () => {
    setResult(null);
    const answer = await api.post('/api/absences/sync-to-access', {});
    setResult(answer);
    toast(answer.total_synced ? `كُتب ${answer.total_synced} سجل في قاعدة المؤسسة` : 'لم يُكتب أي سجل', answer.failed ? 'warn' : 'done');
    pending.reload();
  });
  return html`<section class="page">
    <${PageTitle}>المزامنة مع قاعدة المؤسسة</${PageTitle}>
    <p>تُكتب الغيابات مباشرة في قاعدة بيانات المؤسسة. إن تعذّر ذلك (البرنامج مفتوح على الملف مثلاً) تبقى محفوظة هنا وتُكتب لاحقاً آلياً، أو الآن بالزر أدناه.</p>
    <div class="form-end start">
      <${Busy} type="button" busy=${run.busy} label="الكتابة الآن في قاعدة المؤسسة" busyLabel="جارٍ الكتابة…" onClick=${() => run.run()} />
    </div>
    <${FieldError} error=${run.error} />
    ${result && html`<div class=${`card result ${result.failed ? 'has-failures' : ''}`} role="status" data-testid="sync-result">
      <h2>نتيجة الكتابة</h2>
      ${result.busy && html`<p><${Status} kind="pending">كانت عملية كتابة أخرى جارية؛ أعد المحاولة بعد لحظات.</${Status}></p>`}
      <div class="stats small">
        <${Stat} label="تلاميذ كُتبوا" value=${result.synced_students} kind="done" />
        <${Stat} label="أساتذة كُتبوا" value=${result.synced_teachers} kind="done" />
        <${Stat} label="مشرفون كُتبوا" value=${result.synced_supervisors} kind="done" />
        <${Stat} label="تعذّرت كتابتها" value=${result.failed ?? 0} kind=${result.failed ? 'absent' : ''} />
        <${Stat} label="ما زالت في الانتظار" value=${result.still_pending ?? 0} kind=${result.still_pending ? 'pending' : ''} />
      </div>
      ${result.failed ? html`<p><${Status} kind="error">بعض السجلات لم تُكتب؛ أسبابها في الجدول أدناه.</${Status}></p>` : ''}
    </div>`}
    <${Async} state=${pending}>${(lists) => {
      const rows = KINDS.flatMap(([key, label, name, date, extra]) => (lists[key] || []).map((r) => ({ key: `${key}-${r.id}`, label, name: name(r), date: date(r), extra: extra(r), action: r.action_type, error: r.last_error })));
      if (!rows.length) return html`<${Empty} text="لا توجد غيابات في الانتظار: كل شيء مكتوب في قاعدة المؤسسة." />`;
      return html`<h2 class="section-title">في الانتظار (${rows.length})</h2>
        <${TableBox} label="الغيابات في الانتظار"><table class="list">
          <thead><tr><th scope="col">النوع</th><th scope="col">الاسم</th><th scope="col">التاريخ</th><th scope="col">القسم / المادة</th><th scope="col">العملية</th><th scope="col">سبب آخر فشل</th></tr></thead>
          <tbody>${rows.map((r) => html`<tr key=${r.key}>
            <td>${r.label}</td><td>${r.name}</td><td>${formatDate(r.date)}</td><td><bdi>${r.extra}</bdi></td>
            <td>${r.action === 'delete' ? 'حذف' : 'تسجيل'}</td>
            <td>${r.error ? html`<span class="error-text" dir="auto">${r.error}</span>` : html`<${Status} kind="pending">لم تُجرَّب بعد</${Status}>`}</td>
          </tr>`)}</tbody>
        </table></${TableBox}>`;
    }}</${Async}>
  </section>`;
}
