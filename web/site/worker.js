// Runs the analysis off the page's thread. Holds the module, which keeps the
// bytes of the file analysed last and their document, decoded once, so that
// another level setting only renders the report again; the page asks for the
// document's nodes a page of them at a time: a file can have millions, and
// the page draws only those in view.
'use strict';

importScripts('kalvoren.js');

let module = null;  // a promise of the instantiated module
let analysis = null;
let loadedId = null;
let heapBytes = () => 0;
let moduleClass = null;  // the module's Analysis, for its class functions
let map = null;     // what the worker made of the file loaded last (see makeMap)

// Lines of the report a page shows: a hostile file can make hundreds of
// thousands, which no page lays out at once in reasonable time.
const REPORT_PAGE_LINES = 2000;

function start() {
  module = createKalvoren().then((m) => {
    analysis = new m.Analysis();
    moduleClass = m.Analysis;
    const names = m.Analysis.names();
    KIND_NAMES = names.kinds;
    KIND = Object.fromEntries(KIND_NAMES.map((k, i) => [k, i]));
    APP_NAMES = names.apps;
    IFD_NAMES = names.ifds;
    heapBytes = () => m.HEAPU8.buffer.byteLength;
    return m;
  });
  return module;
}

// The file's bytes straight into the module's memory, piece by piece as the
// browser reads them. Nothing allocates in the module meanwhile, so the view
// stays valid.
async function readInto(file, view, progress) {
  if (view === null) throw new Error('too-large');
  const reader = file.stream().getReader();
  let at = 0;
  let told = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    if (value.length > view.length - at) throw new Error('changed');
    view.set(value, at);
    at += value.length;
    if (at - told >= 8 << 20) {
      told = at;
      progress(at);
    }
  }
  if (at !== view.length) throw new Error('changed');
}

// ---- the document's nodes -----------------------------------------------

// The module's document of the file: a tape of 8-word nodes (see the
// module's nodes()), read where it lies. A node's children follow it up to
// its `next`; nodes are named by their path of child positions from the top
// ("3.0.12"), the top being the document's root.

const NODE_WORDS = 8;
// The kinds' keys and the APPn and IFD kinds' names, by value, from the
// module; KIND: each kind's value by its key.
let KIND_NAMES = [];
let KIND = {};
let APP_NAMES = [];
let IFD_NAMES = [];
const SOF_NAMES = ['SOF0', 'SOF1', 'SOF2', 'SOF3', 'DHT', 'SOF5', 'SOF6', 'SOF7', 'JPG', 'SOF9',
  'SOF10', 'SOF11', 'DAC', 'SOF13', 'SOF14', 'SOF15'];
const D8_NAMES = ['SOI', 'EOI', 'SOS', 'DQT', 'DNL', 'DRI', 'DHP', 'EXP'];

// The name the report gives a marker; '' for the reserved codes.
function markerName(m) {
  if (m >= 0xC0 && m <= 0xCF) return SOF_NAMES[m - 0xC0];
  if (m >= 0xD0 && m <= 0xD7) return `RST${m - 0xD0}`;
  if (m >= 0xD8 && m <= 0xDF) return D8_NAMES[m - 0xD8];
  if (m >= 0xE0 && m <= 0xEF) return `APP${m - 0xE0}`;
  if (m === 0x01) return 'TEM';
  if (m === 0xFE) return 'COM';
  return '';
}

// The tape, looked up again for each question: the module's memory may
// have moved since the last one.
function tape() {
  return analysis.nodes();
}

function node(t, i) {
  const w = i * NODE_WORDS;
  const packed = t[w + 4];
  return {index: i, offset: t[w], length: t[w + 1], next: t[w + 2], parent: t[w + 3],
          kind: packed & 0xFF, flags: (packed >>> 8) & 0xFF, code: packed >>> 16,
          a: t[w + 5], b: t[w + 6], c: t[w + 7]};
}

function makeMap(size) {
  return {size, cache: new Map()};  // cache: node index -> its children's indexes
}

// The indexes of a node's children, ascending.
function childList(i) {
  let list = map.cache.get(i);
  if (!list) {
    const t = tape();
    const end = t[i * NODE_WORDS + 2];
    let n = 0;
    for (let j = i + 1; j < end; j = t[j * NODE_WORDS + 2]) n++;
    list = new Uint32Array(n);
    n = 0;
    for (let j = i + 1; j < end; j = t[j * NODE_WORDS + 2]) list[n++] = j;
    if (map.cache.size > 2000) map.cache.clear();
    map.cache.set(i, list);
  }
  return list;
}

