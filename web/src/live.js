// The office's counters, polled once for the whole tab however many parts of the page want them
// (the menu's badges, the page that lists the summons or the requests, the announcements).
// A feed polls while somebody listens and stops when nobody does.
//
// Summons are followed by event number: each answer carries last_event, and the next poll asks
// for what happened after it, so an arrival marked late on an old summons is never missed.
// Certificate requests are followed by their highest id.

import { useEffect, useRef, useState } from 'preact/hooks';
import * as api from './api.js';

export const POLL_MS = 5000;
// The first polls wait until the page has loaded what it shows: the browser opens only a few
// connections at once, and the counters can come a moment later.
const QUIET_START_MS = 1500;

const FEEDS = {
  // Unread chat messages (and the newest message anywhere, so an open conversation learns of a
  // new message it has already read); asking also keeps the person shown as online.
  chat: {
    path: '/api/chat/unread-summary',
    query: () => ({}),
    changed: (last, next) => !last || last.total_unread !== next.total_unread || last.latest_id !== next.latest_id,
  },
  mail: {
    path: '/api/mailbox/unread-count',
    query: () => ({}),
    changed: (last, next) => !last || last.unread_count !== next.unread_count,
    every: 15000,
  },
  summons: {
    path: '/api/summons/count',
    query: (last) => (last && Number.isFinite(last.last_event) ? { last_event: last.last_event } : {}),
    // Any event (created, arrived, acknowledged, closed) changes what the lists show.
    changed: (last, next) => !last || last.last_event !== next.last_event,
  },
  // Today's lessons without a class sheet; a sheet a minute late is soon enough to know.
  attendance: {
    path: '/api/attendance/completeness',
    query: () => ({ summary: '1' }),
    changed: (last, next) => !last || JSON.stringify(last.counts) !== JSON.stringify(next.counts),
    every: 60000,
  },
  certificates: {
    path: '/api/certificates/requests/count',
    query: (last) => ({ last_id: last ? last.max_id : 0 }),
    changed: (last, next) => !last || ['total', 'pending', 'completed', 'max_id'].some((k) => last[k] !== next[k]),
  },
};

const state = {};

function feedOf(kind) {
  if (!state[kind]) state[kind] = { last: null, owner: null, listeners: new Set(), timer: null, running: false };
  return state[kind];
}

async function poll(kind) {
  const feed = feedOf(kind);
  const session = api.getSession();
  if (!session || feed.running) return;
  // Another person signed in on this tab: their counters start afresh.
  if (feed.owner !== session.token) { feed.owner = session.token; feed.last = null; }
  feed.running = true;
  try {
    const previous = feed.last;
    const next = await api.get(FEEDS[kind].path, FEEDS[kind].query(previous));
    if (feed.owner !== session.token) return;
    feed.last = next;
    const changed = FEEDS[kind].changed(previous, next);
    for (const listener of [...feed.listeners]) listener(next, previous, changed);
  } catch {
    // A failed poll changes nothing; the next one tries again (a refused token signs out).
  } finally {
    feed.running = false;
  }
}

function subscribe(kind, listener) {
  const feed = feedOf(kind);
  feed.listeners.add(listener);
  if (feed.last && feed.owner === api.getSession()?.token) listener(feed.last, null, false);
  if (!feed.timer) {
    feed.first = setTimeout(() => poll(kind), Math.max(0, QUIET_START_MS - performance.now()));
    feed.timer = setInterval(() => poll(kind), FEEDS[kind].every || POLL_MS);
  }
  return () => {
    feed.listeners.delete(listener);
    if (feed.listeners.size === 0) {
      clearTimeout(feed.first);
      clearInterval(feed.timer);
      feed.timer = null;
    }
  };
}

// Asks now rather than at the next tick, after a write of this tab.
export function refresh(kind) {
  poll(kind);
}

// The latest answer of a feed; onEvent(next, previous) runs when something changed after the
// first answer.
export function useLive(kind, onEvent) {
  const [answer, setAnswer] = useState(() => feedOf(kind).last);
  const handler = useRef(onEvent);
  handler.current = onEvent;
  useEffect(() => subscribe(kind, (next, previous, changed) => {
    setAnswer(next);
    if (changed && previous && handler.current) handler.current(next, previous);
  }), [kind]);
  return answer;
}
