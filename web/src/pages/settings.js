// The director's settings: where the school database is, the two office passwords, what the
// print pages and the top bar show, and the tunnel that lets staff reach the server from outside
// the school.

import { useEffect, useState } from 'preact/hooks';
import qrcode from 'qrcode-generator';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Busy, FieldError, useAction, toast, Status, Ltr, Field } from '../ui.js';

const PRINT_FLAGS = [
  ['show_director', 'توقيع المدير'],
  ['show_studies', 'توقيع مدير الدراسات'],
  ['show_advisor', 'توقيع مستشار التوجيه'],
  ['show_supervisor', 'توقيع المشرف التربوي'],
  ['use_print_date', 'كتابة تاريخ الطباعة المحدد أدناه بدل تاريخ اليوم'],
];
const TOPBAR_FLAGS = [
  ['topbar_show_registration', 'عدد المسجلين'],
  ['topbar_show_transfers', 'التحويلات'],
  ['topbar_show_supervisor', 'المشرف التربوي'],
  ['topbar_show_teacher', 'الأستاذ'],
  ['topbar_show_date', 'التاريخ'],
];

function FolderCard({ settings, onSaved }) {
  const [folder, setFolder] = useState(settings.db_dir);
  const save = useAction(async () => {
    const answer = await api.post('/api/config', { db_dir: folder.trim() });
    onSaved(answer);
    toast('تم الاتصال بقاعدة البيانات في المسار الجديد وحُفظ');
  });
  const submit = (e) => { e.preventDefault(); save.run(); };
  const unchanged = folder.trim() === '' || folder.trim() === settings.db_dir;
  return html`<form class="card" onSubmit=${submit}>
    <h2>مجلد قاعدة بيانات المؤسسة</h2>
    <p class="muted">المجلد الذي فيه ملف قاعدة البيانات على جهاز الخادم. يُختبر الاتصال به قبل الحفظ.</p>
    <${Field} label="المجلد" id="set-dbdir">
      <input id="set-dbdir" dir="ltr" value=${folder} onInput=${(e) => setFolder(e.target.value)}
        aria-describedby="set-dbdir-error" autocomplete="off" spellcheck="false" />
    </${Field}>
    <${FieldError} error=${save.error} id="set-dbdir-error" />
    <${Busy} busy=${save.busy} disabled=${unchanged} label="اختبار المجلد وحفظه" busyLabel="جارٍ اختبار الاتصال…" />
  </form>`;
}

// Each password typed twice; an empty pair leaves that password as it is.
function PasswordsCard({ onSaved }) {
  const empty = { admin: '', admin2: '', user: '', user2: '' };
  const [form, setForm] = useState(empty);
  const [mismatch, setMismatch] = useState(null);
  const set = (key, value) => { setForm({ ...form, [key]: value }); setMismatch(null); };
  const save = useAction(async () => {
    const body = {};
    if (form.admin.trim()) body.admin_password = form.admin;
    if (form.user.trim()) body.user_password = form.user;
    const answer = await api.post('/api/config', body);
    setForm(empty);
    onSaved(answer);
    // The director's own session ended with the old password.
    if (body.admin_password) {
      api.signInAgain('تم تغيير كلمة مرور المدير. سجّل الدخول بكلمة المرور الجديدة.');
      return;
    }
    toast('تم تغيير كلمة مرور مكتب مستشار التوجيه');
  });
  const submit = (e) => {
    e.preventDefault();
    if (form.admin !== form.admin2) return setMismatch('كلمتا مرور المدير غير متطابقتين.');
    if (form.user !== form.user2) return setMismatch('كلمتا مرور مكتب مستشار التوجيه غير متطابقتين.');
    if (!form.admin.trim() && !form.user.trim()) return setMismatch('اكتب كلمة المرور الجديدة أولاً.');
    return save.run();
  };
  const input = (key, label) => html`<${Field} label=${label} id=${`set-${key}`}>
    <input id=${`set-${key}`} type="password" dir="ltr" autocomplete="new-password" value=${form[key]}
      onInput=${(e) => set(key, e.target.value)} aria-describedby="set-pw-error" />
  </${Field}>`;
  return html`<form class="card" onSubmit=${submit}>
    <h2>كلمات مرور المكتب</h2>
    <p class="muted">اترك الخانتين فارغتين لإبقاء كلمة المرور كما هي. بعد التغيير تنتهي الجلسات المفتوحة بكلمة المرور القديمة.</p>
    <div class="grid-form">
      ${input('admin', 'كلمة مرور المدير الجديدة')}
      ${input('admin2', 'أعد كتابة كلمة مرور المدير')}
      ${input('user', 'كلمة مرور مكتب المستشار الجديدة')}
      ${input('user2', 'أعد كتابة كلمة مرور مكتب المستشار')}
    </div>
    <${FieldError} error=${mismatch || save.error} id="set-pw-error" />
    <${Busy} busy=${save.busy} label="تغيير كلمات المرور" />
  </form>`;
}

