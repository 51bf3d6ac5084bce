// The calendar of the school year's important dates (holidays, exams, councils…), for everyone
// to read and for the director to keep, or to take from the published calendar. The server
// keeps the document as written: { events: [{ id, date, end_date, title, kind }] }.

import { useEffect, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Empty, Busy, FieldError, useAction, toast, Status, DateField, Dialog } from '../ui.js';
import { formatDate, longDate, todayIso, parseIso, MONTHS } from '../format.js';

export const KINDS = {
  holiday: { text: 'عطلة', kind: 'done' },
  exam: { text: 'امتحان', kind: 'absent' },
  council: { text: 'مجلس أو اجتماع', kind: 'justified' },
  event: { text: 'مناسبة', kind: 'pending' },
  other: { text: 'أخرى', kind: 'neutral' },
};

const ISO = /^\d{4}-\d{2}-\d{2}$/;
const newId = () => `d${Date.now().toString(36)}${Math.floor(Math.random() * 1296).toString(36)}`;

// The events of a stored or fetched document; null when it is no calendar at all. Dates that are
// not days are dropped, kinds this page does not know read as "other".
export function readEvents(document) {
  let data = document;
  if (typeof data === 'string') {
    try { data = JSON.parse(data); } catch { return null; }
  }
  if (!data || typeof data !== 'object') return null;
  const list = Array.isArray(data) ? data : Array.isArray(data.events) ? data.events : Array.isArray(data.dates) ? data.dates : [];
  return list.filter((e) => e && typeof e === 'object' && ISO.test(String(e.date || '').slice(0, 10))).map((e, i) => ({
    ...e,
    id: String(e.id ?? `e${i + 1}`),
    date: String(e.date).slice(0, 10),
    end_date: ISO.test(String(e.end_date || '').slice(0, 10)) ? String(e.end_date).slice(0, 10) : '',
    title: String(e.title ?? e.name ?? e.label ?? ''),
    kind: KINDS[e.kind] ? e.kind : 'other',
  })).sort((a, b) => a.date.localeCompare(b.date));
}

function EventForm({ event, onClose, onDone }) {
  const [form, setForm] = useState({ date: todayIso(), end_date: '', title: '', kind: 'holiday', ...event });
  const [error, setError] = useState(null);
  const set = (change) => setForm({ ...form, ...change });
  const submit = (e) => {
    e.preventDefault();
    if (!form.title.trim()) return setError(new Error('اكتب عنوان الموعد.'));
    if (form.end_date && form.end_date < form.date) return setError(new Error('يوم النهاية قبل يوم البداية.'));
    onDone({ ...form, id: form.id || newId(), title: form.title.trim() });
    return undefined;
  };
  return html`<${Dialog} title=${event.id ? 'تعديل موعد' : 'موعد جديد'} onClose=${onClose}>
    <form onSubmit=${submit}>
      <div class="field"><label for="ev-title">العنوان</label><input id="ev-title" value=${form.title} onInput=${(e) => set({ title: e.target.value })} /></div>
      <div class="field"><label for="ev-kind">النوع</label>
        <select id="ev-kind" value=${form.kind} onChange=${(e) => set({ kind: e.target.value })}>
          ${Object.entries(KINDS).map(([value, k]) => html`<option value=${value} key=${value}>${k.text}</option>`)}
        </select></div>
      <div class="field"><label for="ev-date">اليوم (أو أول يوم)</label><${DateField} id="ev-date" value=${form.date} onChange=${(d) => set({ date: d })} /></div>
      <div class="field"><label for="ev-end">آخر يوم (للعطل والفترات)</label><${DateField} id="ev-end" value=${form.end_date} onChange=${(d) => set({ end_date: d })} /></div>
      <div class="form-end"><${FieldError} error=${error} /><button type="submit" class="primary">${event.id ? 'تعديل الموعد' : 'إضافة الموعد'}</button></div>
    </form>
  </${Dialog}>`;
}

