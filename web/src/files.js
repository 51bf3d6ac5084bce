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

// The types a stored file may be shown as, by their first bytes. A type that came with the file
// is never used: a page shown from this origin would run with the signed-in person's token.
const MAGIC = [
  ['application/pdf', [0x25, 0x50, 0x44, 0x46, 0x2d]],
  ['image/jpeg', [0xff, 0xd8, 0xff]],
  ['image/png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
  ['image/gif', [0x47, 0x49, 0x46, 0x38]],
];
export function typeOfBytes(bytes) {
  const starts = (magic, at = 0) => magic.every((b, i) => bytes[at + i] === b);
  for (const [type, magic] of MAGIC) if (starts(magic)) return type;
  if (starts([0x52, 0x49, 0x46, 0x46]) && starts([0x57, 0x45, 0x42, 0x50], 8)) return 'image/webp';
  return 'application/octet-stream';
}

// A Blob of base64 data, typed by what its bytes are.
export function base64Blob(data) {
  const bytes = atob(String(data || '').replace(/^data:[^,]*,/, ''));
  const array = new Uint8Array(bytes.length);
  for (let i = 0; i < bytes.length; i += 1) array[i] = bytes.charCodeAt(i);
  return new Blob([array], { type: typeOfBytes(array) });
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

const isImage = (type) => /^image\/(jpeg|png|gif|webp)$/.test(type || '');

// A file shown in a dialog: a picture inside it, a PDF document in a tab of its own (browsers
// refuse their PDF viewer inside a sandboxed frame), anything else to save. What is shown follows
// the Blob's type alone, which base64Blob takes from the bytes, never the file's name: a Blob
// typed as a picture or a PDF is never read as a page of this origin.
export function FileViewer({ file, title, onClose }) {
  const url = useMemo(() => URL.createObjectURL(file.blob), [file.blob]);
  useEffect(() => () => URL.revokeObjectURL(url), [url]);
  const type = file.blob.type;
  return html`<${Dialog} title=${title || file.name} onClose=${onClose} wide>
    <div class="file-view">
      ${isImage(type) ? html`<img src=${url} alt=${file.name} />`
        : type === 'application/pdf' ? html`<p>مستند PDF يُفتح في نافذة جديدة من المتصفح.</p>
          <a class="button primary" href=${url} target="_blank">فتح المستند</a>`
        : html`<p class="muted">لا يمكن عرض هذا النوع من الملفات هنا؛ احفظه على الجهاز ثم افتحه.</p>`}
      <p><a class="button secondary" href=${url} download=${file.name}>حفظ الملف (<bdi>${file.name}</bdi>، ${sizeText(file.blob.size)})</a></p>
    </div>
  </${Dialog}>`;
}
