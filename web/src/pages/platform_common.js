// What the platform import pages share: reading the files the office chose.

// An export's bytes as text: UTF-8 when they are valid UTF-8, else the Arabic code page that
// older platform exports and office computers write.
export function decodeExport(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes).replace(/^\uFEFF/, '');
  } catch {
    return new TextDecoder('windows-1256').decode(bytes);
  }
}

// A JSON export chosen by the office, parsed; a clear message when it is not JSON.
export async function readJsonFile(file, what) {
  if (!file) throw new Error(`اختر ${what} أولاً.`);
  const text = decodeExport(await file.arrayBuffer());
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(`الملف «${file.name}» ليس ملف JSON صالحاً.`);
  }
}

// How many records an export holds, for the busy text of a long import.
export function recordCount(json, keys) {
  if (Array.isArray(json)) return json.length;
  for (const key of keys) if (json && Array.isArray(json[key])) return json[key].length;
  return 0;
}
