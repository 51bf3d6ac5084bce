// Small bar charts drawn as SVG: a few hundred bytes of code instead of a chart library, and
// they print, scale and read right to left like the rest of the page. Each chart names itself
// for screen readers and can show its figures as a table.

import { useEffect, useRef, useState } from 'preact/hooks';
import { html, TableBox } from './ui.js';
import { formatNumber } from './format.js';

const HEIGHT = 260;

// The drawing is as wide as its box in pixels, so its text keeps its size on a phone.
function useWidth() {
  const ref = useRef(null);
  const [width, setWidth] = useState(640);
  useEffect(() => {
    const box = ref.current;
    if (!box || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(([entry]) => {
      const next = Math.round(entry.contentRect.width);
      if (next > 0) setWidth(Math.max(260, next));
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}
const PAD = { top: 24, bottom: 56, side: 36 };

function niceMax(value) {
  if (value <= 5) return 5;
  const power = 10 ** Math.floor(Math.log10(value));
  for (const step of [1, 2, 2.5, 5, 10]) {
    if (value <= step * power) return step * power;
  }
  return value;
}

// Columns, first item on the right (right to left). series: [{ key, label, kind }]; items:
// [{ label, [key]: number }].
export function ColumnChart({ title, items, series, id }) {
  const [ref, WIDTH] = useWidth();
  const max = niceMax(Math.max(1, ...items.flatMap((item) => series.map((s) => Number(item[s.key]) || 0))));
  const plotW = WIDTH - PAD.side * 2;
  const plotH = HEIGHT - PAD.top - PAD.bottom;
  const band = plotW / Math.max(1, items.length);
  const barW = Math.min(48, (band * 0.8) / series.length);
  const y = (v) => PAD.top + plotH - (v / max) * plotH;
  const ticks = [0, max / 2, max];
  // Labels that would touch each other are shown one in two.
  const labelEvery = band < 44 ? 2 : 1;
  const summary = `${title}: ${items.map((item) => `${item.label} ${series.map((s) => `${s.label} ${item[s.key]}`).join('، ')}`).join('؛ ')}`;
  return html`<figure class="chart" id=${id} ref=${ref}>
    <figcaption>${title}</figcaption>
    ${series.length > 1 && html`<ul class="legend">${series.map((s) => html`<li key=${s.key}><span class=${`swatch ${s.kind}`} aria-hidden="true"></span>${s.label}</li>`)}</ul>`}
    <svg viewBox=${`0 0 ${WIDTH} ${HEIGHT}`} role="img" aria-label=${summary} preserveAspectRatio="xMidYMid meet">
      ${ticks.map((t) => html`<g key=${t}>
        <line class="grid" x1=${PAD.side} x2=${WIDTH - PAD.side} y1=${y(t)} y2=${y(t)} />
        <text class="tick" x=${WIDTH - PAD.side + 6} y=${y(t) + 4} text-anchor="start" direction="ltr">${formatNumber(t)}</text>
      </g>`)}
      ${items.map((item, i) => {
        // Right to left: the first item sits at the right edge.
        const center = WIDTH - PAD.side - band * (i + 0.5);
        const groupW = barW * series.length;
        return html`<g key=${item.label}>
          ${series.map((s, k) => {
            const value = Number(item[s.key]) || 0;
            const x = center + groupW / 2 - barW * (k + 1);
            return html`<g key=${s.key}>
              <rect class=${`bar ${s.kind}`} x=${x} y=${y(value)} width=${Math.max(1, barW - 2)} height=${Math.max(0, PAD.top + plotH - y(value))}>
                <title>${item.label}: ${s.label} ${value}</title>
              </rect>
              ${band / series.length >= 22 && html`<text class="value" x=${x + barW / 2 - 1} y=${y(value) - 4} text-anchor="middle">${value}</text>`}
            </g>`;
          })}
          ${i % labelEvery === 0 && html`<text class="label" x=${center} y=${HEIGHT - PAD.bottom + 18} text-anchor="middle">${item.label}</text>`}
          ${item.sublabel && html`<text class="label sub" x=${center} y=${HEIGHT - PAD.bottom + 36} text-anchor="middle">${item.sublabel}</text>`}
        </g>`;
      })}
    </svg>
    <details class="chart-data">
      <summary>عرض الأرقام</summary>
      <${TableBox} label=${title}>
        <table>
          <thead><tr><th scope="col">البند</th>${series.map((s) => html`<th scope="col" key=${s.key}>${s.label}</th>`)}</tr></thead>
          <tbody>${items.map((item) => html`<tr key=${item.label}><th scope="row">${item.label}${item.sublabel ? ` ${item.sublabel}` : ''}</th>${series.map((s) => html`<td key=${s.key}>${item[s.key]}</td>`)}</tr>`)}</tbody>
        </table>
      </${TableBox}>
    </details>
  </figure>`;
}

// Horizontal bars, one line per item: long lists (every class) stay readable on a phone.
export function BarList({ title, items, valueKey = 'value', kind = 'primary', id }) {
  const [ref, WIDTH] = useWidth();
  const max = Math.max(1, ...items.map((item) => Number(item[valueKey]) || 0));
  const row = 26;
  const labelW = Math.min(120, WIDTH * 0.3);
  const height = items.length * row + 8;
  const barSpace = WIDTH - labelW - 60;
  return html`<figure class="chart" id=${id} ref=${ref}>
    <figcaption>${title}</figcaption>
    <svg viewBox=${`0 0 ${WIDTH} ${height}`} role="img" aria-label=${`${title}: ${items.map((i) => `${i.label} ${i[valueKey]}`).join('، ')}`}>
      ${items.map((item, i) => {
        const value = Number(item[valueKey]) || 0;
        const w = (value / max) * barSpace;
        const top = 4 + i * row;
        return html`<g key=${item.label}>
          <text class="label" x=${WIDTH - 4} y=${top + 17} text-anchor="start" direction="rtl">${item.label}</text>
          <rect class=${`bar ${kind}`} x=${WIDTH - labelW - w} y=${top + 3} width=${Math.max(1, w)} height=${row - 8}>
            <title>${item.label}: ${value}</title>
          </rect>
          <text class="value" x=${WIDTH - labelW - w - 6} y=${top + 17} text-anchor="end" direction="ltr">${value}</text>
        </g>`;
      })}
    </svg>
  </figure>`;
}
