// The number of absences not yet in the school database, always in view. It asks again after
// every write and every half minute.

import { useEffect, useState } from 'preact/hooks';
import * as api from './api.js';
import { html } from './ui.js';
import { href } from './router.js';

export function SyncBadge() {
  const [count, setCount] = useState(null);
  useEffect(() => {
    let alive = true;
    const refresh = () => {
      api.get('/api/absences/sync-status').then(
        (answer) => { if (alive) setCount(Number(answer.total_pending) || 0); },
        () => { if (alive) setCount(null); },
      );
    };
    refresh();
    const timer = setInterval(refresh, 30000);
    const off = api.onChange((kind) => { if (kind !== 'session') refresh(); });
    return () => { alive = false; clearInterval(timer); off(); };
  }, []);
  const pending = count > 0;
  const label = count === null ? 'حالة المزامنة غير معروفة'
    : pending ? `${count} غيابات لم تُكتب بعد في قاعدة المؤسسة` : 'كل الغيابات مكتوبة في قاعدة المؤسسة';
  return html`<a class=${`sync-badge ${count === null ? 'neutral' : pending ? 'pending' : 'done'}`} href=${href('sync')}
      title=${label} data-count=${count ?? ''}>
    <span aria-hidden="true">${pending ? '⏳' : '✓'}</span>
    <span class="sync-count">${count ?? '؟'}</span>
    <span class="sync-word">${pending ? 'في الانتظار' : 'متزامن'}</span>
    <span class="sr-only">: ${label}</span>
  </a>`;
}
