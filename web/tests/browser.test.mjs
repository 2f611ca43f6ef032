// The page in a real browser: Debian's chromium, headless, driven by playwright-core. Serves the
// site on a loopback port, opens pictures as a person would, changes the controls, downloads
// every format and compares each file with quellmoor-convert's for the same options.
//
// Environment: QUELLMOOR_WEB_SITE (the site, build/web), QUELLMOOR_CONVERT (the converter),
// QUELLMOOR_TESTDATA_DIR (the shared photos; a photo's cases skip when it is absent),
// CHROMIUM (default /usr/bin/chromium).
import {spawnSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {deflateSync} from 'node:zlib';

import {chromium} from 'playwright-core';

import {startServer} from '../serve.mjs';

const SITE = process.env.QUELLMOOR_WEB_SITE;
const CONVERT = process.env.QUELLMOOR_CONVERT;
const TESTDATA = process.env.QUELLMOOR_TESTDATA_DIR || '';
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// Without the network, and nothing left behind: Chromium would otherwise keep calling home.
const BROWSER_ARGS = [
  '--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// ---- Fixtures, made here ----

// A 24-bit bottom-up BMP of width x height, pixel(x, y) -> [r, g, b].
function makeBmp(width, height, pixel) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const data = Buffer.alloc(54 + stride * height);
  data.write('BM', 0, 'latin1');
  data.writeUInt32LE(data.length, 2);
  data.writeUInt32LE(54, 10);
  data.writeUInt32LE(40, 14);
  data.writeInt32LE(width, 18);
  data.writeInt32LE(height, 22);
  data.writeUInt16LE(1, 26);
  data.writeUInt16LE(24, 28);
  data.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; y++) {
    const row = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      data[row + 3 * x] = b;
      data[row + 3 * x + 1] = g;
      data[row + 3 * x + 2] = r;
    }
  }
  return data;
}

const CRC_TABLE = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}
// An 8-bit RGBA PNG, pixel(x, y) -> [r, g, b, a].
function makePng(width, height, pixel) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), row + 1 + 4 * x);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Smooth colour with edges, so that every dither and framing has something to do.
const scene = (w, h) => (x, y) => [
  Math.round((255 * x) / (w - 1)),
  Math.round((255 * y) / (h - 1)),
  ((x >> 4) + (y >> 4)) % 2 ? 200 : 40,
];

// An APP1 Exif segment holding only an orientation tag (big-endian TIFF).
function exifOrientation(value) {
  const tiff = Buffer.from([
    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,  // header, IFD0 at 8
    0x00, 0x01,                                      // one entry
    0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,  // Orientation, SHORT, 1
    0x00, value, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,                          // no next IFD
  ]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const head = Buffer.from([0xff, 0xe1, 0, 0]);
  head.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([head, body]);
}

// ---- The converter ----

// Runs quellmoor-convert; returns {status, stderr}.
function convert(args) {
  const run = spawnSync(CONVERT, ['-q', ...args], {encoding: 'latin1'});
  return {status: run.status, stderr: run.stderr};
}

// ---- The page ----

let server;
let url;
let browser;
let work;

before(async () => {
  assert.ok(SITE && existsSync(join(SITE, 'index.html')), `no site in ${SITE}: run make web`);
  assert.ok(CONVERT && existsSync(CONVERT), `no converter at ${CONVERT}`);
  work = mkdtempSync(join(tmpdir(), 'quellmoor-web-'));
  ({server, url} = await startServer(SITE));
  browser = await chromium.launch({executablePath: CHROMIUM, args: BROWSER_ARGS});
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, {recursive: true, force: true});
});

async function openPage(viewport = {width: 1280, height: 800}) {
  const page = await browser.newPage({acceptDownloads: true, viewport});
  // A loaded machine (ctest runs other tests beside this one) can take seconds per conversion:
  // waits are for correctness, not speed, so they are long.
  page.setDefaultTimeout(120000);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  // Nothing may be fetched from anywhere but the site itself.
  page.on('request', (request) => {
    if (!request.url().startsWith(url) && !request.url().startsWith('blob:') &&
        !request.url().startsWith('data:'))
      problems.push('fetched ' + request.url());
  });
  await page.goto(url);
  await page.waitForSelector('body[data-state=ready]');
  page.problems = problems;
  return page;
}