function Calendar({ stored, isAdmin }) {
  const [events, setEvents] = useState(stored);
  const [saved, setSaved] = useState(stored);
  const [editing, setEditing] = useState(null);
  const dirty = JSON.stringify(events) !== JSON.stringify(saved);
  const today = todayIso();

  useEffect(() => {
    if (!dirty) return undefined;
    const warn = (e) => { e.preventDefault(); e.returnValue = ''; };
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [dirty]);

  const save = useAction(async () => {
    await api.post('/api/important-dates/save', { events: events.map(({ id, date, end_date: end, title, kind }) => ({ id, date, end_date: end, title, kind })) });
    setSaved(events);
    toast('تم حفظ رزنامة التواريخ المهمة');
  });
  const fetchPublished = useAction(async () => {
    const answer = await api.get('/api/important-dates/fetch-lumarel');
    const fetched = readEvents(answer) || [];
    if (JSON.stringify(fetched) === JSON.stringify(saved)) {
      toast('لا جديد: تعذر الوصول إلى الرزنامة المنشورة أو أنها مطابقة لما هو محفوظ.', 'warn');
      return;
    }
    setEvents(fetched);
    toast(`أُخذت ${fetched.length} مواعيد من الرزنامة المنشورة: راجعها ثم احفظها.`);
  });
  const put = (event) => {
    setEvents([...events.filter((e) => e.id !== event.id), event].sort((a, b) => a.date.localeCompare(b.date)));
    setEditing(null);
  };
  const remove = (event) => {
    if (window.confirm(`حذف «${event.title}»؟`)) setEvents(events.filter((e) => e.id !== event.id));
  };

  // Grouped by month, in the order of the school year.
  const months = [];
  for (const event of events) {
    const date = parseIso(event.date);
    const key = `${date.getFullYear()}-${date.getMonth()}`;
    let month = months.find((m) => m.key === key);
    if (!month) { month = { key, title: `${MONTHS[date.getMonth()]} ${date.getFullYear()}`, events: [] }; months.push(month); }
    month.events.push(event);
  }
  const next = events.find((e) => (e.end_date || e.date) >= today);

  return html`
    ${isAdmin && html`<div class="toolbar">
      <button type="button" class="primary" onClick=${() => setEditing({})}>موعد جديد</button>
      <${Busy} type="button" kind="secondary" busy=${fetchPublished.busy} label="أخذ الرزنامة المنشورة" busyLabel="جارٍ الجلب…"
        onClick=${() => fetchPublished.run()} />
    </div>`}
    <${FieldError} error=${fetchPublished.error} />
    ${next && html`<p class="notice">الموعد القادم: <strong>${next.title}</strong> — ${longDate(next.date)}${next.end_date ? ` إلى ${longDate(next.end_date)}` : ''}</p>`}
    ${events.length === 0 ? html`<${Empty} text="لا توجد تواريخ مهمة مسجلة" />` : months.map((month) => html`<section class="card stack" key=${month.key}>
      <h2>${month.title}</h2>
      <ul class="plain calendar-list">${month.events.map((e) => html`<li key=${e.id} class=${(e.end_date || e.date) < today ? 'past' : ''}>
        <span class="calendar-date">${formatDate(e.date)}${e.end_date && e.end_date !== e.date ? html` ← ${formatDate(e.end_date)}` : ''}</span>
        <span class="calendar-title">${e.title}</span>
        <${Status} kind=${KINDS[e.kind].kind}>${KINDS[e.kind].text}</${Status}>
        ${isAdmin && html`<span class="actions">
          <button type="button" class="secondary" onClick=${() => setEditing(e)} aria-label=${`تعديل ${e.title}`}>تعديل</button>
          <button type="button" class="danger" onClick=${() => remove(e)} aria-label=${`حذف ${e.title}`}>حذف</button>
        </span>`}
      </li>`)}</ul>
    </section>`)}
    ${isAdmin && html`<div class="form-end sticky">
      ${dirty ? html`<${Status} kind="pending">تغييرات غير محفوظة</${Status}>` : ''}
      <${FieldError} error=${save.error} />
      <${Busy} type="button" busy=${save.busy} disabled=${!dirty} label="حفظ الرزنامة" busyLabel="جارٍ الحفظ…" onClick=${() => save.run()} />
    </div>`}
    ${editing && html`<${EventForm} event=${editing} onClose=${() => setEditing(null)} onDone=${put} />`}`;
}

export function CalendarPage({ session }) {
  const data = useLoad(() => api.get('/api/important-dates'));
  return html`<section class="page">
    <${PageTitle}>رزنامة التواريخ المهمة</${PageTitle}>
    <${Async} state=${data}>${(document) => {
      const events = readEvents(document);
      if (!events) return html`<div class="state error" role="alert">الرزنامة المحفوظة في الخادم بصيغة لا تقرؤها هذه اللوحة.</div>`;
      return html`<${Calendar} stored=${events} isAdmin=${session.role === 'admin'} />`;
    }}</${Async}>
  </section>`;
}
