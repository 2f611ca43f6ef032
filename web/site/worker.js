// The conversion, off the page's thread: decodes the picture (the browser's decoders, or our own
// BMP reader in the module), converts it with the module and hands back views and files.
//
// Messages in:  {type: 'open', file}            -> {type: 'opened', ok, message, width, height,
//                                                  ms: {decode, read}, c64, description,
//                                                  programs, program}
//               {type: 'program', program}       -> the same for another picture program on
//                                                  the disk image opened last
//               {type: 'convert', settings, view} -> {type: 'converted', ok, message, source,
//                                                     preview, frameA, frameB, flicker,
//                                                     flickerMean, ms}
//               {type: 'file', format, stem}     -> {type: 'file', ok, message, bytes}
// On start:     {type: 'ready', tables} once the module is compiled.
'use strict';

importScripts('quellmoor.js');

const TABLES = ['dither', 'scheme', 'palette', 'format', 'resize', 'gravity', 'pixel-aspect', 'grey',
                'layout', 'flicker'];
let M = null;

function text(pointer) {
  return M.UTF8ToString(pointer);
}

function tables() {
  const result = {};
  TABLES.forEach((name, t) => {
    const entries = [];
    for (let i = 0; i < M._qm_count(t); i++) {
      const entry = {name: text(M._qm_name(t, i)), caption: text(M._qm_caption(t, i))};
      if (name === 'format') {
        entry.extension = text(M._qm_extension(i));
        entry.option = text(M._qm_format_option(i));
        entry.modes = M._qm_format_modes(i);  // 1 grey, 2 colour
      }
      if (name === 'pixel-aspect') entry.ratio = M._qm_aspect_ratio(i);  // width / height
      entries.push(entry);
    }
    result[name] = {entries, default: M._qm_default(t)};
  });
  return result;
}

// Copies `bytes` into the module for the call `use(pointer)`.
function withBytes(bytes, use) {
  const pointer = M._qm_alloc(Math.max(bytes.length, 1));
  if (!pointer) throw new Error('out of memory');
  try {
    M.HEAPU8.set(bytes, pointer);
    return use(pointer);
  } finally {
    M._qm_free(pointer);
  }
}

// As the converter tells a picture's kind: by its first bytes, anything else is a BMP.
function isBrowserKind(head) {
  const starts = (bytes) => bytes.every((b, i) => head[i] === b);
  return starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) ||  // PNG
         starts([0xff, 0xd8, 0xff]) ||                                  // JPEG
         starts([0x47, 0x49, 0x46, 0x38, 0x37, 0x61]) ||                // GIF87a
         starts([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]) ||                // GIF89a
         (starts([0x52, 0x49, 0x46, 0x46]) && head[8] === 0x57 && head[9] === 0x45 &&
          head[10] === 0x42 && head[11] === 0x50);                      // RIFF....WEBP
}

async function decode(file) {
  // Upright as the Exif orientation says, the samples as stored (no colour profile), alpha not
  // multiplied in: what the converter's readers see.
  const bitmap = await createImageBitmap(file, {
    imageOrientation: 'from-image',
    colorSpaceConversion: 'none',
    premultiplyAlpha: 'none',
  });
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', {willReadFrequently: true});
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height);
  } finally {
    bitmap.close();
  }
}

// The C64 picture opened last, for another program on its disk.
let c64File = null;

// Reads a C64 picture (`program`: the picture program of a disk image, '' for its first).
function openC64(bytes, fileName, program) {
  const start = performance.now();
  const name = new TextEncoder().encode(fileName + '\0');
  const wanted = new TextEncoder().encode(program + '\0');
  const status = withBytes(name, (n) => withBytes(wanted, (w) => withBytes(bytes, (p) =>
      M._qm_set_c64_program(p, bytes.length, n, w))));
  if (status !== 0) return {ok: false, message: text(M._qm_error())};
  c64File = {bytes, fileName};
  const programs = [];
  for (let i = 0; i < M._qm_disk_pictures(); i++) programs.push(text(M._qm_disk_picture(i)));
  return {ok: true, width: 320, height: 200, ms: {decode: 0, read: performance.now() - start},
          c64: true, description: text(M._qm_description()), programs,
          program: text(M._qm_program_name())};
}