async function settled(page) {
  await page.waitForSelector('body[data-state=converted], body[data-state=failed]');
}

async function choose(page, path) {
  await page.setInputFiles('#file', path);
  await page.waitForFunction(() => !['ready', 'opening', 'converting'].includes(
      document.body.dataset.state));
}

// Sets the page's controls as a person would, from converter options.
async function apply(page, options) {
  const select = {'-d': 'dither', '-s': 'scheme', '-r': 'resize', '--gravity': 'gravity',
                  '--pixel-aspect': 'pixel-aspect', '--grey': 'grey', '--palette': 'palette',
                  '--flicker': 'flicker'};
  const range = {'--brightness': 'brightness', '--contrast': 'contrast', '--gamma': 'gamma'};
  await page.click('#reset');
  await page.selectOption('#resize', 'none');  // the converter's default
  for (let i = 0; i < options.length; i++) {
    const [name, value] = [options[i], options[i + 1]];
    if (select[name]) await page.selectOption('#' + select[name], value);
    else if (range[name]) await page.fill('#' + range[name], value);
    else if (name === '--pad') await page.fill('#pad', value);
    else if (name === '--levels') await page.check('#levels');
    else continue;
    i++;
  }
  await settled(page);
}

async function download(page, format) {
  const [file] = await Promise.all([
    page.waitForEvent('download', {timeout: 120000}).catch(async (error) => {
      throw new Error(`no ${format} download: ${await page.textContent('#message')} (${error})`);
    }),
    page.click(`#formats button[data-format="${format}"]`),
  ]);
  return {name: file.suggestedFilename(), bytes: readFileSync(await file.path())};
}

// Every file the page offers, as data-format, the converter's options for it, and whether it
// holds the grey and the colour conversion.
const FORMATS = [
  ['prg', ['-f', 'prg'], '.prg', {grey: true, colour: true}],
  ['mci', ['-f', 'mci'], '.mci', {grey: true, colour: false}],
  ['drazlace', ['-f', 'drazlace'], '.drl', {grey: true, colour: true}],
  ['drazlace-packed', ['-f', 'drazlace', '--pack'], '.packed.drl', {grey: true, colour: true}],
  ['truepaint', ['-f', 'truepaint'], '.tp.mci', {grey: true, colour: true}],
  ['d64', ['-f', 'd64'], '.d64', {grey: true, colour: true}],
  ['koala', ['-f', 'koala'], '.kla', {grey: false, colour: true}],
  ['fli', ['-f', 'fli'], '.bml', {grey: false, colour: true}],
  ['ifli', ['-f', 'ifli'], '.gun', {grey: false, colour: true}],
];

// Option sets: the classic defaults, then each framing with other tone, dithers and schemes.
const OPTION_SETS = [
  [],
  ['-r', 'fit', '--pad', '#203040', '-d', 'jarvis', '-s', 'skin-tone', '--grey', 'luma',
   '--gamma', '1.4'],
  ['-r', 'fill', '--gravity', 'northeast', '--pixel-aspect', 'ntsc', '-d', 'interlace', '-s',
   'cold-blue', '--brightness', '10', '--contrast', '20', '--levels', 'auto'],
  ['-r', 'stretch', '-d', 'stucki', '--contrast', '-35', '-s', 'skin-tone'],
  // The picture's own colours, aimed at each palette.
  ['-s', 'colour', '-r', 'fill', '--gravity', 'south'],
  ['-s', 'colour', '--palette', 'pepto', '-d', 'none', '-r', 'fit', '--brightness', '15',
   '--levels', 'auto'],
  // And flickering less than by default.
  ['-s', 'colour', '--flicker', 'low', '-r', 'fill', '-d', 'jarvis'],
];

