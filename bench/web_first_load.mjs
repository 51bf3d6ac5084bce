// First load of the dashboard's home page in Debian's chromium, on loopback: bytes transferred
// (goal: at most 300 KB; the server does not compress and sends app.js with no-cache headers)
// and time until the home page is usable, its statistics and charts drawn (goal: 1 s).
// Every run uses a fresh browser context, so nothing comes from the cache.
//
// Usage: VARENDA_SERVER=build/web/VarendaServer node bench/web_first_load.mjs [RUNS]
// (the default server is build/asan/VarendaServer, slower than a release build).

import { startServer, launchBrowser, api, OFFICE } from '../web/tests/harness.mjs';

const runs = Number(process.argv[2]) || 15;
const server = await startServer({ pinClock: false });
const browser = await launchBrowser();

async function measure(signedIn) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  if (signedIn) {
    const { data } = await api(server, 'POST', '/api/login', { body: { password: OFFICE.admin } });
    await context.addInitScript((session) => sessionStorage.setItem('varenda.session', session), JSON.stringify(data));
  }
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  let bytes = 0;
  let requests = 0;
  cdp.on('Network.loadingFinished', (event) => { bytes += event.encodedDataLength; requests += 1; });
  await page.goto(`${server.url}/`, { waitUntil: 'commit' });
  const ready = signedIn ? '#chart-classes svg rect.bar' : '#password';
  await page.waitForSelector(ready);
  const usableMs = await page.evaluate(() => performance.now());
  await page.waitForLoadState('networkidle');
  await context.close();
  return { bytes, requests, usableMs };
}

function summary(label, results) {
  const sorted = (key) => results.map((r) => r[key]).sort((a, b) => a - b);
  const median = (key) => sorted(key)[Math.floor(results.length / 2)];
  const max = (key) => sorted(key).at(-1);
  console.log(`${label}: ${(median('bytes') / 1024).toFixed(1)} KB in ${median('requests')} requests; ` +
    `usable after median ${median('usableMs').toFixed(0)} ms, max ${max('usableMs').toFixed(0)} ms (${results.length} runs)`);
}

try {
  await measure(true); // warms the server's own caches (school catalogue), not the browser's
  const home = [];
  const signIn = [];
  for (let i = 0; i < runs; i += 1) {
    home.push(await measure(true));
    signIn.push(await measure(false));
  }
  summary('home page, signed in', home);
  summary('sign-in page', signIn);
} finally {
  await browser.close();
  await server.stop();
}
