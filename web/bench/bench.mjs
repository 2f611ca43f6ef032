// The page's figures for bench/README.md: the site's size compressed, how soon the page is ready
// (module compiled, from a local server, a fresh browser context each time), and one
// conversion of a decoded 12-megapixel picture in the worker for every dither, to set beside
// build/release/web/web_bench (the same steps natively). The worker can only tell wall time,
// which a busy machine inflates; the same module's CPU time under Node's V8 (the browser's
// engine, an older version) is measured too, to set beside web_bench's CPU time.
//
//   node web/bench/bench.mjs [SITE]        (SITE defaults to build/web; make web first)
import {readdirSync, readFileSync, mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {deflateSync, gzipSync, brotliCompressSync} from 'node:zlib';

import {chromium} from 'playwright-core';

import {createRequire} from 'node:module';

import {startServer} from '../serve.mjs';

const SITE = process.argv[2] || 'build/web';
const ARGS = [
  '--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The site's files, as they are and compressed as a server would send them.
let raw = 0;
let gzip = 0;
let brotli = 0;
for (const name of readdirSync(SITE).sort()) {
  const bytes = readFileSync(join(SITE, name));
  const g = gzipSync(bytes, {level: 9}).length;
  const b = brotliCompressSync(bytes).length;
  console.log(`${name.padEnd(16)} ${String(bytes.length).padStart(8)} B  gzip ${g} B  brotli ${b} B`);
  raw += bytes.length;
  gzip += g;
  brotli += b;
}
console.log(`site ${raw} B, gzip -9 ${gzip} B, brotli ${brotli} B`);

// bench/web_bench.cpp's picture, as a PNG: 4000 x 3000, a colour ramp and a blue checker.
function photoPng(width, height) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0, i = 0; y < height; y++) {
    raw[i++] = 0;
    for (let x = 0; x < width; x++) {
      raw[i++] = Math.floor((255 * x + Math.floor((width - 1) / 2)) / (width - 1));
      raw[i++] = Math.floor((255 * y + Math.floor((height - 1) / 2)) / (height - 1));
      raw[i++] = ((x >> 4) + (y >> 4)) % 2 ? 200 : 40;
      raw[i++] = 255;
    }
  }
  const table = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(type, 4, 'latin1');
    body.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw, {level: 1})), chunk('IEND', Buffer.alloc(0))]);
}

// The module under Node: web_bench's steps, timed in CPU time.
{
  const create = createRequire(import.meta.url)(join(process.cwd(), SITE, 'quellmoor.js'));
  // Node's fetch() takes no file path: the module gets its bytes.
  const M = await create({wasmBinary: readFileSync(join(SITE, 'quellmoor.wasm'))});
  const width = 4000;
  const height = 3000;
  const rgba = M._qm_alloc(width * height * 4);
  for (let y = 0, i = rgba; y < height; y++) {
    for (let x = 0; x < width; x++) {
      M.HEAPU8[i++] = Math.floor((255 * x + Math.floor((width - 1) / 2)) / (width - 1));
      M.HEAPU8[i++] = Math.floor((255 * y + Math.floor((height - 1) / 2)) / (height - 1));
      M.HEAPU8[i++] = ((x >> 4) + (y >> 4)) % 2 ? 200 : 40;
      M.HEAPU8[i++] = 255;
    }
  }
  const cpu = (run, times) => {
    const all = [];
    for (let i = 0; i < times; i++) {
      const start = process.cpuUsage();
      run();
      const used = process.cpuUsage(start);
      all.push((used.user + used.system) / 1000);
    }
    return median(all).toFixed(1);
  };
  const open = cpu(() => M._qm_set_rgba(rgba, width, height), 5);
  console.log(`module under Node ${process.version}, CPU time: open decoded 12 MP median ${open} ms`);
  // web_bench's BM_Convert (the framing reused) and BM_ConvertFramed (fill's gravity changed).
  for (let dither = 0; dither < M._qm_count(0); dither++) {
    const medium = M._qm_default(9);
    const ms = cpu(() => M._qm_convert(dither, 0, 2, 0, 0, 0, 0, 10, 20, 1.2, 1, 0, 0, medium), 15);
    let gravity = 1;
    const framed = cpu(() => {
      gravity = 3 - gravity;
      M._qm_convert(dither, 0, 2, gravity, 0, 0, 0, 10, 20, 1.2, 1, 0, 0, medium);
    }, 15);
    console.log(`  convert, ${M.UTF8ToString(M._qm_name(0, dither)).padEnd(16)} median ${ms} ms, ` +
                `framed again ${framed} ms`);
  }
}

const {server, url} = await startServer(SITE);
const browser = await chromium.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                       args: ARGS});
try {
  const ready = [];
  for (let i = 0; i < 9; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-state=ready]');
    ready.push(Number(await page.getAttribute('body', 'data-ready-ms')));
    await context.close();
  }
  console.log(`page ready (module compiled), ms from navigation: median ${median(ready)}, ` +
              `all ${ready.join(' ')}`);

  const work = mkdtempSync(join(tmpdir(), 'quellmoor-bench-'));
  const photo = join(work, 'photo.png');
  writeFileSync(photo, photoPng(4000, 3000));
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-state=ready]');
  const opens = [];
  for (let i = 0; i < 3; i++) {
    await page.setInputFiles('#file', []);
    await page.setInputFiles('#file', photo);
    await page.waitForSelector('body[data-state=converted]');
    opens.push([await page.getAttribute('body', 'data-decode-ms'),
                await page.getAttribute('body', 'data-read-ms')].map(Number));
  }
  console.log(`12 MP PNG opened: browser decode median ${median(opens.map((o) => o[0]))} ms, ` +
              `module read (over white, reduced) median ${median(opens.map((o) => o[1]))} ms`);
  // web_bench's settings: fill, brightness 10, contrast 20, gamma 1.2, auto levels.
  await page.selectOption('#resize', 'fill');
  await page.fill('#brightness', '10');
  await page.fill('#contrast', '20');
  await page.fill('#gamma', '1.2');
  await page.check('#levels');
  const dithers = await page.$$eval('#dither option', (options) => options.map((o) => o.value));
  const times = Object.fromEntries(dithers.map((d) => [d, []]));
  const framed = Object.fromEntries(dithers.map((d) => [d, []]));
  const converted = async () => {
    await page.waitForSelector('body[data-state=converted]');
    return Number(await page.getAttribute('body', 'data-convert-ms'));
  };
  let turn = 0;
  for (let round = 0; round < 7; round++) {
    for (const dither of dithers) {
      await page.selectOption('#dither', dither);
      times[dither].push(await converted());
      await page.selectOption('#gravity', ++turn % 2 ? 'north' : 'south');
      framed[dither].push(await converted());
    }
  }
  for (const dither of dithers) {
    console.log(`convert in the worker, ${dither.padEnd(16)} median ${median(times[dither])} ms, ` +
                `framed again ${median(framed[dither])} ms`);
  }
  rmSync(work, {recursive: true, force: true});
} finally {
  await browser.close();
  server.close();
}
