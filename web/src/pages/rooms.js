// Rooms of the school.

import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty } from '../ui.js';

const LABELS = { name_salle: 'القاعة', type_salle: 'النوع', capacite: 'السعة' };

export function RoomsPage() {
  const rooms = useLoad(() => api.get('/api/rooms'));
  return html`<section class="page">
    <${PageTitle}>القاعات</${PageTitle}>
    <${Async} state=${rooms}>${(list) => {
      if (!list.length) return html`<${Empty} text="لا توجد قاعات مسجلة" />`;
      // Schools keep different columns; show the known ones first, then the rest, ids last.
      const keys = Object.keys(list[0]);
      const columns = [...keys.filter((k) => LABELS[k]), ...keys.filter((k) => !LABELS[k] && !/^id/.test(k))];
      return html`<${TableBox} label="القاعات"><table class="list">
        <thead><tr>${columns.map((k) => html`<th scope="col" key=${k}>${LABELS[k] || k}</th>`)}</tr></thead>
        <tbody>${list.map((room, i) => html`<tr key=${i}>${columns.map((k) => html`<td key=${k}>${room[k]}</td>`)}</tr>`)}</tbody>
      </table></${TableBox}>`;
    }}</${Async}>
  </section>`;
}
