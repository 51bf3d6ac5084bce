// Files going up (read in the browser, sent as base64 in JSON) and coming down (a Blob fetched
// with the token, shown or saved through an object address that lives only in this tab).

import { useEffect, useMemo } from 'preact/hooks';
import { html, Dialog } from './ui.js';

export const MEGABYTE = 1024 * 1024;

export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${n} بايت`;
  if (n < MEGABYTE) return `${(n / 1024).toFixed(1)} ك.ب`;
  return `${(n / MEGABYTE).toFixed(2)} م.ب`;
}

// { name, type, size, data }: data is the base64 text of the file, without the data-URL prefix.
export function readFile(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = String(reader.result || '');
      resolve({ name: file.name, type: file.type || '', size: file.size, data: text.slice(text.indexOf(',') + 1) });
    };
    reader.onerror = () => reject(new Error(`تعذرت قراءة الملف ${file.name}`));
    reader.readAsDataURL(file);
  });
}

export function base64Blob(data, type) {
  const bytes = atob(String(data || '').replace(/^data:[^,]*,/, ''));
  const array = new Uint8Array(bytes.length);
  for (let i = 0; i < bytes.length; i += 1) array[i] = bytes.charCodeAt(i);
  return new Blob([array], { type: type || 'application/octet-stream' });
}

export function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name || 'ملف';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

const isImage = (type, name) => /^image\//.test(type || '') || /\.(jpe?g|png|gif|webp)$/i.test(name || '');
const isPdf = (type, name) => type === 'application/pdf' || /\.pdf$/i.test(name || '');

// A file shown in a dialog: pictures and PDF documents inside it, anything else to save.
export function FileViewer({ file, title, onClose }) {
  const url = useMemo(() => URL.createObjectURL(file.blob), [file.blob]);
  useEffect(() => () => URL.revokeObjectURL(url), [url]);
  const type = file.blob.type;
  return html`<${Dialog} title=${title || file.name} onClose=${onClose} wide>
    <div class="file-view">
      ${isImage(type, file.name) ? html`<img src=${url} alt=${file.name} />`
        : isPdf(type, file.name) ? html`<iframe src=${url} title=${file.name}></iframe>`
        : html`<p class="muted">لا يمكن عرض هذا النوع من الملفات هنا؛ احفظه على الجهاز ثم افتحه.</p>`}
      <p><a class="button secondary" href=${url} download=${file.name}>حفظ الملف (<bdi>${file.name}</bdi>، ${sizeText(file.blob.size)})</a></p>
    </div>
  </${Dialog}>`;
}
