// "تصدير Excel": the list's own route, asked for its spreadsheet, so the file holds exactly what
// the page lists for this person; saved under the name the server gives it.

import * as api from './api.js';
import { saveBlob } from './files.js';
import { html, useAction, FieldError } from './ui.js';

export function ExportButton({ path, query = {}, title, disabled, label = 'تصدير Excel' }) {
  const exporting = useAction(async () => {
    const file = await api.getFile(path, { ...query, format: 'xlsx', ...(title ? { title } : {}) });
    saveBlob(file.blob, file.name || 'varenda.xlsx');
  });
  return html`<button type="button" class="secondary export" disabled=${disabled || exporting.busy}
      aria-busy=${exporting.busy ? 'true' : 'false'} onClick=${() => exporting.run()}>${exporting.busy ? 'جارٍ التصدير…' : label}</button>
    <${FieldError} error=${exporting.error} />`;
}
