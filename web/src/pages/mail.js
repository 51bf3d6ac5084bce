// The internal mailbox: what came in and what went out, page by page; a message opened is marked
// read; a mail goes to one person or to a whole group (every teacher, every supervisor, the
// secretariat), with a priority and one attached file; each side deletes from its own view.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Empty, Busy, FieldError, useAction, toast, Tabs, Dialog } from '../ui.js';
import { formatDate } from '../format.js';
import { navigate } from '../router.js';
import { useLive, refresh } from '../live.js';
import { ROLE_LABELS } from '../roles.js';
import { readFile, saveBlob, FileViewer, MEGABYTE, sizeText } from '../files.js';

const PAGE_SIZE = 20;
const ACCEPT = '.pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.jpg,.jpeg,.png,.gif,.webp,.zip,.rar,.txt,.csv';
const LOCAL_LIMIT = 20 * MEGABYTE;
export const GROUPS = [
  { id: 'all_teachers', name: 'كل الأساتذة' },
  { id: 'all_supervisors', name: 'كل المشرفين التربويين' },
  { id: 'all_secretariat', name: 'كل موظفي الأمانة' },
];
const PRIORITIES = { normal: 'عادي', urgent: 'عاجل', critical: 'هام جداً' };
const PRIORITY_LOOK = { urgent: ['urgent', '⚡'], critical: ['absent', '⚠'] };
const isImage = (name) => /\.(jpe?g|png|gif|webp)$/i.test(name || '');
const when = (m) => `${formatDate(m.sent_date_display)} ${m.sent_time_display}`;

function Priority({ message }) {
  const look = PRIORITY_LOOK[message.priority];
  if (!look) return null;
  return html`<span class=${`status ${look[0]}`}><span aria-hidden="true">${look[1]}</span> ${PRIORITIES[message.priority]}</span>`;
}

// ---- writing ----

function Compose({ session, reply, onClose, onSent }) {
  // The people come from the chat's list of colleagues; the counsellor's office is not in it.
  const people = useLoad(() => api.get('/api/chat/contacts'));
  const [form, setForm] = useState({
    recipient: reply ? reply.sender_id : '', subject: reply ? `رد: ${reply.subject.replace(/^رد: /, '')}` : '',
    body: '', priority: 'normal',
  });
  const [file, setFile] = useState(null);
  const set = (change) => setForm({ ...form, ...change });
  const send = useAction(async (recipients) => {
    const to = recipients.find((r) => r.id === form.recipient);
    if (!to) throw new Error('اختر المرسل إليه.');
    if (!form.subject.trim()) throw new Error('اكتب موضوع الرسالة.');
    if (!form.body.trim()) throw new Error('اكتب نص الرسالة.');
    const body = { recipient_id: to.id, recipient_name: to.name, subject: form.subject, body: form.body, priority: form.priority };
    if (reply) body.parent_id = reply.id;
    if (file) {
      if (file.size > LOCAL_LIMIT) throw new Error(`الملف كبير جداً (${sizeText(file.size)}). الحد المسموح 15 ميغابايت.`);
      const read = await readFile(file);
      Object.assign(body, { file_name: read.name, file_data: read.data });
    }
    const answer = await api.post('/api/mailbox/send', body);
    toast(answer.is_group ? `أُرسلت الرسالة إلى ${answer.sent_count} شخصاً (${to.name})` : `أُرسلت الرسالة إلى ${to.name}`);
    onSent();
  });
  return html`<${Dialog} title=${reply ? 'الرد على رسالة' : 'رسالة جديدة'} onClose=${onClose} wide>
    <${Async} state=${people}>${(answer) => {
      const recipients = [
        ...GROUPS,
        ...(session.role !== 'user' ? [{ id: 'user', name: ROLE_LABELS.user, role_label: '' }] : []),
        ...answer.contacts,
      ];
      if (reply && !recipients.some((r) => r.id === reply.sender_id)) recipients.push({ id: reply.sender_id, name: reply.sender_name, role_label: '' });
      return html`<form class="grid-form" onSubmit=${(e) => { e.preventDefault(); send.run(recipients); }}>
        <div class="field wide"><label for="mail-to">إلى</label>
          <select id="mail-to" value=${form.recipient} onChange=${(e) => set({ recipient: e.target.value })}>
            <option value="">— اختر —</option>
            <optgroup label="مجموعات">${GROUPS.map((g) => html`<option value=${g.id} key=${g.id}>${g.name}</option>`)}</optgroup>
            <optgroup label="أشخاص">${recipients.filter((r) => !GROUPS.includes(r)).map((r) => html`<option value=${r.id} key=${r.id}>
              ${r.name}${r.role_label ? ` — ${r.role_label}` : ''}</option>`)}</optgroup>
          </select></div>
        <div class="field grow"><label for="mail-subject">الموضوع</label>
          <input id="mail-subject" value=${form.subject} onInput=${(e) => set({ subject: e.target.value })} /></div>
        <div class="field"><label for="mail-priority">الأهمية</label>
          <select id="mail-priority" value=${form.priority} onChange=${(e) => set({ priority: e.target.value })}>
            ${Object.entries(PRIORITIES).map(([value, label]) => html`<option value=${value} key=${value}>${label}</option>`)}
          </select></div>
        <div class="field wide"><label for="mail-body">نص الرسالة</label>
          <textarea id="mail-body" rows="7" value=${form.body} onInput=${(e) => set({ body: e.target.value })}></textarea></div>
        <div class="field wide"><label for="mail-file">مرفق (PDF، Word، Excel، صور، ZIP… حتى 15 ميغابايت)</label>
          <input id="mail-file" type="file" accept=${ACCEPT} onChange=${(e) => { setFile(e.target.files[0] || null); send.setError(null); }} />
          ${file && html`<small class="hint"><bdi>${file.name}</bdi> — ${sizeText(file.size)}</small>`}</div>
        <div class="form-end wide"><${FieldError} error=${send.error} id="mail-error" />
          <${Busy} busy=${send.busy} label="إرسال الرسالة" busyLabel="جارٍ الإرسال…" /></div>
      </form>`;
    }}</${Async}>
  </${Dialog}>`;
}

