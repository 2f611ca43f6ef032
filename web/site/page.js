// The page: gathers the settings, hands the work to the worker and shows what comes back. Every
// list of choices comes from the module's tables, so a new dither, scheme or format in the core
// shows up here by itself.
'use strict';

const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');
const pending = new Map();
let nextId = 1;
let tables = null;
// {name, stem, c64, description, programs, program, title} of the picture loaded; programs:
// the picture programs of a disk image, program: the one shown; stem: what the downloads are
// named after, title: the picture's name on a disk made of it. As the converter names them: a
// program picked on a disk of several (disk.d64:NAME) gives disk.NAME.prg, titled NAME.
let picture = null;
let views = null;  // what the last conversion shows: ImageData source, blend, a, b, flicker
let converting = false;
let again = false;
let viewChoice = 'grey';  // the person's choice of view, shown where it applies

// The page starts from the converter's defaults, except that a photo is fitted to the screen
// rather than cut to its top-left corner.
const START = {resize: 'fit'};
const SELECTS = ['dither', 'scheme', 'palette', 'resize', 'gravity', 'pixel-aspect', 'grey',
                 'layout', 'flicker'];
const COLOUR = 'colour';  // the scheme of the picture's own colours
const RANGES = ['brightness', 'contrast', 'gamma'];
// What converts a picture; a C64 picture is shown as it is, so none of these do anything then.
const SETTINGS = ['resize', 'gravity', 'pixel-aspect', 'pad', 'grey', ...RANGES, 'levels',
                  'dither', 'scheme', 'flicker', 'layout', 'reset'];
const AS_IT_IS = 'A C64 picture is shown and saved as it is';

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
  viewChoice = 'grey';
  showState();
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
    button.addEventListener('click', () => download(index));
    formats.append(button);
  });
  defaults();
  enable();
  size();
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

// The converter's defaults: what a C64 picture is converted again with where a format cannot
// hold it, as the command shown for it says (no options).
function converterSettings() {
  const s = {};
  for (const name of SELECTS) s[name] = tables[name].default;
  return {...s, pad: 0, brightness: 0, contrast: 0, gamma: 1, levels: 0};
}

const isC64 = () => Boolean(picture && picture.c64);
const colourScheme = () => !isC64() && $('scheme').value === COLOUR;

