// The dashboard's entry: the sign-in page for visitors, and for a signed-in person the top bar,
// the menu of their role's pages and the page of the address.

import { render } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import * as api from './api.js';
import { html, ToastArea, markLoadedLater } from './ui.js';
import { useRoute, navigate, href, parseHash } from './router.js';
import { pagesFor, findPage } from './pages/registry.js';
import { LoginPage } from './pages/login.js';
import { SyncBadge } from './sync_badge.js';
import { ROLE_LABELS } from './roles.js';
import { SchoolProvider, useSchool } from './school.js';
import { MenuBadge, MenuButtonBadge, OfficeAlertsFor } from './office_alerts.js';

function useSession() {
  const [session, setSession] = useState(api.getSession());
  useEffect(() => api.onChange((kind) => { if (kind === 'session') setSession(api.getSession()); }), []);
  return session;
}

function Menu({ pages, current, open, onNavigate, onClose, session }) {
  return html`<nav id="menu" class=${open ? 'menu open' : 'menu'} aria-label="القائمة الرئيسية">
    <div class="menu-head">
      <span>${session.name || ROLE_LABELS[session.role]}${session.name ? html`<br /><small>${ROLE_LABELS[session.role]}</small>` : ''}</span>
      <button type="button" class="icon" aria-label="إغلاق القائمة" onClick=${onClose}>✕</button>
    </div>
    <ul>
      ${pages.map((page) => html`<li key=${page.path}>
        <a href=${href(page.path)} aria-current=${page.path === current ? 'page' : undefined}
           onClick=${onNavigate}>${page.title}${page.badge && html`<${MenuBadge} feed=${page.badge} />`}</a>
      </li>`)}
    </ul>
  </nav>`;
}

function TopBar({ session, menuOpen, onMenu }) {
  const school = useSchool();
  const role = ROLE_LABELS[session.role] || session.role;
  // On a phone the menu is folded: its counters ride on the button that opens it.
  const feeds = pagesFor(session.role).map((page) => page.badge).filter(Boolean);
  return html`<header class="topbar">
    <button type="button" class="icon menu-button" aria-controls="menu" aria-expanded=${menuOpen ? 'true' : 'false'}
      onClick=${onMenu}><span aria-hidden="true">☰</span><span class="sr-only">القائمة</span><${MenuButtonBadge} feeds=${feeds} /></button>
    <div class="school-name">${school ? school.name : 'Varenda'}</div>
    <div class="topbar-end">
      <${SyncBadge} />
      <div class="who">${session.name ? html`<span class="who-name">${session.name}</span><span class="who-role">${role}</span>` : html`<span class="who-name">${role}</span>`}</div>
      <button type="button" class="secondary signout" onClick=${signOut}>خروج</button>
    </div>
  </header>`;
}

// Signing out forgets this account's sheets still waiting in the browser: ask first.
async function signOut() {
  const waiting = (await api.waitingSheets().catch(() => [])).filter((s) => s.state === 'waiting').length;
  if (waiting && !window.confirm(`في هذا الجهاز ${waiting} من أوراق الغياب لم تُرسل بعد. إن خرجت حُذفت ولن تصل إلى الخادم. الخروج رغم ذلك؟`)) return;
  await api.logout();
  navigate('login', {}, { replace: true });
}

function NotAllowed() {
  return html`<div class="state empty" role="alert">
    <p>هذه الصفحة غير متاحة لحسابك.</p>
    <a class="button secondary" href="#/">العودة إلى الرئيسية</a>
  </div>`;
}

function Shell({ session, route }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const pages = pagesFor(session.role);
  const page = findPage(route.path);
  const allowed = page && page.roles.includes(session.role);
  const main = useRef(null);
  const first = useRef(true);
  // A new page takes the focus to its heading, so keyboard and screen-reader users start there
  // (not on the first page of the visit: the browser starts at the top anyway).
  useEffect(() => {
    setMenuOpen(false);
    if (first.current) { first.current = false; return; }
    const heading = main.current && main.current.querySelector('h1');
    if (heading) heading.focus({ preventScroll: true });
    window.scrollTo(0, 0);
  }, [route.path]);
  useEffect(markLoadedLater, [location.hash]);
  const View = allowed ? page.view : null;
  return html`<${SchoolProvider}>
    <a class="skip" href="#main" onClick=${(e) => { e.preventDefault(); main.current.focus(); }}>انتقل إلى المحتوى</a>
    <${TopBar} session=${session} menuOpen=${menuOpen} onMenu=${() => setMenuOpen(!menuOpen)} />
    <div class="layout">
      ${menuOpen && html`<div class="menu-backdrop" onClick=${() => setMenuOpen(false)}></div>`}
      <${Menu} pages=${pages} current=${route.path} open=${menuOpen} session=${session}
        onNavigate=${() => setMenuOpen(false)} onClose=${() => setMenuOpen(false)} />
      <main id="main" ref=${main} tabindex="-1" data-route=${location.hash}>
        ${View ? html`<${View} key=${route.path} params=${route.params} session=${session} />` : html`<${NotAllowed} />`}
      </main>
    </div>
    <${ToastArea} />
    <${OfficeAlertsFor} session=${session} />
  </${SchoolProvider}>`;
}

function App() {
  const session = useSession();
  const route = useRoute();
  useEffect(() => {
    if (!session && route.path !== 'login') {
      // A session that ended on a request has already noted its page and moved to sign-in;
      // this render's route is then out of date, and the sign-in page is no page to return to.
      if (route.path && parseHash().path !== 'login') sessionStorage.setItem('varenda.returnTo', location.hash);
      navigate('login', {}, { replace: true });
    }
    // The sign-in may already have moved on to the page to return to; this render's route is
    // then out of date, and only the address says where we are.
    if (session && route.path === 'login' && parseHash().path === 'login') navigate('', {}, { replace: true });
  }, [session, route.path]);
  if (!session || route.path === 'login') {
    return html`<${LoginPage} onDone=${() => {
      const back = api.takeReturnTo();
      if (back) { history.replaceState(null, '', back); window.dispatchEvent(new HashChangeEvent('hashchange')); }
      else navigate('', {}, { replace: true });
    }} />`;
  }
  return html`<${Shell} session=${session} route=${route} />`;
}

// Browsers allow a service worker only on a secure address (the tunnel, or this computer): there
// it lets the attendance page open with no network at all.
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('/sw.js').catch(() => {});
}
api.startSheetQueue();

const container = document.getElementById('app');
container.textContent = '';
render(html`<${App} />`, container);