describe('the page makes the same files as quellmoor-convert', () => {
  const inputs = [
    ['a BMP', 'scene.bmp', () => makeBmp(403, 271, scene(403, 271))],
    // Twice the screen's cover and more: the whole is reduced before framing.
    // Opaque, transparent and every alpha between, each laid over white as libpng's pixels are.
    ['a large PNG with transparent parts', 'large.png', () => makePng(1500, 1000, (x, y) => {
      const [r, g, b] = scene(1500, 1000)(x, y);
      return [r, g, b, Math.min(255, (x + 3 * y) % 320)];
    })],
    ['a photo', 'coffee.png', () => {
      const photo = join(TESTDATA, 'photos', 'coffee.png');
      return existsSync(photo) ? readFileSync(photo) : null;
    }],
  ];
  for (const [what, name, make] of inputs) {
    test(what, async (t) => {
      const bytes = make();
      if (!bytes) {
        t.skip('no shared test data');
        return;
      }
      const input = join(work, name);
      writeFileSync(input, bytes);
      const stem = name.replace(/\.[^.]*$/, '');
      for (const options of OPTION_SETS) {
        // A page for each set: Chromium drops a download when a page starts more than about
        // ten within a few seconds, as a person never would.
        const page = await openPage();
        await choose(page, input);
        await apply(page, options);
        assert.equal(await page.getAttribute('body', 'data-state'), 'converted',
                     await page.textContent('#message'));
        const mode = options.includes('colour') ? 'colour' : 'grey';
        for (const [format, formatOptions, extension, holds] of FORMATS) {
          const button = `#formats button[data-format="${format}"]`;
          assert.equal(await page.isDisabled(button), !holds[mode], `${format} in ${mode}`);
          if (!holds[mode]) continue;
          const file = await download(page, format);
          assert.equal(file.name, stem + extension);
          const output = join(work, `expected${extension}`);
          const run = convert([...options, ...formatOptions, '-o', output, input]);
          assert.equal(run.status, 0, run.stderr);
          assert.ok(file.bytes.equals(readFileSync(output)),
                    `${name} ${format} ${options.join(' ')}: the page's file differs`);
        }
        assert.deepEqual(page.problems, []);
        await page.close();
      }
    });
  }
});