function childCount(t, i) {
  const cached = map.cache.get(i);
  if (cached) return cached.length;
  const end = t[i * NODE_WORDS + 2];
  let n = 0;
  for (let j = i + 1; j < end; j = t[j * NODE_WORDS + 2]) n++;
  return n;
}

function resolve(path) {
  let i = 0;
  if (path === '') return i;
  for (const step of path.split('.')) {
    const list = childList(i);
    if (!(step < list.length)) return null;
    i = list[Number(step)];
  }
  return i;
}

// The path of a node: its position among its parent's children, up to the
// root.
function pathOf(i) {
  const t = tape();
  const steps = [];
  while (i !== 0) {
    const parent = t[i * NODE_WORDS + 3];
    const list = childList(parent);
    let lo = 0;
    let hi = list.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid] < i) lo = mid + 1;
      else hi = mid;
    }
    steps.push(lo);
    i = parent;
  }
  return steps.reverse().join('.');
}

const latin1 = new TextDecoder('latin1');

function describe(t, id, i, position) {
  const n = node(t, i);
  const key = KIND_NAMES[n.kind] ?? 'node';
  const info = {id, key, index: position, offset: n.offset, length: n.length, count: childCount(t, i),
                code: n.code, flags: n.flags};
  if (n.kind === KIND.image) info.number = n.a + 1;
  if (n.kind === KIND.marker || n.kind === KIND.segment) {
    info.marker = n.code;
    info.name = markerName(n.code);
    if (n.kind === KIND.segment && n.code >= 0xE0 && n.code <= 0xEF && APP_NAMES[n.b]) info.app = APP_NAMES[n.b];
  }
  if (n.kind === KIND.ifd) info.name = n.code === 0 ? `IFD${n.c}` : IFD_NAMES[n.code] ?? 'IFD';
  if (n.kind === KIND.ifd_entry) {
    info.tag = n.code;
    const ifd = node(t, n.parent);
    info.name = moduleClass.tagName(ifd.code, n.code) || undefined;
  }
  if (n.kind === KIND.ciff_record) info.tag = n.code;
  if (n.kind === KIND.app12_record && n.a > 1) {
    // Its key, as the file spells it (without the '=').
    info.name = latin1.decode(analysis.file().subarray(n.offset, n.offset + Math.min(n.a - 1, 64)));
  }
  return info;
}

function page(path, from, n) {
  const i = resolve(path);
  if (i === null) return {total: 0, from, items: []};
  const list = childList(i);
  const t = tape();
  const items = [];
  for (let k = from; k < Math.min(list.length, from + n); k++) {
    items.push(describe(t, path === '' ? String(k) : `${path}.${k}`, list[k], k));
  }
  return {total: list.length, from, items};
}

// ---- the layout of the file's bytes -----------------------------------

function segmentKind(marker) {
  if (marker >= 0xE0 && marker <= 0xEF) return 'app';
  if (marker === 0xFE) return 'comment';
  if (marker === 0xDB || marker === 0xC4 || marker === 0xCC || marker === 0xDD) return 'tables';
  if (marker >= 0xC0 && marker <= 0xCF) return 'frame';
  if (marker === 0xDA) return 'scan';
  return 'marker';
}

const KINDS = ['marker', 'app', 'comment', 'tables', 'frame', 'scan', 'data', 'trailer', 'unaccounted'];

function partKind(kind, code) {
  if (kind === KIND.trailer) return 'trailer';
  if (kind === KIND.unaccounted) return 'unaccounted';
  if (kind === KIND.segment) return segmentKind(code);
  if (kind === KIND.entropy_coded_data) return 'data';
  return 'marker';  // markers and their fill bytes
}

