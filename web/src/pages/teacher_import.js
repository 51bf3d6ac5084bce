// Merging the staff export of the ministry's platform into the teacher table: from a file the
// director picks, or from the export already saved beside the server.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, PageTitle, TableBox, Busy, FieldError, useAction, Status, toast, Ltr } from '../ui.js';

const ACTIONS = { inserted: ['done', 'أضيف'], updated: ['justified', 'حُدّث'], error: ['absent', 'خطأ'] };

export function TeacherImportPage() {
  const [file, setFile] = useState(null);
  const [result, setResult] = useState(null);
  const run = useAction(async (fromServer) => {
    setResult(null);
    let body = { from_file: true };
    if (!fromServer) {
      if (!file) throw new Error('اختر ملف الأساتذة (JSON) أولاً.');
      const text = await file.text();
      try {
        body = JSON.parse(text);
      } catch {
        throw new Error('الملف المختار ليس ملف JSON صالحاً.');
      }
    }
    const answer = await api.post('/api/teachers/import-json', body);
    setResult(answer);
    toast(answer.message || 'تم الاستيراد');
  });
  return html`<section class="page">
    <${PageTitle}>استيراد الأساتذة من الرقمنة</${PageTitle}>
    <div class="card">
      <p>اختر ملف الأساتذة المصدَّر من الأرضية الرقمية (<${Ltr}>teachers_data.json</${Ltr}>). يُضاف الأساتذة الجدد وتُحدَّث بيانات الموجودين.</p>
      <div class="field">
        <label for="import-file">ملف الأساتذة</label>
        <input id="import-file" type="file" accept=".json,application/json" onChange=${(e) => setFile(e.target.files[0] || null)} />
      </div>
      <${FieldError} error=${run.error} />
      <div class="form-end">
        <${Busy} type="button" kind="secondary" busy=${run.busy} label="استعمال الملف المحفوظ في الخادم" busyLabel="جارٍ الاستيراد…" onClick=${() => run.run(true)} />
        <${Busy} type="button" busy=${run.busy} label="استيراد الملف المختار" busyLabel="جارٍ الاستيراد…" onClick=${() => run.run(false)} />
      </div>
    </div>
    ${result && html`<div class="card" role="status">
      <h2>النتيجة</h2>
      <p>المجموع ${result.total} — أضيف ${result.inserted} — حُدّث ${result.updated} — أخطاء ${result.errors}</p>
      <${TableBox} label="تفاصيل الاستيراد"><table class="list">
        <thead><tr><th scope="col">الأستاذ</th><th scope="col">المادة</th><th scope="col">رمز الموظف</th><th scope="col">النتيجة</th></tr></thead>
        <tbody>${(result.details || []).map((d, i) => {
          const [kind, word] = ACTIONS[d.action] || ['neutral', d.action];
          return html`<tr key=${i}><td>${d.name}</td><td>${d.subject}</td><td><${Ltr}>${d.matricule}</${Ltr}></td>
            <td><${Status} kind=${kind}>${word}</${Status}>${d.error ? html` <span class="error-text">${d.error}</span>` : ''}</td></tr>`;
        })}</tbody>
      </table></${TableBox}>
    </div>`}
  </section>`;
}
