// Builds the dashboard into one folder: index.html, app.js (every module in one file, no code
// splitting: the server embeds exactly these names) and style.css, with app.js.gz and
// style.css.gz beside them, and the service worker sw.js.
// Usage: node build.mjs OUT_DIR

import { build } from 'esbuild';
import { mkdir, readFile, rename, writeFile } from 'node:fs/promises';
import { gzipSync, constants } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] || path.join(here, 'dist'));
await mkdir(out, { recursive: true });

// Each file is written beside its final name and renamed, so a failed build never leaves a
// half-written asset for the embedding step.
async function put(name, bytes) {
  const target = path.join(out, name);
  await writeFile(`${target}.tmp`, bytes);
  await rename(`${target}.tmp`, target);
}

const common = { bundle: true, minify: true, write: false, logLevel: 'warning', legalComments: 'none' };
const js = await build({
  ...common,
  entryPoints: [path.join(here, 'src/main.js')],
  format: 'iife',
  target: ['chrome100', 'firefox100', 'safari15', 'edge100'],
  charset: 'utf8',
});
// The script and the style also go compressed: the server sends these to every browser that
// takes gzip, which keeps the first load small (it compresses nothing while answering).
const packed = (bytes) => gzipSync(bytes, { level: constants.Z_BEST_COMPRESSION });
await put('app.js', js.outputFiles[0].contents);
await put('app.js.gz', packed(js.outputFiles[0].contents));

const css = await build({ ...common, entryPoints: [path.join(here, 'src/style.css')], charset: 'utf8' });
await put('style.css', css.outputFiles[0].contents);
await put('style.css.gz', packed(css.outputFiles[0].contents));

await put('index.html', await readFile(path.join(here, 'src/index.html')));

// The service worker is a script of its own, served from the root so that it covers the whole
// dashboard.
const worker = await build({ ...common, entryPoints: [path.join(here, 'src/sw.js')], format: 'iife', target: ['chrome100', 'firefox100', 'safari15'] });
await put('sw.js', worker.outputFiles[0].contents);
