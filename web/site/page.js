// The page: gathers the settings, hands the work to the worker and shows what comes back. Every
// list of choices comes from the module's tables, so a new dither, scheme or format in the core
// shows up here by itself.
'use strict';

const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');
const pending = new Map();
let nextId = 1;
let tables = null;
let picture = null;  // {name, stem, c64, description} of the picture loaded
let converting = false;
let again = false;

// The page starts from the converter's defaults, except that a photo is fitted to the screen
// rather than cut to its top-left corner.
const START = {resize: 'fit'};
const SELECTS = ['dither', 'scheme', 'palette', 'resize', 'gravity', 'pixel-aspect', 'grey',
                 'layout', 'flicker'];
const COLOUR = 'colour';  // the scheme of the picture's own colours
const RANGES = ['brightness', 'contrast', 'gamma'];

function ask(message, transfer = []) {
  const id = nextId++;
  message.id = id;
  worker.postMessage(message, transfer);
  return new Promise((resolve) => pending.set(id, resolve));
}

worker.onmessage = (event) => {
  const reply = event.data;
  if (reply.type === 'ready') {
    ready(reply.tables);
    return;
  }
  const resolve = pending.get(reply.id);
  pending.delete(reply.id);
  if (resolve) resolve(reply);
};

worker.onerror = () => say('The converter could not start in this browser.', true);

function say(text, error = false) {
  const message = $('message');
  message.textContent = text;
  message.classList.toggle('error', error);
}

function fill(select, table) {
  select.replaceChildren(...table.entries.map((entry) => new Option(entry.caption, entry.name)));
}

function defaults() {
  for (const name of SELECTS) {
    const table = tables[name];
    $(name).value = START[name] || table.entries[table.default].name;
  }
  for (const name of RANGES) $(name).value = $(name).defaultValue;
  $('levels').checked = false;
  $('pad').value = '#000000';
  $('view').value = 'grey';
  showValues();
}

function ready(received) {
  tables = received;
  for (const name of SELECTS) fill($(name), tables[name]);
  const formats = $('formats');
  tables.format.entries.forEach((format, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = format.caption;
    button.dataset.format = format.option.replace(/^-f /, '').replace(' --pack', '-packed');
    button.dataset.index = index;
    button.disabled = true;
    button.addEventListener('click', () => download(index));
    formats.append(button);
  });
  defaults();
  enable();
  document.body.dataset.state = 'ready';
  document.body.dataset.readyMs = Math.round(performance.now());
  say('Choose a picture to begin.');
}

function index(name) {
  return tables[name].entries.findIndex((entry) => entry.name === $(name).value);
}

function settings() {
  const s = {};
  for (const name of SELECTS) s[name] = index(name);
  s.pad = parseInt($('pad').value.slice(1), 16);
  s.brightness = Number($('brightness').value);
  s.contrast = Number($('contrast').value);
  s.gamma = Number($('gamma').value);
  s.levels = $('levels').checked ? 1 : 0;
  return s;
}

