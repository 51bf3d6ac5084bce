// Print views: the page keeps a hidden print area that only the printer sees (see the print
// rules in style.css); print(items) fills it, then opens the browser's print dialog.

import { useEffect, useState } from 'preact/hooks';
import { html } from './ui.js';

export function usePrint() {
  const [job, setJob] = useState(null);
  useEffect(() => {
    if (!job) return undefined;
    // The area is drawn by now; give the browser a frame to lay it out.
    const timer = setTimeout(() => window.print(), 50);
    return () => clearTimeout(timer);
  }, [job]);
  return { job, print: (items) => setJob({ items, at: Date.now() }) };
}

export function PrintArea({ children }) {
  return html`<div class="print-area" aria-hidden="true">${children}</div>`;
}
