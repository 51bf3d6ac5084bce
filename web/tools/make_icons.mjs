// Draws the home-screen icons (server/http/assets/icon-192.png and icon-512.png) from icon.svg
// with the Chromium the browser tests use. Run it again after changing the drawing:
//   node web/tools/make_icons.mjs
import { chromium } from 'playwright-core';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../server/http/assets');
const svg = await readFile(path.join(assets, 'icon.svg'), 'utf8');
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
for (const size of [192, 512]) {
  const page = await browser.newPage({ viewport: { width: size, height: size } });
  await page.setContent(`<html><body style="margin:0">${svg.replace('<svg ', `<svg width="${size}" height="${size}" `)}</body></html>`);
  await page.screenshot({ path: path.join(assets, `icon-${size}.png`), omitBackground: true });
  await page.close();
}
await browser.close();