// Every part of the file as the decode tiles it: images' markers, segments
// and entropy-coded data, trailers, and the bytes that nothing accounts
// for; then bins of the bar, each with the kind that covers most of its
// bytes.
function makeLayout(parts, bins) {
  const n = parts.length / 5;
  const offsets = new Uint32Array(n);
  const lengths = new Uint32Array(n);
  const kinds = new Uint8Array(n);
  const nodes = new Uint32Array(n);
  const totals = new Array(KINDS.length).fill(0);
  let gaps = 0;
  for (let i = 0; i < n; i++) {
    offsets[i] = parts[5 * i];
    lengths[i] = parts[5 * i + 1];
    const kind = partKind(parts[5 * i + 2], parts[5 * i + 3]);
    nodes[i] = parts[5 * i + 4];
    kinds[i] = KINDS.indexOf(kind);
    totals[kinds[i]] += lengths[i];
    if (kind === 'unaccounted') gaps++;
  }
  map.layout = {offsets, lengths, kinds, nodes};
  const size = map.size;
  const width = Math.max(1, Math.min(bins, size));
  const cover = new Float64Array(width * KINDS.length);
  const scale = width / Math.max(size, 1);
  for (let i = 0; i < n; i++) {
    let from = offsets[i] * scale;
    const end = (offsets[i] + lengths[i]) * scale;
    while (from < end) {
      const bin = Math.min(Math.floor(from), width - 1);
      const next = Math.min(end, bin + 1);
      cover[bin * KINDS.length + kinds[i]] += next - from;
      if (next === from) break;
      from = next;
    }
  }
  const dominant = new Uint8Array(width);
  for (let b = 0; b < width; b++) {
    let best = 0;
    for (let k = 1; k < KINDS.length; k++) {
      if (cover[b * KINDS.length + k] > cover[b * KINDS.length + best]) best = k;
    }
    dominant[b] = best;
  }
  return {kinds: KINDS, bins: dominant, totals, gaps, size, parts: n};
}

// The part of the layout at a byte offset, with its node.
function partAt(offset) {
  const {offsets, lengths, kinds, nodes} = map.layout;
  let lo = 0;
  let hi = offsets.length - 1;
  if (hi < 0) return null;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return {offset: offsets[lo], length: lengths[lo], kind: KINDS[kinds[lo]], id: pathOf(nodes[lo])};
}

// ---- the report and the listing, a page at a time -----------------------

// The module keeps the pages of each (or, for a text too large to keep,
// renders a page again when asked for it).

const decoder = new TextDecoder();
let report = null;  // {seq} of the report made last

function pageText(which, k) {
  return decoder.decode(which === 'report' ? analysis.reportPage(k) : analysis.structurePage(k));
}

function pageCount(which) {
  return which === 'report' ? analysis.reportPageCount() : analysis.structurePageCount();
}

// The pages of a text in order, each to fn as text (with its number) until
// fn returns false: one rendering where the module keeps no pages.
function eachPage(which, fn) {
  let p = 0;
  let going = true;
  const each = (view) => {
    if (going) going = fn(decoder.decode(view), p) !== false;
    p++;
  };
  if (which === 'report') analysis.eachReportPage(each);
  else analysis.eachStructurePage(each);
}

// Matches of a query in the report: [page, index in the page's text, length].
function search(query, limit) {
  const matches = [];
  let more = false;
  const needle = query.toLocaleLowerCase();
  eachPage('report', (page, p) => {
    const hay = page.toLocaleLowerCase();
    // Lower case may change a text's length: such a page is searched as it is.
    const same = hay.length === page.length;
    const h = same ? hay : page;
    const n = same ? needle : query;
    for (let at = h.indexOf(n); at >= 0; at = h.indexOf(n, at + Math.max(n.length, 1))) {
      if (matches.length >= limit) {
        more = true;
        break;
      }
      matches.push([p, at, n.length]);
    }
    return !more;
  });
  return {matches, more};
}

// ---- report lines and nodes ---------------------------------------------