function FlagsCard({ settings, onSaved }) {
  const pick = (s) => Object.fromEntries([...PRINT_FLAGS, ...TOPBAR_FLAGS].map(([key]) => [key, Boolean(s[key])]));
  const [flags, setFlags] = useState(pick(settings));
  const [printDate, setPrintDate] = useState(settings.print_date || '');
  const save = useAction(async () => {
    onSaved(await api.post('/api/config', { ...flags, print_date: printDate }));
    toast('تم حفظ خيارات الطباعة والشريط العلوي');
  });
  const box = ([key, label]) => html`<label class="check" key=${key}>
    <input type="checkbox" checked=${flags[key]} onChange=${(e) => setFlags({ ...flags, [key]: e.target.checked })} /> ${label}
  </label>`;
  return html`<form class="card" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
    <h2>المطبوعات والشريط العلوي</h2>
    <fieldset class="choices"><legend>ما يظهر في أسفل المطبوعات</legend>
      ${PRINT_FLAGS.map(box)}
    </fieldset>
    <${Field} label="تاريخ الطباعة" id="set-print-date" hint="يُكتب كما هو، مثل 15/12/2026">
      <input id="set-print-date" dir="ltr" value=${printDate} onInput=${(e) => setPrintDate(e.target.value)} />
    </${Field}>
    <fieldset class="choices"><legend>ما يظهر في الشريط العلوي</legend>
      ${TOPBAR_FLAGS.map(box)}
    </fieldset>
    <${FieldError} error=${save.error} />
    <${Busy} busy=${save.busy} label="حفظ الخيارات" />
  </form>`;
}

// The address drawn as a QR code in SVG, for a phone's camera.
export function QrCode({ text, label }) {
  const qr = qrcode(0, 'M');
  qr.addData(text);
  qr.make();
  const count = qr.getModuleCount();
  const cells = [];
  for (let row = 0; row < count; row += 1) {
    for (let col = 0; col < count; col += 1) {
      if (qr.isDark(row, col)) cells.push(`M${col + 4} ${row + 4}h1v1h-1z`);
    }
  }
  const size = count + 8;
  return html`<svg class="qr" role="img" aria-label=${label} viewBox=${`0 0 ${size} ${size}`} shape-rendering="crispEdges">
    <rect width=${size} height=${size} fill="#fff" />
    <path d=${cells.join('')} fill="#000" />
  </svg>`;
}

const TUNNEL_STATES = {
  connected: ['done', 'متصل'],
  starting: ['pending', 'جارٍ التشغيل…'],
  stopped: ['neutral', 'متوقف'],
  error: ['absent', 'خطأ'],
  timeout: ['absent', 'انتهت مهلة التشغيل'],
  disconnected: ['absent', 'انقطع الاتصال'],
};

function TunnelStatus({ tunnel }) {
  const [kind, text] = TUNNEL_STATES[tunnel.status] || ['neutral', tunnel.status];
  return html`<div class="tunnel-status" aria-live="polite">
    <p><${Status} kind=${kind}>${text}</${Status}></p>
    ${!tunnel.available && html`<p class="muted">برنامج النفق غير موجود بجانب الخادم.</p>`}
    ${tunnel.url && html`<div class="tunnel-address">
      <p>العنوان العام: <a href=${tunnel.url} target="_blank" rel="noopener noreferrer"><${Ltr}>${tunnel.url}</${Ltr}></a></p>
      <${QrCode} text=${tunnel.url} label=${`رمز QR للعنوان ${tunnel.url}`} />
    </div>`}
    ${tunnel.error && html`<p class="field-error" role="alert">${tunnel.error}</p>`}
  </div>`;
}