async function open(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  c64File = null;
  let status;
  let width = 0;
  let height = 0;
  const start = performance.now();
  let decoded = start;
  // A C64 picture is read by the module as it is, told as the converter tells it.
  const name = new TextEncoder().encode(file.name + '\0');
  const c64 = withBytes(name, (n) => withBytes(bytes, (p) => M._qm_is_c64(p, bytes.length, n)));
  if (c64) return openC64(bytes, file.name, '');
  if (isBrowserKind(bytes.subarray(0, 12))) {
    let image;
    try {
      image = await decode(file);
    } catch (error) {
      return {ok: false, message: 'the browser cannot decode this picture'};
    }
    ({width, height} = image);
    decoded = performance.now();
    status = withBytes(image.data, (p) => M._qm_set_rgba(p, width, height));
  } else {
    status = withBytes(bytes, (p) => M._qm_set_bmp(p, bytes.length));
  }
  if (status !== 0) return {ok: false, message: text(M._qm_error())};
  // How long the browser's decoding and the module's reading took, for the benchmark.
  const ms = {decode: decoded - start, read: performance.now() - decoded};
  return {ok: true, width, height, ms};
}

function view(kind, palette) {
  const pointer = M._qm_view(kind, palette);
  return M.HEAPU8.slice(pointer, pointer + 320 * 200 * 4).buffer;
}

function convert(s, v) {
  const start = performance.now();
  const status = M._qm_convert(s.dither, s.scheme, s.resize, s.gravity, s.pad, s['pixel-aspect'],
                               s.grey, s.brightness, s.contrast, s.gamma, s.levels, s.palette,
                               s.layout, s.flicker);
  const ms = performance.now() - start;
  if (status !== 0) return {ok: false, message: text(M._qm_error())};
  return {
    ok: true,
    ms,
    source: view(0, 0),
    preview: v.colour ? view(2, v.palette) : view(1, 0),
    // Frames and the flicker map are of the C64's colours in the palette shown.
    frameA: view(3, v.palette),
    frameB: view(4, v.palette),
    flicker: view(5, v.palette),
    flickerMean: M._qm_seen_flicker(v.palette),
  };
}

function output(format, stem) {
  const name = new TextEncoder().encode(stem + '\0');
  const pointer = withBytes(name, (p) => M._qm_output(format, p));
  if (!pointer) return {ok: false, message: text(M._qm_error())};
  return {ok: true, bytes: M.HEAPU8.slice(pointer, pointer + M._qm_output_size()).buffer};
}

const queue = [];
let busy = false;

async function handle(message) {
  switch (message.type) {
    case 'open':
      return {type: 'opened', ...(await open(message.file))};
    case 'program':
      if (!c64File) return {type: 'opened', ok: false, message: 'no disk image open'};
      return {type: 'opened', ...openC64(c64File.bytes, c64File.fileName, message.program)};
    case 'convert':
      return {type: 'converted', ...convert(message.settings, message.view)};
    case 'file':
      return {type: 'file', ...output(message.format, message.stem)};
  }
  return {type: 'unknown'};
}

// One message at a time, in order: opening a picture is asynchronous.
async function drain() {
  if (busy) return;
  busy = true;
  while (queue.length > 0) {
    const message = queue.shift();
    let reply;
    try {
      reply = await handle(message);
    } catch (error) {
      reply = {type: ['open', 'program'].includes(message.type) ? 'opened' : message.type,
               ok: false,
               message: String(error && error.message || error)};
    }
    reply.id = message.id;
    const transfer = ['source', 'preview', 'frameA', 'frameB', 'flicker', 'bytes']
        .filter((k) => reply[k]).map((k) => reply[k]);
    postMessage(reply, transfer);
  }
  busy = false;
}

onmessage = (event) => {
  queue.push(event.data);
  if (M) drain();
};

createQuellmoor().then((module) => {
  M = module;
  postMessage({type: 'ready', tables: tables()});
  drain();
});