describe('a C64 picture moves as quellmoor-convert moves it', () => {
  // Made by the converter from a picture of our own: a Koala and a True Paint file.
  const sources = [
    ['a Koala picture', 'scene.kla', ['-s', 'colour', '-f', 'koala']],
    ['a True Paint picture', 'scene.tp.mci', ['-s', 'colour', '-f', 'truepaint']],
  ];
  for (const [what, name, made] of sources) {
    test(what, async () => {
      const picture = join(work, 'c64-source.bmp');
      writeFileSync(picture, makeBmp(320, 200, scene(320, 200)));
      const input = join(work, name);
      const run = convert([...made, '-o', input, picture]);
      assert.equal(run.status, 0, run.stderr);
      const page = await openPage();
      // Whatever was chosen before: a C64 picture is moved as it is, or converted again without
      // options, and the controls that would change that are disabled.
      await page.selectOption('#scheme', 'cold-blue');
      await page.selectOption('#dither', 'jarvis');
      await choose(page, input);
      assert.equal(await page.getAttribute('body', 'data-state'), 'converted',
                   await page.textContent('#message'));
      assert.match(await page.textContent('#message'),
                   name.endsWith('.kla') ? /Koala picture, 160 x 200/ : /True Paint picture/);
      assert.equal(await page.textContent('#command'), `quellmoor-convert ${name}`);
      const stem = name.replace(/\.[^.]*$/, '');
      for (const [format, formatOptions, extension] of FORMATS) {
        assert.equal(await page.isDisabled(`#formats button[data-format="${format}"]`), false);
        const file = await download(page, format);
        assert.equal(file.name, stem + extension);
        const output = join(work, `expected${extension}`);
        const moved = convert([...formatOptions, '-o', output, input]);
        assert.equal(moved.status, 0, moved.stderr);
        assert.ok(file.bytes.equals(readFileSync(output)),
                  `${name} ${format}: the page's file differs`);
      }
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

test('the page shows the converter command for its settings', async () => {
  const page = await openPage();
  const input = join(work, 'command.bmp');
  writeFileSync(input, makeBmp(40, 30, scene(40, 30)));
  await choose(page, input);
  await apply(page, OPTION_SETS[2]);
  assert.equal(await page.textContent('#command'),
               'quellmoor-convert -d interlace -s cold-blue -r fill --gravity northeast ' +
               '--pixel-aspect ntsc --brightness 10 --contrast 20 --levels auto command.bmp');
  await page.close();
});

// The controls that convert a picture; with a C64 picture each is disabled and says why.
const CONVERTING = ['resize', 'gravity', 'pixel-aspect', 'pad', 'grey', 'brightness', 'contrast',
                    'gamma', 'levels', 'dither', 'scheme', 'flicker', 'layout', 'reset'];

// Every control of the page: id -> {disabled, title}.
function controls(page) {
  return page.evaluate(() => Object.fromEntries(
      [...document.querySelectorAll('select, input:not([type=file]), button')].map((c) => [
        c.id || c.dataset.format, {disabled: c.disabled, title: c.title}])));
}

test('a C64 picture disables what does nothing, says why; the next photo frees it', async () => {
  const photo = join(work, 'free.bmp');
  writeFileSync(photo, makeBmp(64, 40, scene(64, 40)));
  const koala = join(work, 'free.kla');
  const made = convert(['-s', 'colour', '-f', 'koala', '-o', koala, photo]);
  assert.equal(made.status, 0, made.stderr);
  const page = await openPage();
  await choose(page, photo);
  await page.selectOption('#resize', 'fill');
  await settled(page);
  const before = await controls(page);
  await choose(page, koala);
  const shown = await controls(page);
  for (const id of CONVERTING) {
    assert.equal(shown[id].disabled, true, id);
    assert.match(shown[id].title, /A C64 picture is shown and saved as it is/, id);
  }
  assert.equal(shown.palette.disabled, false, 'the palette still chooses how it is shown');
  assert.equal(shown.mode.disabled, false);
  assert.equal(shown.zoom.disabled, false);
  assert.ok(await page.isVisible('#c64-note'));
  // Every control disabled, here or anywhere, says why.
  for (const [id, control] of Object.entries(shown))
    if (control.disabled) assert.notEqual(control.title, '', `${id} says why it is disabled`);
  // The photo again: every control as it was, with nothing of the C64 picture left.
  await choose(page, photo);
  assert.deepEqual(await controls(page), before);
  assert.equal(await page.isVisible('#c64-note'), false);
  assert.match(await page.textContent('#command'), /-r fill/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a disabled control says why', async () => {
  const input = join(work, 'why.bmp');
  writeFileSync(input, makeBmp(40, 30, scene(40, 30)));
  const page = await openPage();
  const empty = await controls(page);
  assert.match(empty.prg.title, /Choose a picture first/);
  await choose(page, input);
  for (const scheme of ['greyscale', 'colour']) {
    for (const resize of ['none', 'fit', 'fill', 'stretch']) {
      await page.selectOption('#scheme', scheme);
      await page.selectOption('#resize', resize);
      await settled(page);
      for (const mode of ['blend', 'frames']) {
        await page.selectOption('#mode', mode);
        for (const [id, control] of Object.entries(await controls(page)))
          if (control.disabled)
            assert.notEqual(control.title, '', `${id}: ${scheme} ${resize} ${mode}`);
      }
    }
  }
  const shown = await controls(page);  // colour, stretch
  assert.equal(shown.mci.disabled, true);
  assert.match(shown.mci.title, /no room for colours/);
  assert.equal(shown.koala.disabled, false);
  assert.match(shown.koala.title, /why\.kla/);
  await page.close();
});

test('a disk of several pictures offers each', async () => {
  const pictures = ['first', 'second'].map((stem, i) => {
    const path = join(work, `${stem}.bmp`);
    writeFileSync(path, makeBmp(80, 50, (x, y) => scene(80, 50)(i ? 79 - x : x, y)));
    return path;
  });
  const disk = join(work, 'two.d64');
  const made = convert(['-f', 'd64', '-o', disk, ...pictures]);
  assert.equal(made.status, 0, made.stderr);
  const page = await openPage();
  await choose(page, disk);
  assert.ok(await page.isVisible('#program-choice'));
  assert.deepEqual(await page.$$eval('#program option', (options) => options.map((o) => o.value)),
                   ['FIRST', 'SECOND']);
  assert.equal(await page.inputValue('#program'), 'FIRST');
  assert.equal(await page.textContent('#command'), 'quellmoor-convert two.d64:FIRST');
  await page.selectOption('#program', 'SECOND');
  await page.waitForFunction(() => /"SECOND"/.test(document.getElementById('message').textContent));
  await settled(page);
  assert.equal(await page.textContent('#command'), 'quellmoor-convert two.d64:SECOND');
  // The files and their names are the converter's for disk.d64:NAME.
  const file = await download(page, 'prg');
  assert.equal(file.name, 'two.SECOND.prg');
  const expected = join(work, 'second.prg');
  assert.equal(convert(['-o', expected, pictures[1]]).status, 0);
  assert.ok(file.bytes.equals(readFileSync(expected)), 'the second picture, moved as it is');
  for (const [format, extension] of [['prg', '.prg'], ['d64', '.d64'], ['mci', '.mci']]) {
    const file = await download(page, format);
    assert.equal(file.name, `two.SECOND${extension}`);
    const output = join(work, `picked${extension}`);
    const run = convert(['-f', format, '-o', output, `${disk}:SECOND`]);
    assert.equal(run.status, 0, run.stderr);
    assert.ok(file.bytes.equals(readFileSync(output)), `${format}: the converter's file`);
  }
  // A picture that is no disk offers no choice.
  await choose(page, pictures[0]);
  assert.equal(await page.isVisible('#program-choice'), false);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Frames alternate on the canvas; the flicker map shows the picture's mean beside the control.
test('the views: blend, frames in turn, and the flicker map', async () => {
  const input = join(work, 'views.bmp');
  writeFileSync(input, makeBmp(320, 200, scene(320, 200)));
  const page = await openPage();
  await choose(page, input);
  const hash = () => {
    const data = document.getElementById('preview').getContext('2d').getImageData(0, 0, 320, 200)
        .data;
    let h = 0;
    for (let i = 0; i < data.length; i++) h = (h * 31 + data[i]) >>> 0;
    return h;
  };
  const canvas = () => page.evaluate(`(${hash})()`);
  const blend = await canvas();
  await page.selectOption('#mode', 'frames');
  // What the canvas shows at each of twenty refreshes, with the frame it says it shows.
  const sample = () => page.evaluate(async (hashOf) => {
    const hash = eval(hashOf);
    const frames = {};
    for (let i = 0; i < 20; i++) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const frame = document.body.dataset.frame;
      (frames[frame] ||= new Set()).add(hash());
    }
    return Object.fromEntries(Object.entries(frames).map(([k, v]) => [k, [...v]]));
  }, `(${hash})`);
  const seen = await sample();
  assert.deepEqual(Object.keys(seen).sort(), ['a', 'b'], 'both frames in turn');
  assert.equal(seen.a.length, 1, 'frame A always the same');
  assert.equal(seen.b.length, 1);
  assert.notEqual(seen.a[0], seen.b[0], 'frame A and frame B differ');
  // Converted again while the frames alternate: they go on alternating, the new ones.
  await page.selectOption('#dither', 'jarvis');
  await settled(page);
  const again = await sample();
  assert.deepEqual(Object.keys(again).sort(), ['a', 'b'], 'both frames in turn, after a change');
  assert.equal(again.a.length, 1);
  assert.notEqual(again.a[0], seen.a[0]);
  await page.selectOption('#dither', 'floyd-steinberg');
  await settled(page);
  seen.a = seen.a[0];
  seen.b = seen.b[0];
  assert.notEqual(seen.a, blend);
  await page.waitForFunction(() => /\d+ Hz/.test(document.getElementById('mode-note').textContent));
  assert.match(await page.textContent('#mode-note'), /each \d+ times a second at \d+ Hz/);
  await page.selectOption('#mode', 'flicker');
  const map = await canvas();
  assert.ok(map !== blend && map !== seen.a && map !== seen.b);
  assert.match(await page.textContent('#flicker-mean'), /^\d+\.\d %$/);
  assert.notEqual(await page.textContent('#flicker-mean'), '0.0 %');
  assert.equal(await page.getAttribute('body', 'data-frame'), null, 'no frames in turn now');
  await page.selectOption('#mode', 'blend');
  assert.equal(await canvas(), blend);
  // A Koala picture is one frame: nothing alternates, nothing flickers.
  const koala = join(work, 'views.kla');
  assert.equal(convert(['-s', 'colour', '-f', 'koala', '-o', koala, input]).status, 0);
  await choose(page, koala);
  assert.equal(await page.textContent('#flicker-mean'), '0.0 %');
  await page.selectOption('#mode', 'frames');
  assert.match(await page.textContent('#mode-note'), /one frame/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Boxes of the page's parts, as the layout promises them; a screenshot of each in the test log.
describe('the page fits a laptop and a phone', () => {
  const boxes = (page) => page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width};
    };
    return {
      source: box(document.getElementById('source')),
      preview: box(document.getElementById('preview')),
      panels: [...document.querySelectorAll('fieldset')].map(box),
      buttons: [...document.querySelectorAll('#formats button')].map(box),
      // Everything shown, but the file input, which is hidden under its label.
      shown: [...document.querySelectorAll('body *')].filter((e) => e.id !== 'file' &&
          !e.closest('[hidden]') && e.getClientRects().length > 0 &&
          !['OPTION', 'SCRIPT'].includes(e.tagName))
          .map((e) => ({id: e.id || e.tagName, ...box(e)})),
      scrollWidth: document.documentElement.scrollWidth,
    };
  });
  const shoot = async (page, t, name) => {
    const path = join(process.cwd(), `page-${name}.png`);
    await page.screenshot({path});
    t.diagnostic(`screenshot: ${path}`);
  };

  test('at 1280 x 800 the pictures side by side and the controls below, in view', async (t) => {
    const input = join(work, 'laptop.bmp');
    writeFileSync(input, makeBmp(640, 400, scene(640, 400)));
    const page = await openPage({width: 1280, height: 800});
    await choose(page, input);
    const b = await boxes(page);
    await shoot(page, t, '1280x800');
    assert.equal(b.source.top, b.preview.top, 'side by side');
    assert.ok(b.preview.left >= b.source.right, 'the C64 picture right of the source');
    assert.ok(b.preview.right <= 1280 - 12);
    assert.ok(b.preview.bottom <= 800);
    // At PAL's pixel aspect, at a whole zoom: 2x here.
    assert.equal(await page.getAttribute('body', 'data-zoom'), '2');
    assert.ok(Math.abs(b.preview.width - 2 * 320 * 0.936) < 1, `${b.preview.width}`);
    for (const panel of b.panels) {
      assert.ok(panel.top >= b.preview.bottom, 'the controls under the pictures');
      assert.ok(panel.top < 800, 'every panel in view');
    }
    for (const panel of b.panels.slice(0, 3)) assert.ok(panel.bottom <= 800, 'settings in view');
    for (const button of b.buttons) assert.ok(button.bottom <= 800, 'downloads in view');
    assert.ok(b.scrollWidth <= 1280);
    // A zoom chosen: 3x, the C64 picture below the source.
    await page.selectOption('#zoom', '3');
    const zoomed = await boxes(page);
    assert.ok(Math.abs(zoomed.preview.width - 3 * 320 * 0.936) < 1);
    assert.ok(Math.abs(zoomed.preview.bottom - zoomed.preview.top - 600) < 1);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('at 390 x 844 one column, the pictures of equal width, 12 px from the edges', async (t) => {
    const input = join(work, 'phone.bmp');
    writeFileSync(input, makeBmp(640, 400, scene(640, 400)));
    const page = await openPage({width: 390, height: 844});
    await choose(page, input);
    const b = await boxes(page);
    await shoot(page, t, '390x844');
    assert.equal(b.source.width, b.preview.width);
    assert.equal(b.source.left, b.preview.left);
    assert.ok(b.preview.top >= b.source.bottom, 'one above the other');
    for (const panel of b.panels) {
      assert.equal(panel.left, b.panels[0].left, 'one column');
      assert.equal(panel.width, b.panels[0].width);
    }
    for (const e of b.shown)
      assert.ok(e.left >= 12 && e.right <= 390 - 12, `${e.id} at ${e.left}..${e.right}`);
    assert.ok(b.scrollWidth <= 390);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

describe('a picture that cannot be read shows why', () => {
  const cases = [
    // Our own BMP reader's message, word for word as the converter prints it.
    ['a broken BMP', 'broken.bmp', Buffer.from('BM this is not a bitmap at all, not at all')],
    ['a file of nothing', 'empty.bmp', Buffer.alloc(0)],
    // The C64 reader's one line: a Koala picture a byte short.
    ['a damaged Koala picture', 'short.kla', Buffer.concat([Buffer.from([0x00, 0x60]),
                                                            Buffer.alloc(10000, 0x55)])],
    ['a BMP whose header lies', 'lies.bmp', (() => {
      const bmp = makeBmp(8, 8, () => [1, 2, 3]);
      bmp.writeUInt16LE(7, 28);  // 7 bits per pixel
      return bmp;
    })()],
  ];
  for (const [what, name, bytes] of cases) {
    test(what, async () => {
      const input = join(work, name);
      writeFileSync(input, bytes);
      const run = convert(['-o', join(work, 'never.prg'), input]);
      assert.equal(run.status, 1);
      const message = run.stderr.trim().replace(`quellmoor-convert: ${input}: `, '');
      const page = await openPage();
      await choose(page, input);
      assert.equal(await page.getAttribute('body', 'data-state'), 'failed');
      // The converter puts a message of several lines on one.
      assert.equal((await page.textContent('#message')).replace(/\n/g, ' '), `${name}: ${message}`);
      assert.ok(await page.isDisabled('#formats button[data-format="prg"]'));
      await page.close();
    });
  }

  test('a PNG the browser cannot decode', async () => {
    const input = join(work, 'cut.png');
    writeFileSync(input, makePng(64, 64, () => [9, 9, 9, 255]).subarray(0, 60));
    const page = await openPage();
    await choose(page, input);
    assert.equal(await page.textContent('#message'),
                 'cut.png: the browser cannot decode this picture');
    // The next good picture converts as ever.
    const good = join(work, 'good.bmp');
    writeFileSync(good, makeBmp(16, 16, () => [200, 100, 50]));
    await choose(page, good);
    assert.equal(await page.getAttribute('body', 'data-state'), 'converted');
    await page.close();
  });
});

test("GIF and WebP go to the browser's decoders", async () => {
  const page = await openPage();
  // A 1 x 1 GIF whose one pixel is transparent: white on both sides, so the same bytes.
  const gif = join(work, 'dot.gif');
  writeFileSync(gif, Buffer.from(
      'R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64'));
  await choose(page, gif);
  await apply(page, []);
  const file = await download(page, 'prg');
  const expected = join(work, 'dot.prg');
  assert.equal(convert(['-o', expected, gif]).status, 0);
  assert.ok(file.bytes.equals(readFileSync(expected)), 'the GIF converts as the converter does');
  // A WebP the browser itself made: a red field, seen red in the framed picture.
  const webp = Buffer.from(await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(48, 24);
    const context = canvas.getContext('2d');
    context.fillStyle = '#e00000';
    context.fillRect(0, 0, 48, 24);
    const blob = await canvas.convertToBlob({type: 'image/webp', quality: 1});
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }));
  assert.equal(webp.subarray(8, 12).toString('latin1'), 'WEBP');
  const input = join(work, 'field.webp');
  writeFileSync(input, webp);
  await choose(page, input);
  assert.equal(await page.getAttribute('body', 'data-state'), 'converted',
               await page.textContent('#message'));
  const [r, g, b] = await page.evaluate(() => Array.from(document.getElementById('source')
      .getContext('2d').getImageData(10, 10, 1, 1).data.slice(0, 3)));
  assert.ok(r > 200 && g < 30 && b < 30, `${r} ${g} ${b}`);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a JPEG with an Exif orientation comes out upright', async () => {
  const page = await openPage();
  // Stored 64 x 32: the left half red, the right half blue. Orientation 6 turns it a quarter
  // clockwise to show it, 32 x 64 with red on top.
  const jpeg = Buffer.from(await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(64, 32);
    const context = canvas.getContext('2d');
    context.fillStyle = '#ff0000';
    context.fillRect(0, 0, 32, 32);
    context.fillStyle = '#0000ff';
    context.fillRect(32, 0, 32, 32);
    const blob = await canvas.convertToBlob({type: 'image/jpeg', quality: 0.95});
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }));
  const input = join(work, 'turned.jpg');
  writeFileSync(input, Buffer.concat([jpeg.subarray(0, 2), exifOrientation(6), jpeg.subarray(2)]));
  await choose(page, input);
  await page.selectOption('#resize', 'none');
  await settled(page);
  const at = (x, y) => page.evaluate(([x, y]) => Array.from(document.getElementById('source')
      .getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)), [x, y]);
  const near = (actual, expected) =>
    assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) < 24), `${actual} ~ ${expected}`);
  near(await at(16, 16), [255, 0, 0]);    // red on top
  near(await at(16, 48), [0, 0, 255]);    // blue below
  near(await at(48, 16), [255, 255, 255]);  // beyond its 32 columns, the white extension
  near(await at(16, 100), [255, 255, 255]);
  assert.deepEqual(page.problems, []);
  await page.close();
});
