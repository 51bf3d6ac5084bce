// Building blocks every page shares: the four states of a page (loading, empty, error with a
// retry, done), buttons that cannot be pressed twice, tables that scroll in their own box, and
// status words that never rely on colour alone.

import { h, Fragment } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import htm from 'htm';

export const html = htm.bind(h);
export { Fragment };

// ---- loading data ----

// ---- the loaded marker ----

// <main> carries data-loaded, the hash of the page it shows, once none of the loads on the
// screen is under way: whoever waits for a page (the browser tests) waits for its data, not for
// the network to fall quiet, which a hash navigation never makes it do. The mark goes at once
// when a load starts, and comes back only after the renders of that moment, so that a part
// that starts its own load once its parent's data is there keeps the page unmarked.
let loadsUnderWay = 0;
let markPlanned = false;

function planMark() {
  if (markPlanned) return;
  markPlanned = true;
  setTimeout(() => {
    markPlanned = false;
    const main = document.getElementById('main');
    if (main && loadsUnderWay === 0) main.dataset.loaded = main.dataset.route || '';
  }, 0);
}

function countLoad(delta) {
  loadsUnderWay += delta;
  if (loadsUnderWay > 0) delete document.getElementById('main')?.dataset.loaded;
  planMark();
}

// The page shown changed: marked again once its loads (if any) are done.
export function markLoadedLater() {
  delete document.getElementById('main')?.dataset.loaded;
  planMark();
}

// Runs load() now and whenever deps change; reload() runs it again. A slower earlier answer
// never overwrites a later one.
export function useLoad(load, deps = []) {
  const [state, setState] = useState({ loading: true, error: null, data: undefined, deps: undefined });
  const serial = useRef(0);
  const run = useCallback(() => {
    const mine = ++serial.current;
    setState((s) => ({ ...s, loading: true, error: null }));
    Promise.resolve()
      .then(load)
      .then(
        (data) => { if (mine === serial.current) setState({ loading: false, error: null, data, deps }); },
        (error) => { if (mine === serial.current) setState({ loading: false, error, data: undefined, deps }); },
      );
  }, deps);
  useEffect(run, [run]);
  // An answer loaded for other parameters (another class, another day) is never shown or acted
  // on as this one's: until the new answer arrives there is none.
  const current = sameDeps(state.deps, deps);
  useLoadCounted(!current || state.loading);
  if (!current) return { loading: true, error: null, data: undefined, reload: run };
  return { loading: state.loading, error: state.error, data: state.data, reload: run };
}

// Counts the load from the render that shows it under way, so that it counts before the screen
// could look settled, until the render that shows its answer or the part goes away. The
// uncounting on removal is a layout effect: a part removed before the browser painted never runs
// its passive effects, so their cleanup would never come and the page would stay unmarked.
function useLoadCounted(underWay) {
  const counted = useRef(false);
  if (underWay !== counted.current) {
    counted.current = underWay;
    countLoad(underWay ? 1 : -1);
  }
  useLayoutEffect(() => () => {
    if (counted.current) {
      counted.current = false;
      countLoad(-1);
    }
  }, []);
}

function sameDeps(a, b) {
  return Array.isArray(a) && a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

// A write: run() sets busy while it lasts, keeps the server's error, and never starts twice.
export function useAction(action) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const running = useRef(false);
  const run = useCallback(async (...args) => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      return await action(...args);
    } catch (e) {
      setError(e);
      return undefined;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [action]);
  return { run, busy, error, setError };
}

// ---- the states of a page ----

export function Loading({ text = 'جارٍ التحميل…' }) {
  return html`<div class="state loading" role="status"><span class="spinner" aria-hidden="true"></span>${text}</div>`;
}

export function ErrorBox({ error, retry }) {
  if (!error) return null;
  const text = error.message || String(error);
  return html`<div class="state error" role="alert">
    <span class="status-icon" aria-hidden="true">⚠</span>
    <span class="error-text">${text}</span>
    ${retry && html`<button type="button" class="secondary" onClick=${retry}>إعادة المحاولة</button>`}
  </div>`;
}

export function Empty({ text }) {
  return html`<div class="state empty">${text}</div>`;
}

// Renders the loading or error state of a useLoad result, else children(data).
export function Async({ state, children, loadingText }) {
  if (state.error) return html`<${ErrorBox} error=${state.error} retry=${state.reload} />`;
  // No answer yet: also in the render between a change of what to load and the load itself.
  if (state.data === undefined) return html`<${Loading} text=${loadingText} />`;
  return children(state.data);
}

// The error of a form or a field, next to what caused it.
export function FieldError({ error, id }) {
  if (!error) return null;
  return html`<p class="field-error" id=${id} role="alert">${error.message || String(error)}</p>`;
}

// ---- the short confirmation that goes away by itself ----

const toastListeners = new Set();
let toastSerial = 0;
// kind: done (✓), info (a notification, ⚑) or warn (⚠); notifications stay longer.
export function toast(text, kind = 'done', ms = kind === 'info' ? 15000 : 5000) {
  toastSerial += 1;
  for (const listener of toastListeners) listener({ text, kind, ms, at: toastSerial });
}
const TOAST_ICONS = { done: '✓', info: '⚑', warn: '⚠' };

