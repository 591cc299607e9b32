// The page in headless Chromium, served on 127.0.0.1 and opened from disk
// with the network off: tapes chosen and dropped, the catalogue against
// listbasic, the sector picture against the image, the download against the
// native binary, an error tape, no console errors and no other host asked.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, writeFileSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { check, corpus, decodeImage, listbasic, root, runNative, summary } from './harness.mjs';

const pagePath = join(root, 'build-web', 'corvella.html');
const html = readFileSync(pagePath);
const server = createServer((request, response) => {
  if (request.url === '/' || request.url === '/corvella.html') {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(html);
  } else {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const chromium = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: mkdtempSync(join(tmpdir(), 'corvella-chromium-')),
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});

const tapes = Object.fromEntries(corpus().map((t) => [t.name, t.bytes]));
const folder = mkdtempSync(join(tmpdir(), 'corvella-tapes-'));
const onDisk = (name) => { const p = join(folder, name); writeFileSync(p, tapes[name]); return p; };

function watch(page, label) {
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('request', (r) => {
    const url = r.url();
    if (!(url.startsWith(origin) || url.startsWith('data:') || url.startsWith('blob:') ||
          url.startsWith('file:'))) {
      problems.push(`request to ${url}`);
    }
  });
  return () => check(`${label}: no console errors, no other host`, problems.length === 0, problems.join('; '));
}

async function choose(page, names) {
  const before = await page.evaluate(() => Number(document.body.dataset.converted || 0));
  const input = await page.$('#tapes');
  await input.uploadFile(...names.map(onDisk));
  await page.waitForFunction((n) => Number(document.body.dataset.converted || 0) >= n, {}, before + names.length);
}

async function drop(page, names) {
  const before = await page.evaluate(() => Number(document.body.dataset.converted || 0));
  const files = names.map((n) => ({ name: n, bytes: [...tapes[n]] }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
  await page.waitForFunction((n) => Number(document.body.dataset.converted || 0) >= n, {}, before + names.length);
}

// Everything the page shows for one tape, checked against the native run.
async function checkCard(page, name) {
  const expected = runNative(name, tapes[name]);
  const card = await page.evaluate(async (tape) => {
    const c = [...document.querySelectorAll('section.result')].find((s) => s.dataset.tape === tape);
    if (!c) return null;
    const link = c.querySelector('a.download');
    const bytes = link ? [...new Uint8Array(await (await fetch(link.href)).arrayBuffer())] : null;
    return {
      status: c.querySelector('.status').textContent,
      catalogue: c.querySelector('pre.catalogue')?.textContent ?? null,
      sectors: [...c.querySelectorAll('rect[data-sector]')].map((r) => [Number(r.dataset.sector),
        r.dataset.file ?? null, r.dataset.record === undefined ? null : Number(r.dataset.record)]),
      download: link ? link.getAttribute('download') : null,
      bytes,
    };
  }, name);
  check(`${name}: shown`, card !== null);
  if (card === null) return;
  if (expected.status === 0) check(`${name}: converted`, card.status === 'Converted.', card.status);
  else check(`${name}: error line and words`, card.status.startsWith(expected.line) && card.status.length > 10, card.status);
  check(`${name}: download offered where an image is left`, (card.bytes !== null) === (expected.image !== null));
  if (expected.image === null) return;
  check(`${name}: download name`, card.download === name.slice(0, -3) + 'mdr', card.download);
  check(`${name}: downloaded image is the native one`, Buffer.compare(Buffer.from(card.bytes), expected.image) === 0);
  const decoded = decodeImage(expected.image);
  const mismatched = card.sectors.filter(([n, f, r]) => {
    const s = decoded.sectors[n];
    return s === null ? f !== null || r !== null : s.file !== f || s.record !== r;
  });
  check(`${name}: 254 sectors in tape order`, card.sectors.length === 254 &&
    card.sectors.every(([n], i) => n === 254 - i));
  check(`${name}: every sector's file and record`, mismatched.length === 0, JSON.stringify(mismatched.slice(0, 3)));
  const info = decoded.files['00:Info   '];
  if (info) {
    const want = listbasic(info).join('\n');
    check(`${name}: catalogue as listbasic lists it`, card.catalogue === want, `${card.catalogue} against ${want}`);
  } else {
    check(`${name}: no catalogue without 00:Info`, card.catalogue === null);
  }
}

// Served on 127.0.0.1: one tape chosen, two dropped at once, an error tape.
const page = await browser.newPage();
const served = watch(page, 'served page');
await page.goto(origin, { waitUntil: 'load' });
await page.waitForFunction(() => document.body.dataset.ready === 'true');
await choose(page, ['hello.tap']);
await drop(page, ['program_and_code.tap', 'дом.tap']);
await choose(page, ['cut-short.tap']);
await choose(page, ['sixteen.tap']);
const sixteenMs = await page.evaluate(() => Number(document.body.dataset.lastConversionMs));
await choose(page, ['full.tap', 'game.Tap', 'every_block.tzx', 'keywords.tap']);
for (const name of ['hello.tap', 'program_and_code.tap', 'дом.tap', 'cut-short.tap', 'sixteen.tap',
  'full.tap', 'game.Tap', 'every_block.tzx', 'keywords.tap']) {
  await checkCard(page, name);
}
await page.setViewport({ width: 1000, height: 1400 });
await page.screenshot({ path: join(root, 'build-web', 'screenshot.png'), fullPage: true });
served();

// Saved as one file and opened from disk, the network off.
const offline = await browser.newPage();
const fromDisk = watch(offline, 'page from disk');
await offline.setOfflineMode(true);
await offline.goto(`file://${pagePath}`, { waitUntil: 'load' });
await offline.waitForFunction(() => document.body.dataset.ready === 'true');
await choose(offline, ['hello.tap']);
await checkCard(offline, 'hello.tap');
fromDisk();

await browser.close();
server.close();
const size = gzipSync(html, { level: 9 }).length;
console.log(`page: ${(statSync(pagePath).size / 1024).toFixed(1)} KiB, ${(size / 1024).toFixed(1)} KiB gzipped`);
console.log(`sixteen-file tape converted in the page in ${sixteenMs.toFixed(2)} ms`);
check('page at most 100 KiB gzipped', size <= 100 * 1024, `${size} bytes`);
process.exit(summary());