function TunnelCard({ initial }) {
  const [tunnel, setTunnel] = useState(initial);
  const [form, setForm] = useState({ mode: initial.mode === 'custom' ? 'custom' : 'quick', custom_domain: initial.custom_domain || '', custom_token: '', auto_start: Boolean(initial.auto_start) });
  const set = (key, value) => setForm({ ...form, [key]: value });
  const body = () => ({ ...form, auto_start: form.auto_start ? 'true' : 'false' });
  const [starting, setStarting] = useState(false);

  // While a start runs (it may wait many seconds for the tunnel), the status is read every two
  // seconds so the page shows how it goes.
  useEffect(() => {
    if (!starting) return undefined;
    const timer = setInterval(() => { api.get('/api/tunnel/status').then(setTunnel).catch(() => {}); }, 2000);
    return () => clearInterval(timer);
  }, [starting]);

  const save = useAction(async () => {
    const answer = await api.post('/api/tunnel/save', body());
    setTunnel({ ...tunnel, ...answer });
    set('custom_token', '');
    toast('تم حفظ إعدادات النفق');
  });
  const start = useAction(async () => {
    setStarting(true);
    setTunnel({ ...tunnel, status: 'starting', error: '' });
    try {
      const answer = await api.post('/api/tunnel/start', body());
      setTunnel(answer);
      set('custom_token', '');
      if (answer.success) toast('النفق يعمل');
    } finally {
      setStarting(false);
    }
  });
  const stop = useAction(async () => {
    setTunnel(await api.post('/api/tunnel/stop'));
  });
  const running = tunnel.status === 'connected' || tunnel.status === 'starting';
  return html`<form class="card" onSubmit=${(e) => { e.preventDefault(); start.run(); }}>
    <h2>الوصول من خارج المؤسسة (النفق)</h2>
    <p class="muted">يفتح النفق عنواناً عاماً يصل منه الأساتذة والمشرفون إلى الخادم من هواتفهم خارج شبكة المؤسسة.</p>
    <${TunnelStatus} tunnel=${tunnel} />
    <fieldset class="choices"><legend>نوع النفق</legend>
        <label class="check"><input type="radio" name="tunnel-mode" value="quick" checked=${form.mode === 'quick'} onChange=${() => set('mode', 'quick')} /> سريع (عنوان مؤقت يتغير عند كل تشغيل)</label>
        <label class="check"><input type="radio" name="tunnel-mode" value="custom" checked=${form.mode === 'custom'} onChange=${() => set('mode', 'custom')} /> مخصص (نطاق المؤسسة ورمزه)</label>
    </fieldset>
    ${form.mode === 'custom' && html`<div class="grid-form">
      <${Field} label="النطاق المخصص" id="tun-domain" hint="مثل school.example.dz">
        <input id="tun-domain" dir="ltr" value=${form.custom_domain} onInput=${(e) => set('custom_domain', e.target.value)} autocomplete="off" spellcheck="false" />
      </${Field}>
      <${Field} label="رمز النفق (Token)" id="tun-token" hint=${tunnel.custom_token ? `الرمز المحفوظ ينتهي بـ ${tunnel.custom_token.slice(-4)}؛ اتركه فارغاً لإبقائه` : 'لا يوجد رمز محفوظ'}>
        <input id="tun-token" type="password" dir="ltr" value=${form.custom_token} onInput=${(e) => set('custom_token', e.target.value)} autocomplete="off" />
      </${Field}>
    </div>`}
    <label class="check"><input type="checkbox" checked=${form.auto_start} onChange=${(e) => set('auto_start', e.target.checked)} /> تشغيل النفق تلقائياً عند تشغيل الخادم</label>
    <${FieldError} error=${save.error || start.error || stop.error} />
    <div class="actions">
      <${Busy} busy=${start.busy} label="تشغيل النفق" busyLabel="جارٍ تشغيل النفق…" />
      <${Busy} busy=${stop.busy} type="button" kind="secondary" disabled=${!running && !start.busy} label="إيقاف النفق" onClick=${() => stop.run()} />
      <${Busy} busy=${save.busy} type="button" kind="secondary" label="حفظ إعدادات النفق" onClick=${() => save.run()} />
    </div>
  </form>`;
}

export function SettingsPage() {
  const settings = useLoad(() => api.get('/api/config'));
  const tunnel = useLoad(() => api.get('/api/tunnel/status'));
  const [saved, setSaved] = useState(null);
  return html`<section class="settings">
    <${PageTitle}>الإعدادات</${PageTitle}>
    <${Async} state=${settings}>${(loaded) => {
      const current = { ...loaded, ...(saved || {}) };
      return html`
        <${FolderCard} settings=${current} onSaved=${setSaved} />
        <${PasswordsCard} onSaved=${setSaved} />
        <${FlagsCard} settings=${current} onSaved=${setSaved} />`;
    }}</${Async}>
    <${Async} state=${tunnel}>${(loaded) => html`<${TunnelCard} initial=${loaded} />`}</${Async}>
  </section>`;
}