// The converter's command line for what the page shows. A C64 picture is moved as it is where
// the format can hold it: the dither and a grey scheme matter only where it is converted again,
// and Greyscale is then no -s at all (a colour picture stays in colour without -s).
function command() {
  const args = ['quellmoor-convert'];
  const dither = tables.dither.entries[tables.dither.default].name;
  const scheme = tables.scheme.entries[tables.scheme.default].name;
  if (!picture || !picture.c64 || $('dither').value !== dither) args.push('-d', $('dither').value);
  if (!picture || !picture.c64 || $('scheme').value !== scheme) args.push('-s', $('scheme').value);
  const resize = $('resize').value;
  if (resize !== 'none') {
    args.push('-r', resize);
    if (resize === 'fill') args.push('--gravity', $('gravity').value);
    if (resize !== 'stretch') args.push('--pixel-aspect', $('pixel-aspect').value);
    if (resize === 'fit') args.push('--pad', $('pad').value);
  }
  const colour = $('scheme').value === COLOUR;
  if (!colour && $('grey').value !== 'average') args.push('--grey', $('grey').value);
  const palette = tables.palette.entries[tables.palette.default].name;
  if (colour && $('palette').value !== palette) args.push('--palette', $('palette').value);
  const flicker = tables.flicker.entries[tables.flicker.default].name;
  if (colour && $('flicker').value !== flicker) args.push('--flicker', $('flicker').value);
  for (const name of RANGES)
    if (Number($(name).value) !== Number($(name).defaultValue)) args.push('--' + name, $(name).value);
  if ($('levels').checked) args.push('--levels', 'auto');
  args.push(picture ? picture.name : 'PICTURE');
  return args.map((a) => (/^[\w.,#/=-]+$/.test(a) ? a : "'" + a.replace(/'/g, "'\\''") + "'"))
      .join(' ');
}

function showValues() {
  for (const name of RANGES) document.querySelector(`output[for="${name}"]`).value = $(name).value;
  const resize = $('resize').value;
  $('gravity').disabled = resize !== 'fill';
  $('pixel-aspect').disabled = resize !== 'fit' && resize !== 'fill';
  $('pad').disabled = resize !== 'fit';
  // The colour conversion has no grey rule and no grey simulation; its palette is the one it
  // aims at, and it converts for one layout of colours (each file converts for its own).
  const colour = $('scheme').value === COLOUR;
  if (colour) $('view').value = 'colour';
  $('view').disabled = colour;
  $('grey').disabled = colour;
  $('layout').disabled = !colour;
  $('flicker').disabled = !colour;
  $('palette').disabled = !colour && $('view').value !== 'colour';
  $('command').textContent = command();
}

function enable() {
  const mode = $('scheme').value === COLOUR ? 2 : 1;
  // A C64 picture without -s goes into every format (Koala takes colour by itself); with a
  // scheme chosen, as any picture does.
  const any = picture && picture.c64 && index('scheme') === tables.scheme.default;
  for (const button of $('formats').querySelectorAll('button')) {
    button.disabled = !picture || document.body.dataset.state !== 'converted' ||
        !(any || tables.format.entries[button.dataset.index].modes & mode);
  }
}

function draw(canvas, buffer) {
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(buffer), 320, 200), 0, 0);
}

// Converts with the current settings; changes made meanwhile are converted once this one ends,
// so a dragged slider never queues up work.
async function convert() {
  showValues();
  if (!picture) return;
  if (converting) {
    again = true;
    return;
  }
  converting = true;
  document.body.dataset.state = 'converting';
  const view = {colour: $('view').value === 'colour' || $('scheme').value === COLOUR ||
                    picture.c64,
                palette: index('palette')};
  const reply = await ask({type: 'convert', settings: settings(), view});
  converting = false;
  if (again) {
    again = false;
    convert();
    return;
  }
  if (!reply.ok) {
    say(`${picture.name}: ${reply.message}`, true);
    document.body.dataset.state = 'failed';
  } else {
    draw($('source'), reply.source);
    draw($('preview'), reply.preview);
    document.body.dataset.state = 'converted';
    document.body.dataset.convertMs = reply.ms.toFixed(1);
    say(picture.c64 ? `${picture.name}: ${picture.description}.`
                    : `${picture.name}: converted in ${Math.round(reply.ms)} ms.`);
  }
  enable();
}

async function open(file) {
  if (!file) return;
  picture = null;
  enable();
  document.body.dataset.state = 'opening';
  say(`Opening ${file.name}…`);
  const reply = await ask({type: 'open', file});
  if (!reply.ok) {
    document.body.dataset.state = 'failed';
    for (const canvas of [$('source'), $('preview')])
      canvas.getContext('2d').clearRect(0, 0, 320, 200);
    say(`${file.name}: ${reply.message}`, true);
    return;
  }
  document.body.dataset.decodeMs = reply.ms.decode.toFixed(1);
  document.body.dataset.readMs = reply.ms.read.toFixed(1);
  const dot = file.name.lastIndexOf('.');
  picture = {name: file.name, stem: dot > 0 ? file.name.slice(0, dot) : file.name,
             c64: Boolean(reply.c64), description: reply.description || ''};
  await convert();
}

async function download(format) {
  const entry = tables.format.entries[format];
  const reply = await ask({type: 'file', format, stem: picture.stem});
  if (!reply.ok) {
    say(`${picture.name}: ${reply.message}`, true);
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([reply.bytes], {type: 'application/octet-stream'}));
  link.download = picture.stem + entry.extension;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

$('file').addEventListener('change', () => open($('file').files[0]));
// Selects, boxes and sliders all report each change as 'input'.
for (const id of ['settings', 'view', 'palette']) $(id).addEventListener('input', convert);
$('reset').addEventListener('click', () => {
  defaults();
  convert();
});

// A picture dropped anywhere on the page opens it.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  $('drop').classList.add('over');
});
document.addEventListener('dragleave', () => $('drop').classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  $('drop').classList.remove('over');
  open(event.dataTransfer.files[0]);
});
