// The staff chat: the channels the person's role may use, a direct conversation with anyone on
// the staff, unread counts and who is online, attachments, and new messages as they come (the
// chat feed polls the unread summary, whose newest id moves with every message).

import { useEffect, useRef, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Empty, Busy, FieldError, useAction, ErrorBox, Loading } from '../ui.js';
import { formatDate } from '../format.js';
import { navigate } from '../router.js';
import { useLive, refresh } from '../live.js';
import { readFile, saveBlob, FileViewer, MEGABYTE, sizeText } from '../files.js';

export const MAX_TEXT = 2500;
const ACCEPT = '.jpg,.jpeg,.png,.gif,.webp,.pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.zip,.rar,.txt,.csv';
// Larger files would pass the server's limit for any request, and its own message about
// attachments (15 MB at most) would never be seen.
const LOCAL_LIMIT = 20 * MEGABYTE;

function Unread({ count }) {
  if (!count) return null;
  return html`<span class="unread" title=${`${count} غير مقروءة`}><span aria-hidden="true">${count}</span><span class="sr-only">(${count} غير مقروءة)</span></span>`;
}

function ConversationList({ contacts, current, onOpen }) {
  const [filter, setFilter] = useState('');
  const wanted = filter.trim();
  const people = contacts.contacts.filter((c) => !wanted || c.name.includes(wanted) || String(c.role_label).includes(wanted));
  const item = (c, channel) => html`<li key=${c.id}>
    <a href=${`#/chat?target=${encodeURIComponent(c.id)}`} aria-current=${current === c.id ? 'true' : undefined} data-target=${c.id}
      onClick=${(e) => { e.preventDefault(); onOpen(c.id); }}>
      ${channel ? html`<span class="chat-icon" aria-hidden="true">${c.icon}</span>`
        : html`<span class=${`presence ${c.online ? 'online' : ''}`} title=${c.last_seen}><span class="sr-only">${c.online ? 'متصل' : c.last_seen}</span></span>`}
      <span class="chat-who">
        <span class="chat-name">${c.name}</span>
        <small class="muted">${channel ? c.last_message || c.description : c.last_message || c.role_label}</small>
      </span>
      <span class="chat-side">${c.last_time && html`<small class="muted"><bdi>${c.last_time}</bdi></small>`}<${Unread} count=${c.unread_count} /></span>
    </a>
  </li>`;
  return html`<nav class="card chat-list" aria-label="المحادثات">
    <h2>القنوات</h2>
    <ul class="plain">${contacts.channels.map((c) => item(c, true))}</ul>
    <h2>الزملاء</h2>
    <input type="search" aria-label="البحث عن زميل" placeholder="البحث بالاسم أو الصفة" value=${filter} onInput=${(e) => setFilter(e.target.value)} />
    ${people.length ? html`<ul class="plain">${people.map((c) => item(c, false))}</ul>` : html`<p class="muted">لا أحد بهذا الاسم.</p>`}
  </nav>`;
}

function Attachment({ message }) {
  const [shown, setShown] = useState(null);
  const open = useAction(async () => {
    const file = await api.getFile('/api/chat/download', { id: message.id });
    const name = file.name || message.attachment_name;
    if (message.is_image) setShown({ blob: file.blob, name });
    else saveBlob(file.blob, name);
  });
  return html`<div class="attachment">
    <button type="button" class="secondary" disabled=${open.busy} onClick=${() => open.run()}>
      ${message.is_image ? 'عرض الصورة' : 'تحميل'} <bdi>${message.attachment_name}</bdi>
      <small>(<bdi>${message.attachment_size_str || sizeText(message.attachment_size)}</bdi>)</small>
    </button>
    <${FieldError} error=${open.error} />
    ${shown && html`<${FileViewer} file=${shown} onClose=${() => setShown(null)} />`}
  </div>`;
}

function Messages({ messages, channel }) {
  const box = useRef(null);
  // The newest message in view, inside the conversation's own scrolling box.
  useEffect(() => { if (box.current) box.current.scrollTop = box.current.scrollHeight; }, [messages.length]);
  if (!messages.length) return html`<${Empty} text="لا توجد رسائل بعد. اكتب أول رسالة." />`;
  let day = '';
  return html`<ol class="plain chat-messages" aria-label="الرسائل" ref=${box} tabindex="0">${messages.map((m) => {
    const newDay = m.date_display !== day;
    day = m.date_display;
    return html`${newDay && html`<li class="chat-day" key=${`d${m.date_display}`}>${formatDate(m.date_display)}</li>`}
      <li key=${m.id} class=${`bubble ${m.is_self ? 'self' : 'other'}`} data-id=${m.id}>
        ${(channel || !m.is_self) && !m.is_self && html`<p class="bubble-from">${m.sender_name}</p>`}
        ${m.message && html`<p class="bubble-text">${m.message}</p>`}
        ${m.has_attachment && html`<${Attachment} message=${m} />`}
        <p class="bubble-time"><bdi>${m.time_display}</bdi>${m.is_self && !channel && m.read_by.length > 1 ? ' ✓✓ قُرئت' : ''}</p>
      </li>`;
  })}</ol>`;
}

function Composer({ target, onSent }) {
  const [text, setText] = useState('');
  const [file, setFile] = useState(null);
  const [fileKey, setFileKey] = useState(0);
  const send = useAction(async () => {
    if (!text.trim() && !file) throw new Error('اكتب رسالة أو أرفق ملفاً.');
    const body = { target_id: target, message: text };
    if (file) {
      if (file.size > LOCAL_LIMIT) throw new Error(`الملف كبير جداً (${sizeText(file.size)}). الحد المسموح في المحادثة 15 ميغابايت.`);
      const read = await readFile(file);
      Object.assign(body, { file_name: read.name, file_data: read.data });
    }
    const answer = await api.post('/api/chat/send', body);
    setText('');
    setFile(null);
    setFileKey(fileKey + 1);
    onSent(answer.message);
  });
  return html`<form class="chat-composer" onSubmit=${(e) => { e.preventDefault(); send.run(); }}>
    <label class="sr-only" for="chat-text">نص الرسالة</label>
    <textarea id="chat-text" rows="2" maxLength=${MAX_TEXT} value=${text} placeholder="اكتب رسالتك…"
      aria-describedby=${send.error ? 'chat-error' : undefined}
      onInput=${(e) => setText(e.target.value)}
      onKeyDown=${(e) => { if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); send.run(); } }}></textarea>
    <div class="chat-composer-row">
      <label class="button secondary file-button">
        إرفاق ملف
        <input key=${fileKey} type="file" class="sr-only" accept=${ACCEPT} onChange=${(e) => { setFile(e.target.files[0] || null); send.setError(null); }} />
      </label>
      ${file && html`<span class="chip"><bdi>${file.name}</bdi> (${sizeText(file.size)})
        <button type="button" class="icon" aria-label="إزالة المرفق" onClick=${() => { setFile(null); setFileKey(fileKey + 1); }}>✕</button></span>`}
      <small class="muted">${text.length} / ${MAX_TEXT}</small>
      <${Busy} busy=${send.busy} label="إرسال" busyLabel="جارٍ الإرسال…" />
    </div>
    <${FieldError} error=${send.error} id="chat-error" />
  </form>`;
}

function Conversation({ target, contacts, onBack, onRead }) {
  const channel = contacts.channels.find((c) => c.id === target);
  const person = contacts.contacts.find((c) => c.id === target);
  const title = channel ? channel.name : person ? person.name : target;
  const [messages, setMessages] = useState(null);
  const [error, setError] = useState(null);
  const last = useRef(0);
  const busy = useRef(false);

  // Reads what came after the last message shown, and marks the conversation read.
  const fetchNew = async () => {
    if (busy.current) return;
    busy.current = true;
    try {
      const answer = await api.get('/api/chat/messages', { target_id: target, after_id: last.current, limit: 200 });
      const fresh = answer.messages || [];
      setError(null);
      if (fresh.length) {
        last.current = fresh[fresh.length - 1].id;
        setMessages((old) => [...(old || []), ...fresh.filter((m) => !(old || []).some((o) => o.id === m.id))]);
      } else {
        setMessages((old) => old || []);
      }
      if (fresh.some((m) => !m.is_read)) {
        await api.post('/api/chat/read', { target_id: target });
        onRead();
      }
    } catch (e) {
      setError(e);
    } finally {
      busy.current = false;
    }
  };
  useEffect(() => { fetchNew(); }, []);
  useLive('chat', () => fetchNew());

  return html`<section class="card chat-conversation" aria-labelledby="chat-title">
    <div class="chat-head">
      <button type="button" class="secondary chat-back" onClick=${onBack}>→ كل المحادثات</button>
      <div>
        <h2 id="chat-title">${channel && html`<span aria-hidden="true">${channel.icon} </span>`}${title}</h2>
        <small class="muted">${channel ? channel.description : person ? `${person.role_label} — ${person.last_seen}` : ''}</small>
      </div>
    </div>
    ${error && html`<${ErrorBox} error=${error} retry=${fetchNew} />`}
    ${messages === null ? html`<${Loading} />` : html`<${Messages} messages=${messages} channel=${!!channel} />`}
    <${Composer} target=${target} onSent=${(message) => {
      last.current = Math.max(last.current, message.id);
      setMessages((old) => [...(old || []), message]);
      refresh('chat');
    }} />
  </section>`;
}

export function ChatPage({ params }) {
  const contacts = useLoad(() => api.get('/api/chat/contacts'));
  useLive('chat', () => contacts.reload());
  const target = params.target || '';
  const open = (id) => navigate('chat', { target: id });
  const reread = () => { contacts.reload(); refresh('chat'); };
  return html`<section class="page chat-page">
    <${PageTitle}>المحادثة الفورية</${PageTitle}>
    <${Async} state=${contacts} loadingText="جارٍ تحميل المحادثات…">${(answer) => html`<div class=${`chat ${target ? 'has-target' : ''}`}>
      <${ConversationList} contacts=${answer} current=${target} onOpen=${open} />
      ${target ? html`<${Conversation} key=${target} target=${target} contacts=${answer} onBack=${() => navigate('chat', {})} onRead=${reread} />`
        : html`<div class="chat-placeholder"><${Empty} text="اختر قناة أو زميلاً لبدء المحادثة." /></div>`}
    </div>`}</${Async}>
  </section>`;
}