export function ToastArea() {
  const [items, setItems] = useState([]);
  useEffect(() => {
    const listener = (item) => {
      setItems((list) => [...list, item]);
      setTimeout(() => setItems((list) => list.filter((x) => x !== item)), item.ms);
    };
    toastListeners.add(listener);
    return () => toastListeners.delete(listener);
  }, []);
  return html`<div class="toasts" role="status" aria-live="polite">
    ${items.map((item) => html`<div class=${`toast ${item.kind}`} key=${item.at}>
      <span aria-hidden="true">${TOAST_ICONS[item.kind] || '⚠'}</span> ${item.text}</div>`)}
  </div>`;
}

// ---- controls ----

// The main button of a form: disabled and saying so while its request runs.
export function Busy({ busy, label, busyLabel = 'جارٍ التنفيذ…', kind = 'primary', type = 'submit', onClick, disabled, ...rest }) {
  return html`<button type=${type} class=${kind} disabled=${busy || disabled} aria-busy=${busy ? 'true' : 'false'}
    onClick=${onClick} ...${rest}>
    ${busy && html`<span class="spinner small" aria-hidden="true"></span>`}${busy ? busyLabel : label}
  </button>`;
}

// Tables scroll inside their own box; the box takes the keyboard so it can be scrolled too.
export function TableBox({ label, children }) {
  return html`<div class="table-box" role="region" aria-label=${label} tabindex="0">${children}</div>`;
}

// A status word with its colour and icon: absent, pending, written, justified, neutral.
const STATUS = {
  absent: '✗', pending: '⏳', done: '✓', justified: 'ℹ', neutral: '•', error: '⚠',
};
export function Status({ kind, children }) {
  return html`<span class=${`status ${kind}`}><span aria-hidden="true">${STATUS[kind] || ''}</span> ${children}</span>`;
}

// Latin fragments (codes, passwords) kept left to right inside Arabic lines.
export function Ltr({ children }) {
  return html`<bdi dir="ltr" class="ltr">${children}</bdi>`;
}

export function PageTitle({ children, actions }) {
  useEffect(() => {
    const title = Array.isArray(children) ? children.join('') : String(children);
    document.title = `${title} — Varenda`;
  }, [children]);
  return html`<div class="page-title"><h1 tabindex="-1" id="page-heading">${children}</h1>${actions && html`<div class="actions">${actions}</div>`}</div>`;
}

export function Field({ label, id, children, hint }) {
  return html`<div class="field">
    <label for=${id}>${label}</label>
    ${children}
    ${hint && html`<small class="hint">${hint}</small>`}
  </div>`;
}

// A modal dialog on the native element: focus stays inside, Escape closes it.
export function Dialog({ title, onClose, children, wide }) {
  const ref = useRef(null);
  useEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open) dialog.showModal();
    return () => { if (dialog && dialog.open) dialog.close(); };
  }, []);
  return html`<dialog ref=${ref} class=${wide ? 'wide' : ''} aria-labelledby="dialog-title"
      onCancel=${(e) => { e.preventDefault(); onClose(); }}>
    <div class="dialog-head">
      <h2 id="dialog-title">${title}</h2>
      <button type="button" class="icon" aria-label="إغلاق" onClick=${onClose}>✕</button>
    </div>
    <div class="dialog-body">${children}</div>
  </dialog>`;
}

export function Tabs({ tabs, current, onSelect, label }) {
  return html`<div class="tabs" role="tablist" aria-label=${label}>
    ${tabs.map((tab) => html`<button type="button" role="tab" key=${tab.id} id=${`tab-${tab.id}`}
        aria-selected=${tab.id === current ? 'true' : 'false'} class=${tab.id === current ? 'tab active' : 'tab'}
        onClick=${() => onSelect(tab.id)}>${tab.title}</button>`)}
  </div>`;
}

export function Stat({ label, value, kind }) {
  return html`<div class=${`stat ${kind || ''}`}><span class="stat-value">${value}</span><span class="stat-label">${label}</span></div>`;
}

// A day typed as the school writes it, dd/mm/yyyy (the browser's own date field follows the
// computer's language and may show mm/dd). onChange receives "yyyy-mm-dd".
export function DateField({ id, value, onChange }) {
  const shown = (iso) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || '');
    return m ? `${m[3]}/${m[2]}/${m[1]}` : '';
  };
  const [text, setText] = useState(shown(value));
  const [invalid, setInvalid] = useState(false);
  useEffect(() => { setText(shown(value)); setInvalid(false); }, [value]);
  const commit = () => {
    const m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(text.trim());
    const date = m && new Date(Number(m[3]), Number(m[2]) - 1, Number(m[1]));
    if (!m || !date || date.getDate() !== Number(m[1]) || date.getMonth() !== Number(m[2]) - 1) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    const iso = `${m[3]}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}`;
    if (iso !== value) onChange(iso);
  };
  return html`<input id=${id} type="text" inputMode="numeric" dir="ltr" placeholder="dd/mm/yyyy" class="date-field"
    value=${text} aria-invalid=${invalid ? 'true' : 'false'} title="اليوم/الشهر/السنة"
    onInput=${(e) => setText(e.target.value)} onBlur=${commit}
    onKeyDown=${(e) => { if (e.key === 'Enter') { e.preventDefault(); commit(); } }} />`;
}