// ---- reading ----

function Reader({ message, box, onClose, onReply, onDeleted }) {
  const [shown, setShown] = useState(null);
  const download = useAction(async () => {
    const file = await api.getFile('/api/mailbox/download', { id: message.id });
    const name = file.name || message.attachment_name;
    if (isImage(name)) setShown({ blob: file.blob, name });
    else saveBlob(file.blob, name);
  });
  const remove = useAction(async () => {
    if (!window.confirm('حذف هذه الرسالة من بريدك؟')) return;
    const answer = await api.post('/api/mailbox/delete', { id: message.id, from_inbox: box === 'inbox' });
    if (!answer.success) throw new Error('لم تُحذف الرسالة: لعلها حُذفت من قبل.');
    toast('تم حذف الرسالة');
    onDeleted();
  });
  return html`<${Dialog} title=${message.subject} onClose=${onClose} wide>
    <dl class="mail-facts">
      <div><dt>من</dt><dd>${message.sender_name}</dd></div>
      <div><dt>إلى</dt><dd>${message.recipient_name || message.recipient_id}</dd></div>
      <div><dt>التاريخ</dt><dd><bdi>${when(message)}</bdi></dd></div>
      <div><dt>الأهمية</dt><dd>${message.priority_label}</dd></div>
      ${box === 'outbox' && html`<div><dt>القراءة</dt><dd>${message.read_display}</dd></div>`}
    </dl>
    <p class="mail-body">${message.body}</p>
    ${message.has_attachment && html`<p><button type="button" class="secondary" disabled=${download.busy} onClick=${() => download.run()}>
      ${isImage(message.attachment_name) ? 'عرض المرفق' : 'تحميل المرفق'} <bdi>${message.attachment_name}</bdi> (<bdi>${message.attachment_size_str || sizeText(message.attachment_size)}</bdi>)</button></p>`}
    <${FieldError} error=${download.error || remove.error} />
    <div class="form-end">
      ${box === 'inbox' && html`<button type="button" class="primary" onClick=${() => onReply(message)}>الرد</button>`}
      <${Busy} type="button" kind="danger" busy=${remove.busy} label="حذف من بريدي" onClick=${() => remove.run()} />
    </div>
    ${shown && html`<${FileViewer} file=${shown} onClose=${() => setShown(null)} />`}
  </${Dialog}>`;
}