// Which report line tells of which node: the JPEG level's "NAME:" line of
// each marker and segment, in file order, and the Exif detail's "tag = N"
// line of each IFD entry, in order within its segment. Lines in between
// belong to the node before them.
function anchorsOf() {
  const anchors = [];  // [line, path]
  const lines = analysis.reportAnchorLines();
  const t = tape();
  const segments = [];  // [name, node index, path]
  childList(0).forEach((image, i) => {
    if ((t[image * NODE_WORDS + 4] & 0xFF) !== KIND.image) return;
    childList(image).forEach((j, k) => {
      const kind = t[j * NODE_WORDS + 4] & 0xFF;
      if (kind === KIND.marker || kind === KIND.segment) {
        segments.push([markerName(t[j * NODE_WORDS + 4] >>> 16), j, `${i}.${k}`]);
      }
    });
  });
  if (segments.length > 200000) return anchors;  // a hostile file: no links
  let next = 0;
  let entries = [];
  let nextEntry = 0;
  const segmentLine = /^JPEG >>> ([A-Z][A-Z0-9]*):$/;
  const entryLine = /^Exif >>> tag = (\d+) ,/;
  for (const [line, s] of lines) {
    let m = segmentLine.exec(s);
    if (m) {
      let k = next;
      while (k < segments.length && segments[k][0] !== m[1]) k++;
      if (k < segments.length) {
        anchors.push([line, segments[k][2]]);
        next = k + 1;
        entries = entriesOf(segments[k][1]);
        nextEntry = 0;
      }
    } else if ((m = entryLine.exec(s)) && entries.length) {
      const tag = Number(m[1]);
      let k = nextEntry;
      while (k < entries.length && entries[k][0] !== tag) k++;
      if (k < entries.length) {
        anchors.push([line, pathOf(entries[k][1])]);
        nextEntry = k + 1;
      }
    }
  }
  return anchors;
}

// The IFD entries inside a segment, in file order: [tag, node index].
function entriesOf(segment) {
  const t = tape();
  const out = [];
  const end = t[segment * NODE_WORDS + 2];
  for (let j = segment + 1; j < end && out.length < 100000; j++) {
    if ((t[j * NODE_WORDS + 4] & 0xFF) === KIND.ifd_entry) out.push([t[j * NODE_WORDS + 4] >>> 16, j]);
  }
  return out;
}

// ---- requests -----------------------------------------------------------

