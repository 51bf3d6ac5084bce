// The sheets of this browser that wait for the server, on the attendance page: how many, which,
// why one was refused, and a way to send them now or to cancel one.

import { useEffect, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, Status } from '../ui.js';
import { longDate } from '../format.js';

export function useOnline() {
  const [online, setOnline] = useState(navigator.onLine !== false);
  useEffect(() => {
    const update = () => setOnline(navigator.onLine !== false);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return online;
}

export function useWaitingSheets() {
  const [sheets, setSheets] = useState([]);
  useEffect(() => {
    let live = true;
    const load = () => api.waitingSheets().then((list) => { if (live) setSheets(list); }, () => {});
    load();
    const stop = api.onSheetsChange(load);
    return () => { live = false; stop(); };
  }, []);
  return sheets;
}

const PERIOD_TITLES = { morning: 'الصباح', afternoon: 'المساء', full: 'اليوم كله' };

// What the page knows of the connection: no signal, and (on the school's plain http address)
// that the page cannot be opened again without the network.
export function ConnectionNotes({ online }) {
  return html`
    ${!online && html`<p class="warning offline-note" role="status">
      <span aria-hidden="true">⚡</span> لا اتصال بالخادم. سجّل الغيابات كالمعتاد: تُحفظ الأوراق في هذا الجهاز وتُرسل وحدها عند عودة الاتصال.
    </p>`}
    ${!window.isSecureContext && html`<p class="muted small">
      هذه الصفحة مفتوحة بعنوان غير مؤمَّن (http)، فلا يمكن فتحها من جديد دون شبكة: إن انقطع الاتصال فأبقِها مفتوحة.
      الأوراق المحفوظة دون اتصال تبقى في هذا الجهاز حتى تُرسل.
    </p>`}`;
}

export function WaitingSheets({ sheets, online }) {
  const [sending, setSending] = useState(false);
  if (!sheets.length) return null;
  const waiting = sheets.filter((s) => s.state === 'waiting').length;
  const sendNow = async () => {
    setSending(true);
    try { await api.sendWaitingSheets(); } finally { setSending(false); }
  };
  const cancel = (sheet) => {
    if (!window.confirm(`إلغاء ورقة ${sheet.label.classe} (${PERIOD_TITLES[sheet.body.period] || ''})؟ لن تُرسل غياباتها.`)) return;
    api.cancelSheet(sheet.id);
  };
  return html`<section class="card waiting-sheets" aria-labelledby="waiting-title">
    <h2 id="waiting-title">أوراق في انتظار الإرسال <span class="count" data-testid="waiting-count">${waiting}</span></h2>
    <ul class="waiting-list">
      ${sheets.map((sheet) => html`<li key=${sheet.id} class=${sheet.state}>
        <div class="waiting-what">
          <strong>${sheet.label.classe}</strong>${` — ${PERIOD_TITLES[sheet.body.period] || sheet.body.period}، ${longDate(sheet.body.date)} — ${sheet.label.absent} غائب `}
          ${sheet.state === 'waiting' ? html`<${Status} kind="pending">في الانتظار</${Status}>`
            : html`<${Status} kind="error">رفضها الخادم</${Status}><p class="error-text">${sheet.error}</p>`}
        </div>
        <button type="button" class="secondary small" onClick=${() => cancel(sheet)}>إلغاء</button>
      </li>`)}
    </ul>
    ${waiting > 0 && html`<div class="form-end">
      <span class="muted">تُرسل وحدها حين يجيب الخادم.</span>
      <button type="button" class="secondary" disabled=${sending || !online} onClick=${sendNow}>${sending ? 'جارٍ الإرسال…' : 'أرسل الآن'}</button>
    </div>`}
  </section>`;
}
