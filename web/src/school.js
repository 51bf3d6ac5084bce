// The school's identity (name, wilaya, school year), read once per session: the top bar and
// every printed page carry it.

import { createContext } from 'preact';
import { useContext, useEffect, useState } from 'preact/hooks';
import * as api from './api.js';
import { html } from './ui.js';

const SchoolContext = createContext(null);
let cached = null;

export function SchoolProvider({ children }) {
  const [school, setSchool] = useState(cached);
  useEffect(() => {
    if (cached) return;
    api.get('/api/school').then((answer) => { cached = answer; setSchool(answer); }, () => {});
  }, []);
  return html`<${SchoolContext.Provider} value=${school}>${children}</${SchoolContext.Provider}>`;
}

export function useSchool() {
  return useContext(SchoolContext);
}

// The heading of every printed page.
export function PrintHeading({ school, title }) {
  const s = school || {};
  return html`<header class="print-heading">
    <p>الجمهورية الجزائرية الديمقراطية الشعبية</p>
    <p>وزارة التربية الوطنية</p>
    <div class="print-heading-row">
      <div>
        <p>مديرية التربية لولاية ${s.wilaya || '……'}</p>
        <p>${s.name || ''}</p>
      </div>
      <div><p>السنة الدراسية: <bdi>${s.academic_year || ''}</bdi></p></div>
    </div>
    ${title && html`<h2 class="print-title">${title}</h2>`}
  </header>`;
}