// A name is a JavaScript string, which may hold a lone surrogate: that has
// no UTF-8 form, so it goes in as U+FFFD.
function utf8Name(name) {
  return name.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

// The map's JSON line of the file loaded, or, as the command line writes it
// for a file it cannot read, the line of an empty one: added to parts of a
// Blob, with its line end.
function addJsonLine(parts, name, size) {
  if (size === 0) parts.push(moduleClass.loadErrorJson(utf8Name(name), 'empty_file', 'empty file'));
  else analysis.mapJson((view) => parts.push(view.slice()));
  parts.push('\n');
  return parts;
}

async function analyse(request) {
  const {seq, id, file, levels} = request;
  if (!module) start();
  const m = await module;
  const started = performance.now();
  const read = loadedId !== id;
  let loaded = started;
  if (read) {
    loadedId = null;
    map = null;
    const view = analysis.reserve(file.size);
    await readInto(file, view, (at) => self.postMessage({type: 'progress', seq, at, size: file.size}));
    loaded = performance.now();
    // The decode, once a file, counts as the analysis.
    analysis.commit(utf8Name(file.name));
    loadedId = id;
  }
  self.postMessage({type: 'progress', seq, at: file.size, size: file.size, analysing: true});
  analysis.analyze(levels.jpeg, levels.exif, levels.maker, REPORT_PAGE_LINES);
  report = {seq};
  // A copy: the view points into the module's memory, which the next
  // request may move.
  const thumbnail = analysis.thumbnail().slice().buffer;
  const heldJpeg = analysis.heldJpeg();
  const problems = analysis.reportProblems();
  const analysed = performance.now();
  let facts = null;
  let layout = null;
  let structurePages = null;
  let structureFirst = null;
  if (read) {
    // The document is the same at any levels: its views are made with a
    // newly read file only.
    map = makeMap(file.size);
    map.name = file.name;
    analysis.makeStructure(REPORT_PAGE_LINES);
    structurePages = pageCount('structure');
    structureFirst = pageText('structure', 0);
    facts = analysis.facts();
    layout = makeLayout(analysis.layout().slice(), request.bins || 1000);
  }
  const anchors = anchorsOf();
  const done = performance.now();
  self.postMessage({
    type: 'report', seq, id, levels, pages: pageCount('report'), first: pageText('report', 0),
    lines: REPORT_PAGE_LINES, thumbnail, heldJpeg, read, structurePages, structureFirst, facts, layout,
    problems, anchors, top: childList(0).length, loadMs: loaded - started, analyseMs: analysed - loaded,
    mapMs: done - analysed, heap: heapBytes(), decodes: analysis.decodes(),
  }, [thumbnail]);
}

// The map's JSON of each file of a list, one line each, as the command line's
// --json writes them; the file loaded last stays loaded.
async function batch(request) {
  const {seq, files, kind} = request;
  if (!module) start();
  await module;
  const limit = moduleClass.maxFileSize();
  const parts = [];
  for (const [i, file] of files.entries()) {
    loadedId = null;
    map = null;
    if (file.size > limit || file.size === 0) {
      // As the command line's line for a file it cannot read.
      if (kind === 'json') {
        if (file.size === 0) addJsonLine(parts, file.name, 0);
        else parts.push(moduleClass.loadErrorJson(utf8Name(file.name), 'too_large',
                                                  `file too large (more than ${limit} bytes for the page)`), '\n');
      }
    } else {
      await readInto(file, analysis.reserve(file.size), () => {});
      analysis.commit(utf8Name(file.name));
      if (kind === 'json') addJsonLine(parts, file.name, file.size);
      else parts.push({name: file.name, bytes: analysis.thumbnail().slice()});
    }
    self.postMessage({type: 'progress', seq, at: i + 1, size: files.length, batch: true});
  }
  self.postMessage({type: 'batch', seq, kind, parts});
}

// A question about the map of the file loaded; stale when another file
// took its place.
function answer(request) {
  const {type, rq} = request;
  if (!map || loadedId !== request.file) {
    self.postMessage({type, rq, stale: true});
  } else if (type === 'page') {
    self.postMessage({type, rq, id: request.id, ...page(request.id, request.from, request.count)});
  } else if (type === 'at') {
    self.postMessage({type, rq, part: partAt(request.offset)});
  } else if ((request.view === 'report' || request.view === 'cp932') && report?.seq !== request.report) {
    self.postMessage({type, rq, stale: true});
  } else if (type === 'text') {
    self.postMessage({type, rq, text: pageText(request.view, request.page)});
  } else if (type === 'whole') {
    const parts = [];
    eachPage(request.view, (text) => parts.push(text));
    self.postMessage({type, rq, text: parts.join('')});
  } else if (type === 'blob') {
    // Copies of the module's pieces, as the report is rendered again.
    const pieces = (each) => {
      const out = [];
      each((view) => out.push(view.slice()));
      return out;
    };
    const parts = {report: () => pieces((f) => analysis.eachReportPage(f)), cp932: () => pieces((f) => analysis.reportCp932(f)),
                   structure: () => [...pieces((f) => analysis.eachStructurePage(f)), '\n'], json: () => addJsonLine([], map.name, map.size)};
    const types = {report: 'text/plain;charset=utf-8', cp932: 'text/plain;charset=shift_jis',
                   structure: 'text/plain;charset=utf-8', json: 'application/json'};
    self.postMessage({type, rq, blob: new Blob(parts[request.view](), {type: types[request.view]})});
  } else if (type === 'search' && rq !== lastSearch) {
    // A newer query is on its way: this one is not searched (a report too
    // large to keep is rendered again for each).
    self.postMessage({type, rq, stale: true});
  } else if (type === 'search') {
    self.postMessage({type, rq, ...search(request.query, request.limit)});
  } else {
    self.postMessage({type, rq, stale: true});
  }
}

let queue = start().then((m) => self.postMessage({type: 'ready', limit: m.Analysis.maxFileSize()}),
                         (error) => self.postMessage({type: 'error', seq: 0, message: String(error)}));
let lastSearch = null;  // the rq of the last search asked for
self.onmessage = (event) => {
  const request = event.data;
  if (request.type === 'search') lastSearch = request.rq;
  queue = queue.then(() => {
    if (request.type === 'analyse') return analyse(request);
    if (request.type === 'batch') return batch(request);
    return answer(request);
  }).catch((error) => {
    const message = String(error && error.message || error);
    // A module that aborted (out of memory, say) is not used again: the page
    // starts another worker.
    const aborted = !['too-large', 'changed'].includes(message);
    if (aborted) {
      module = null;
      analysis = null;
      loadedId = null;
      map = null;
    }
    if (request.rq !== undefined) self.postMessage({type: request.type, rq: request.rq, stale: true});
    else self.postMessage({type: 'error', seq: request.seq, id: request.id, message, aborted});
  });
};
