// What the polls mean to the person signed in: the counters beside the menu entries, and the
// announcements wherever they are in the dashboard (a teacher learns that a parent has arrived,
// the office that the teacher has read it, the secretariat that a certificate is asked, anyone
// that mail or a chat message has come).

import * as api from './api.js';
import { html, toast } from './ui.js';
import { useLive } from './live.js';

const BADGES = {
  // Parents in the building (or teachers called to an office) not yet seen off.
  summons: { count: (a) => a.arrived, label: (n) => `${n} أولياء حاضرون الآن` },
  attendance: { count: (a) => (a.counts ? a.counts.missing + a.counts.late : 0), label: (n) => `${n} حصص دون ورقة غياب` },
  certificates: { count: (a) => a.pending, label: (n) => `${n} طلبات شهادات في الانتظار` },
  chat: { count: (a) => a.total_unread, label: (n) => `${n} رسائل غير مقروءة` },
  mail: { count: (a) => a.unread_count, label: (n) => `${n} رسائل غير مقروءة` },
};

export function MenuBadge({ feed }) {
  const answer = useLive(feed);
  const count = answer ? Number(BADGES[feed].count(answer)) || 0 : 0;
  if (!count) return null;
  return html`<span class="menu-badge" data-feed=${feed}><span aria-hidden="true">${count}</span><span class="sr-only">(${BADGES[feed].label(count)})</span></span>`;
}

// The folded menu's button: one counter for all the entries that have one. The feeds of a role
// never change while signed in, so the hooks run in the same order every time.
export function MenuButtonBadge({ feeds }) {
  const total = feeds.map((feed) => {
    const answer = useLive(feed);
    return answer ? Number(BADGES[feed].count(answer)) || 0 : 0;
  }).reduce((a, b) => a + b, 0);
  if (!total) return null;
  // The number is part of the button's name, as it is part of what the button shows.
  return html`<span class="menu-badge">${total}</span>`;
}

export function summonsWho(item) {
  return item.summon_type === 'admin_call'
    ? `نداء إداري إلى ${item.office_name || item.parent_name || 'الإدارة'}`
    : `ولي التلميذ(ة) ${item.student_name} (${item.class_name})`;
}

async function announceArrivals(previous) {
  try {
    const answer = await api.get('/api/summons/notifications', { last_event: previous.last_event });
    for (const item of [...(answer.items || [])].reverse()) {
      toast(item.summon_type === 'admin_call'
        ? `نداء إداري: يُرجى التوجه إلى ${item.office_name || item.parent_name || 'الإدارة'}`
        : `حضر ${summonsWho(item)} إلى المؤسسة`, 'info');
    }
  } catch {
    // The summons page shows the arrivals anyway.
  }
}

function TeacherAlerts() {
  useLive('summons', (next, previous) => { if (next.new_arrivals > 0) announceArrivals(previous); });
  return null;
}

function OfficeAlerts() {
  useLive('summons', (next) => {
    for (const ack of next.new_acks || []) {
      toast(`اطّلع الأستاذ(ة) ${ack.teacher_name} على ${summonsWho(ack)}`, 'info');
    }
  });
  return null;
}

function CertificateAlerts() {
  useLive('certificates', (next, previous) => {
    // Polls name the highest id they have seen, and 0 means "nothing seen": while the table was
    // empty, every pending request is a new one.
    const fresh = previous.max_id > 0 ? next.new_count : next.pending;
    if (fresh > 0) toast(`طلبات شهادات مدرسية جديدة: ${fresh}`, 'info');
  });
  return null;
}

// New mail is announced wherever the person is; new chat messages only away from the chat page,
// which shows them itself.
function MessageAlerts() {
  useLive('mail', (next, previous) => {
    if (next.unread_count > previous.unread_count) toast('وصلتك رسالة جديدة في البريد الداخلي', 'info');
  });
  useLive('chat', (next, previous) => {
    if (next.total_unread > previous.total_unread && !location.hash.startsWith('#/chat')) toast('رسالة جديدة في المحادثة الفورية', 'info');
  });
  return null;
}

export function OfficeAlertsFor({ session }) {
  const role = session.role;
  const certificates = role === 'admin' || role === 'user'
    || (role === 'secretariat' && session.can_receive_cert_alerts !== false);
  return html`
    ${role === 'teacher' && html`<${TeacherAlerts} />`}
    ${['admin', 'user', 'supervisor'].includes(role) && html`<${OfficeAlerts} />`}
    ${certificates && html`<${CertificateAlerts} />`}
    <${MessageAlerts} />`;
}