function quote(args) {
  return args.map((a) => (/^[\w.,#/=:-]+$/.test(a) ? a : "'" + a.replace(/'/g, "'\\''") + "'"))
      .join(' ');
}

// The converter's command line for what the page shows and downloads. A C64 picture is moved
// as it is, or converted again without options where a format cannot hold it: only its name,
// and for a disk of several pictures the one chosen.
function command() {
  const args = ['quellmoor-convert'];
  if (isC64()) {
    args.push(picture.programs.length > 1 ? `${picture.name}:${picture.program}` : picture.name);
    return quote(args);
  }
  args.push('-d', $('dither').value, '-s', $('scheme').value);
  const resize = $('resize').value;
  if (resize !== 'none') {
    args.push('-r', resize);
    if (resize === 'fill') args.push('--gravity', $('gravity').value);
    if (resize !== 'stretch') args.push('--pixel-aspect', $('pixel-aspect').value);
    if (resize === 'fit') args.push('--pad', $('pad').value);
  }
  const colour = colourScheme();
  if (!colour && $('grey').value !== 'average') args.push('--grey', $('grey').value);
  const palette = tables.palette.entries[tables.palette.default].name;
  if (colour && $('palette').value !== palette) args.push('--palette', $('palette').value);
  const flicker = tables.flicker.entries[tables.flicker.default].name;
  if (colour && $('flicker').value !== flicker) args.push('--flicker', $('flicker').value);
  for (const name of RANGES)
    if (Number($(name).value) !== Number($(name).defaultValue)) args.push('--' + name, $(name).value);
  if ($('levels').checked) args.push('--levels', 'auto');
  args.push(picture ? picture.name : 'PICTURE');
  return quote(args);
}

// Enables a control, or disables it and says why in its tooltip.
function allow(id, on, why) {
  const control = $(id);
  control.disabled = !on;
  if (on) control.removeAttribute('title');
  else control.title = why;
}

// Every control as the picture and the settings make it: what does nothing is disabled, and
// says why.
function showState() {
  for (const name of RANGES) document.querySelector(`output[for="${name}"]`).value = $(name).value;
  const c64 = isC64();
  const colour = colourScheme();
  const resize = $('resize').value;
  const mode = $('mode').value;
  $('c64-note').hidden = !c64;
  $('source-caption').textContent = c64 ? 'The C64 picture, as its file holds it'
                                        : 'The picture, framed as the C64 gets it';
  if (c64) {
    for (const id of SETTINGS) allow(id, false, AS_IT_IS);
  } else {
    for (const id of ['resize', ...RANGES, 'levels', 'dither', 'scheme', 'reset']) allow(id, true);
    allow('gravity', resize === 'fill', 'Gravity places the picture that Fill crops');
    allow('pixel-aspect', resize === 'fit' || resize === 'fill',
          "Only Fit and Fill keep the picture's shape, on this C64's pixels");
    allow('pad', resize === 'fit', 'Only Fit leaves a border around the picture');
    // The colour conversion has no grey rule and no grey simulation; it converts for one
    // layout of colours (each file converts for its own).
    allow('grey', !colour, "The picture's own colours need no grey rule");
    allow('flicker', colour, "Only the picture's own colours (Colour scheme) choose how much " +
          'they may flicker');
    allow('layout', colour, "Only the picture's own colours (Colour scheme) are converted for " +
          'a layout: each file is converted for its own');
  }
  // The view: the grey simulation is one of the blend's, and only of a grey conversion.
  const greyView = !c64 && !colour && mode === 'blend';
  allow('view', greyView, c64 ? AS_IT_IS + ', in its colours'
      : colour ? "The picture's own colours have no grey simulation"
      : "Frames and the flicker map show the C64's colours");
  $('view').value = greyView ? viewChoice : 'colour';
  allow('palette', !greyView || viewChoice === 'colour',
        'The grey simulation shows no C64 colours');
  $('command').textContent = command();
}

function enable() {
  const state = document.body.dataset.state;
  const colour = colourScheme();
  const colourCaption = tables.scheme.entries.find((entry) => entry.name === COLOUR).caption;
  for (const button of $('formats').querySelectorAll('button')) {
    const entry = tables.format.entries[button.dataset.index];
    let why = '';
    if (!picture) why = 'Choose a picture first';
    else if (state === 'failed') why = 'The picture could not be converted (see above)';
    else if (state !== 'converted') why = 'Converting…';
    // A C64 picture goes into every format (Koala takes its colours by itself).
    else if (!isC64() && !(entry.modes & (colour ? 2 : 1)))
      why = colour ? `${entry.caption} has no room for colours: choose a grey scheme`
                   : `${entry.caption} holds colours only: choose the scheme ` +
                     `“${colourCaption}”`;
    button.disabled = why !== '';
    if (why) button.title = why;
    else button.title = `${picture.stem}${entry.extension}: quellmoor-convert ${entry.option}`;
  }
}

// ---- The pictures: their size, and what the C64 picture shows ----

// The screen's pixels as the C64 shows them: PAL's (or the chosen machine's) width to height.
function pixelAspect() {
  const table = tables['pixel-aspect'];
  return table.entries[isC64() ? table.default : index('pixel-aspect')].ratio;
}

// Both pictures the same size: at the zoom chosen, or at Fit the largest whole zoom at which
// both fit side by side and leave room for the controls below; where not even 1x fits side by
// side (a phone), the column's width.
function size() {
  const across = 320 * pixelAspect();
  const room = $('pictures').clientWidth;
  const gap = parseFloat(getComputedStyle($('pictures')).columnGap) || 0;
  let zoom = Number($('zoom').value);
  let width;
  if (!zoom) {
    zoom = Math.min(6, Math.floor((room - gap) / 2 / across),
                    Math.max(1, Math.floor((window.innerHeight - 390) / 200)));
    width = zoom >= 1 ? zoom * across : room;
  } else {
    width = zoom * across;
  }
  for (const canvas of [$('source'), $('preview')]) {
    canvas.style.width = `${width}px`;
    canvas.style.height = `${(width / across) * 200}px`;
    // The caption wraps within the picture's width; a picture wider than the page scrolls.
    canvas.parentElement.style.width = `${Math.min(width, room)}px`;
  }
  document.body.dataset.zoom = zoom >= 1 ? zoom : 'width';
}

const refresh = {last: 0, deltas: [], hz: 0};
let animation = 0;  // the frame request of Frames, one at a time

// Frames: frame A and frame B in turn, one each refresh of this screen.
function alternate(time) {
  animation = 0;
  if ($('mode').value !== 'frames' || !views) return;
  const b = document.body.dataset.frame === 'a';
  $('preview').getContext('2d').putImageData(b ? views.b : views.a, 0, 0);
  document.body.dataset.frame = b ? 'b' : 'a';
  if (refresh.last) refresh.deltas.push(time - refresh.last);
  refresh.last = time;
  if (refresh.deltas.length === 30) {
    const sorted = refresh.deltas.sort((x, y) => x - y);
    const hz = Math.round(1000 / sorted[15]);
    refresh.deltas = [];
    if (hz !== refresh.hz) {
      refresh.hz = hz;
      note();
    }
  }
  animation = requestAnimationFrame(alternate);
}

function note() {
  const mode = $('mode').value;
  let text = '';
  if (mode === 'frames' && views && !views.interlaced) {
    text = 'This picture is one frame (as a Koala picture is): every refresh shows the same.';
  } else if (mode === 'frames') {
    text = 'Frame A and frame B in turn, one each refresh of this screen' +
        (refresh.hz ? `: each ${Math.round(refresh.hz / 2)} times a second at ${refresh.hz} Hz`
                    : '') +
        ' (a PAL C64 shows each 25 times). Stronger than on the C64; it shows where the ' +
        'picture shimmers.';
  } else if (mode === 'flicker') {
    text = 'The flicker the eye sees, over the picture dimmed to grey: red where it is ' +
        'slight, then yellow, white where it is strongest.';
  }
  $('mode-note').textContent = text;
}

function show() {
  const canvas = $('preview');
  const mode = $('mode').value;
  delete document.body.dataset.frame;
  cancelAnimationFrame(animation);
  animation = 0;
  refresh.last = 0;
  note();
  if (!views) {
    for (const c of [$('source'), canvas]) c.getContext('2d').clearRect(0, 0, 320, 200);
    $('flicker-mean').value = '–';
    return;
  }
  $('source').getContext('2d').putImageData(views.source, 0, 0);
  $('flicker-mean').value = `${(100 * views.mean).toFixed(1)} %`;
  if (mode === 'frames') {
    canvas.getContext('2d').putImageData(views.a, 0, 0);
    document.body.dataset.frame = 'a';
    animation = requestAnimationFrame(alternate);
  } else {
    canvas.getContext('2d').putImageData(mode === 'flicker' ? views.flicker : views.blend, 0, 0);
  }
}

const image = (buffer) => new ImageData(new Uint8ClampedArray(buffer), 320, 200);

// Converts with the current settings; changes made meanwhile are converted once this one ends,
// so a dragged slider never queues up work.
async function convert() {
  showState();
  if (!picture) return;
  if (converting) {
    again = true;
    return;
  }
  converting = true;
  document.body.dataset.state = 'converting';
  enable();
  const c64 = isC64();
  const view = {colour: c64 || colourScheme() || viewChoice === 'colour',
                palette: index('palette')};
  const reply = await ask({type: 'convert', settings: c64 ? converterSettings() : settings(),
                           view});
  converting = false;
  if (again) {
    again = false;
    convert();
    return;
  }
  if (!reply.ok) {
    say(`${picture.name}: ${reply.message}`, true);
    document.body.dataset.state = 'failed';
    views = null;
  } else {
    views = {source: image(reply.source), blend: image(reply.preview), a: image(reply.frameA),
             b: image(reply.frameB), flicker: image(reply.flicker), mean: reply.flickerMean};
    views.interlaced = views.a.data.some((value, i) => value !== views.b.data[i]);
    document.body.dataset.state = 'converted';
    document.body.dataset.convertMs = reply.ms.toFixed(1);
    say(c64 ? `${picture.name}: ${picture.description}.`
            : `${picture.name}: converted in ${Math.round(reply.ms)} ms.`);
  }
  show();
  enable();
}

// The disk's choice of pictures, shown only for a disk of more than one.
function offerPrograms() {
  const programs = picture ? picture.programs : [];
  $('program-choice').hidden = programs.length < 2;
  $('program').replaceChildren(...programs.map((name) => new Option(name, name)));
  if (programs.length > 1) $('program').value = picture.program;
}

async function opened(reply, name) {
  if (!reply.ok) {
    document.body.dataset.state = 'failed';
    say(`${name}: ${reply.message}`, true);
    show();
    return;
  }
  document.body.dataset.decodeMs = reply.ms.decode.toFixed(1);
  document.body.dataset.readMs = reply.ms.read.toFixed(1);
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : name;
  const programs = reply.programs || [];
  const program = reply.program || '';
  const picked = programs.length > 1;
  picture = {name, stem: picked ? `${base}.${program}` : base, title: picked ? program : base,
             c64: Boolean(reply.c64), description: reply.description || '', programs, program};
  offerPrograms();
  size();
  await convert();
}

// Forgets the picture shown before, so that nothing of it stays while the next one opens.
function forget(text) {
  picture = null;
  views = null;
  offerPrograms();
  show();
  showState();
  enable();
  say(text);
}

async function open(file) {
  if (!file) return;
  document.body.dataset.state = 'opening';
  forget(`Opening ${file.name}…`);
  await opened(await ask({type: 'open', file}), file.name);
}

async function openProgram(program) {
  const name = picture.name;
  document.body.dataset.state = 'opening';
  forget(`Opening ${program} on ${name}…`);
  await opened(await ask({type: 'program', program}), name);
}

async function download(format) {
  const entry = tables.format.entries[format];
  const reply = await ask({type: 'file', format, stem: picture.title});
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
for (const id of ['settings', 'palette', 'layout']) $(id).addEventListener('input', convert);
$('view').addEventListener('input', () => {
  viewChoice = $('view').value;
  convert();
});
$('mode').addEventListener('input', () => {
  showState();
  show();
});
$('zoom').addEventListener('input', size);
$('pixel-aspect').addEventListener('input', size);
window.addEventListener('resize', () => tables && size());
$('program').addEventListener('input', () => openProgram($('program').value));
$('reset').addEventListener('click', () => {
  defaults();
  size();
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