function Box({ box, page, onOpen }) {
  const list = useLoad(() => api.get(`/api/mailbox/${box}`, { page, limit: PAGE_SIZE }), [box, page]);
  useLive('mail', () => { if (box === 'inbox') list.reload(); });
  const go = (p) => navigate('mail', { box, page: p > 1 ? p : '' }, { replace: true });
  return html`<${Async} state=${list}>${(answer) => {
    const pages = Math.max(1, Math.ceil(answer.total / PAGE_SIZE));
    if (!answer.messages.length) return html`<${Empty} text=${box === 'inbox' ? 'لا توجد رسائل واردة' : 'لم ترسل أي رسالة بعد'} />`;
    return html`
      <ul class="plain mail-list">${answer.messages.map((m) => {
        const unread = box === 'inbox' && !m.is_read;
        return html`<li key=${m.id} class=${unread ? 'unread-mail' : ''} data-id=${m.id}>
          <button type="button" class="mail-item" onClick=${() => onOpen(m, list.reload)}>
            <span class="mail-who">${box === 'inbox' ? m.sender_name : `إلى: ${m.recipient_name || m.recipient_id}`}</span>
            <span class="mail-subject">${unread && html`<span class="sr-only">غير مقروءة: </span>`}${m.subject}</span>
            <span class="mail-meta"><${Priority} message=${m} />${m.has_attachment && html`<span class="muted">مرفق</span>`}
              ${box === 'outbox' && html`<small class="muted">${m.is_read ? 'قُرئت' : 'لم تُقرأ بعد'}</small>`}
              <small class="muted"><bdi>${when(m)}</bdi></small></span>
          </button>
        </li>`;
      })}</ul>
      ${pages > 1 && html`<div class="pager">
        <button type="button" class="secondary" disabled=${page <= 1} onClick=${() => go(page - 1)}>→ الأحدث</button>
        <span>الصفحة ${page} من ${pages}</span>
        <button type="button" class="secondary" disabled=${page >= pages} onClick=${() => go(page + 1)}>الأقدم ←</button>
      </div>`}`;
  }}</${Async}>`;
}

export function MailPage({ params, session }) {
  const box = params.box === 'outbox' ? 'outbox' : 'inbox';
  const page = Math.max(1, Number(params.page) || 1);
  const unread = useLive('mail');
  const [reading, setReading] = useState(null);
  const [composing, setComposing] = useState(null);
  const [serial, setSerial] = useState(0);
  const again = () => setSerial(serial + 1);
  const open = async (message, reload) => {
    setReading(message);
    if (box === 'inbox' && !message.is_read) {
      try {
        await api.post('/api/mailbox/read', { id: message.id });
        refresh('mail');
        reload();
      } catch {
        // Still unread; the list says so.
      }
    }
  };
  const count = unread ? unread.unread_count : 0;
  return html`<section class="page">
    <${PageTitle} actions=${html`<button type="button" class="primary" onClick=${() => setComposing({})}>رسالة جديدة</button>`}>البريد الداخلي</${PageTitle}>
    <${Tabs} label="صناديق البريد" current=${box} onSelect=${(id) => navigate('mail', { box: id }, { replace: true })}
      tabs=${[{ id: 'inbox', title: count ? `الوارد (${count} غير مقروءة)` : 'الوارد' }, { id: 'outbox', title: 'الصادر' }]} />
    <div role="tabpanel" aria-labelledby=${`tab-${box}`} class="tab-panel">
      <${Box} key=${`${box}-${page}-${serial}`} box=${box} page=${page} onOpen=${open} />
    </div>
    ${reading && html`<${Reader} message=${reading} box=${box} onClose=${() => setReading(null)}
      onReply=${(m) => { setReading(null); setComposing({ reply: m }); }}
      onDeleted=${() => { setReading(null); again(); refresh('mail'); }} />`}
    ${composing && html`<${Compose} session=${session} reply=${composing.reply} onClose=${() => setComposing(null)}
      onSent=${() => { setComposing(null); if (box === 'outbox') again(); }} />`}
  </section>`;
}
