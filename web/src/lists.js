// Lists of students (and the like) shown on screen and printed from the same column
// definitions: a column is { label, value(row) }, and the value may be text or markup.

import { html, TableBox, Empty } from './ui.js';
import { PrintArea } from './print.js';
import { PrintHeading } from './school.js';

export function ListTable({ label, columns, rows, empty = 'لا توجد بيانات', rowKey }) {
  if (!rows.length) return html`<${Empty} text=${empty} />`;
  return html`<${TableBox} label=${label}><table class="list">
    <thead><tr><th scope="col">#</th>${columns.map((c) => html`<th scope="col" key=${c.label}>${c.label}</th>`)}</tr></thead>
    <tbody>${rows.map((row, i) => html`<tr key=${rowKey ? rowKey(row) : i}>
      <td>${i + 1}</td>${columns.map((c) => html`<td key=${c.label}>${c.value(row)}</td>`)}
    </tr>`)}</tbody>
  </table></${TableBox}>`;
}

// The printed form: the school's heading, the title, and a table whose header repeats on every
// page. Wide registers print across the page (landscape): the page rule is there only while such
// a list is on screen. The server's Content-Security-Policy allows this one inline style by its
// hash (server/http/static_assets.cpp): change both together.
const LANDSCAPE = '@page { size: A4 landscape; margin: 12mm; }';
export function PrintedList({ school, title, subtitle, columns, rows, landscape }) {
  return html`<${PrintArea}>${landscape && html`<style>${LANDSCAPE}</style>`}<article class="printed-list">
    <${PrintHeading} school=${school} title=${title} />
    ${subtitle && html`<p class="printed-subtitle">${subtitle}</p>`}
    <table class="print-table">
      <thead><tr><th scope="col">#</th>${columns.map((c) => html`<th scope="col" key=${c.label}>${c.label}</th>`)}</tr></thead>
      <tbody>${rows.map((row, i) => html`<tr key=${i}><td>${i + 1}</td>${columns.map((c) => html`<td key=${c.label}>${c.value(row)}</td>`)}</tr>`)}</tbody>
    </table>
    <p class="printed-count">المجموع: ${rows.length}</p>
  </article></${PrintArea}>`;
}
