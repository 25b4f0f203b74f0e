// Runs the analysis off the page's thread. Holds the module, the bytes of the
// file analysed last and its map, so that another level setting only re-makes
// the report, and the page asks for the map's nodes a page of them at a time:
// a file can have millions, and the page draws only those in view.
'use strict';

importScripts('kalvoren.js');

let module = null;  // a promise of the instantiated module
let analysis = null;
let loadedId = null;
let heapBytes = () => 0;
let moduleClass = null;  // the module's Analysis, for its class functions
let map = null;     // the map of the file loaded last (see makeMap)

// Lines of the report a page shows: a hostile file can make hundreds of
// thousands, which no page lays out at once in reasonable time.
const REPORT_PAGE_LINES = 5000;

function start() {
  module = createKalvoren().then((m) => {
    analysis = new m.Analysis();
    moduleClass = m.Analysis;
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

// ---- the map's nodes ---------------------------------------------------

// A node is an object of the map's JSON with an offset; objects without one
// are walked through, so that their nodes hang from the nearest node above.
// Nodes are named by their path of child indexes from the top ("3.0.12").

function plural(key) {
  return key === 'segments' ? 'segment' : key;
}

// The bytes a node covers, or null where the map does not say.
function extent(key, node) {
  if (key === 'image') {
    let end = node.offset + 2;
    for (const segment of node.segments) {
      end = Math.max(end, segment.offset + extent('segment', segment));
      const data = segment.scan?.data;
      if (data) end = Math.max(end, data.offset + data.length);
    }
    return end - node.offset;
  }
  if (typeof node.length === 'number') {
    // A segment's length field counts itself, not its marker.
    return key === 'segment' ? node.length + 2 : node.length;
  }
  if (key === 'segment') return 2;  // a marker alone
  if ((key === 'quantization_tables') && Array.isArray(node.values)) return 1 + 64 * (node.precision ? 2 : 1);
  if (key === 'huffman_tables' && Array.isArray(node.symbols)) return 17 + node.symbols.length;
  if (key === 'entries') return 12;
  if (key === 'ifds' && typeof node.entry_count === 'number') return 2 + 12 * node.entry_count + 4;
  return null;
}

function childrenOf(value) {
  const out = [];
  const walk = (key, v, index) => {
    if (Array.isArray(v)) {
      v.forEach((item, i) => walk(key, item, i));
      return;
    }
    if (v === null || typeof v !== 'object') return;
    if (typeof v.offset === 'number') {
      out.push({key, value: v, index});
      return;
    }
    for (const [k, inner] of Object.entries(v)) walk(plural(k), inner, -1);
  };
  for (const [k, v] of Object.entries(value)) walk(plural(k), v, -1);
  return out;
}

function makeMap(parsed, size) {
  const images = parsed.images;
  const errors = parsed.errors;
  const top = images.length + (parsed.thumbnail ? 1 : 0) + errors.length;
  const m = {
    parsed, size, top,
    cache: new Map(),  // path -> children, for the nodes opened
  };
  // The top level is counted, not listed: a hostile file has a million images.
  m.topChild = (i) => {
    if (i < images.length) return {key: 'image', value: images[i], index: i};
    i -= images.length;
    if (parsed.thumbnail) {
      if (i === 0) return {key: 'thumbnail', value: parsed.thumbnail, index: -1};
      i -= 1;
    }
    return {key: 'errors', value: errors[i], index: i};
  };
  return m;
}

function children(path) {
  if (path === '') return null;  // the top: see topChild
  let list = map.cache.get(path);
  if (!list) {
    list = childrenOf(resolve(path).value);
    if (map.cache.size > 2000) map.cache.clear();
    map.cache.set(path, list);
  }
  return list;
}

function resolve(path) {
  const steps = path.split('.').map(Number);
  let node = map.topChild(steps[0]);
  let at = String(steps[0]);
  for (const step of steps.slice(1)) {
    node = children(at)[step];
    at += '.' + step;
  }
  return node;
}

function count(path) {
  return path === '' ? map.top : children(path).length;
}

function describe(path, {key, value, index}) {
  const info = {id: path, key, index, offset: value.offset, length: extent(key, value),
                count: key === 'image' ? value.segments.length : childrenOf(value).length};
  for (const k of ['name', 'marker', 'tag', 'id', 'message']) {
    if (value[k] !== undefined && typeof value[k] !== 'object') info[k] = value[k];
  }
  if (key === 'errors') info.errorKey = value.key;
  else if (typeof value.key === 'string') info.name = info.name ?? value.key;
  return info;
}

function page(path, from, n) {
  const total = count(path);
  const items = [];
  for (let i = from; i < Math.min(total, from + n); i++) {
    const id = path === '' ? String(i) : `${path}.${i}`;
    items.push(describe(id, path === '' ? map.topChild(i) : children(path)[i]));
  }
  return {total, from, items};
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
// The level-free decode's kinds of node (its NodeKind) that the bar shows.
const NODE_TRAILER = 2;
const NODE_UNACCOUNTED = 3;
const NODE_SEGMENT = 6;
const NODE_ENTROPY = 7;

function partKind(node, code) {
  if (node === NODE_TRAILER) return 'trailer';
  if (node === NODE_UNACCOUNTED) return 'unaccounted';
  if (node === NODE_SEGMENT) return segmentKind(code);
  if (node === NODE_ENTROPY) return 'data';
  return 'marker';  // markers and their fill bytes
}

// The map's nodes by offset (segments and scan data), to find the node of a
// part of the bar.
function mapIndex() {
  const index = [];
  map.parsed.images.forEach((image, i) => {
    image.segments.forEach((segment, j) => {
      index.push([segment.offset, `${i}.${j}`]);
      const data = segment.scan?.data;
      if (data) {
        const k = childrenOf(segment).findIndex((c) => c.value === data);
        if (k >= 0) index.push([data.offset, `${i}.${j}.${k}`]);
      }
    });
  });
  index.sort((x, y) => x[0] - y[0]);
  return index;
}

function nodeAt(offset) {
  const index = map.index;
  let lo = 0;
  let hi = index.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (index[mid][0] === offset) return index[mid][1];
    if (index[mid][0] < offset) lo = mid + 1;
    else hi = mid - 1;
  }
  return null;
}

// Every part of the file as the level-free decode tiles it: images' markers,
// segments and entropy-coded data, trailers, and the bytes that nothing
// accounts for; then bins of the bar, each with the kind that covers most of
// its bytes.
function makeLayout(quads, bins) {
  const n = quads.length / 4;
  const offsets = new Uint32Array(n);
  const lengths = new Uint32Array(n);
  const kinds = new Uint8Array(n);
  const totals = new Array(KINDS.length).fill(0);
  let gaps = 0;
  for (let i = 0; i < n; i++) {
    offsets[i] = quads[4 * i];
    lengths[i] = quads[4 * i + 1];
    const kind = partKind(quads[4 * i + 2], quads[4 * i + 3]);
    kinds[i] = KINDS.indexOf(kind);
    totals[kinds[i]] += lengths[i];
    if (kind === 'unaccounted') gaps++;
  }
  map.layout = {offsets, lengths, kinds};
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

// The part of the layout at a byte offset, with its node of the map.
function partAt(offset) {
  const {offsets, lengths, kinds} = map.layout;
  let lo = 0;
  let hi = offsets.length - 1;
  if (hi < 0) return null;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  if (!map.index) map.index = mapIndex();
  return {offset: offsets[lo], length: lengths[lo], kind: KINDS[kinds[lo]], id: nodeAt(offsets[lo])};
}

// ---- the report and the listing, a page at a time -----------------------

const decoder = new TextDecoder();
let report = null;     // {seq, starts} of the report made last
let structure = null;  // {starts} of the listing of the file loaded

// Where each page of lines begins in UTF-8 bytes, and where the last ends.
function pageStarts(view) {
  const starts = [0];
  let at = 0;
  while (at < view.length) {
    for (let lines = 0; lines < REPORT_PAGE_LINES && at < view.length; lines++) {
      const nl = view.indexOf(10, at);
      at = nl < 0 ? view.length : nl + 1;
    }
    starts.push(at);
  }
  if (starts.length === 1) starts.push(0);  // one empty page
  return starts;
}

function viewOf(which) {
  return which === 'report' ? analysis.reportUtf8() : analysis.structureUtf8();
}

function pageText(which, k) {
  const starts = (which === 'report' ? report : structure).starts;
  return decoder.decode(viewOf(which).subarray(starts[k], starts[k + 1]));
}

function pageCount(which) {
  return (which === 'report' ? report : structure).starts.length - 1;
}

// Matches of a query in the report: [page, index in the page's text, length].
function search(query, limit) {
  const matches = [];
  let more = false;
  const needle = query.toLocaleLowerCase();
  for (let p = 0; p < pageCount('report') && !more; p++) {
    const page = pageText('report', p);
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
  }
  return {matches, more};
}

// ---- report lines and nodes ---------------------------------------------

// Which report line tells of which node: the JPEG level's "NAME:" line of
// each segment, in the order of the map, and the Exif detail's "tag = N"
// line of each entry, in order within its segment. Lines in between belong
// to the node before them.
function anchorsOf() {
  const anchors = [];  // [line, path]
  const segments = [];
  map.parsed.images.forEach((image, i) => image.segments.forEach((s, j) => segments.push([s, `${i}.${j}`])));
  if (segments.length > 200000) return anchors;  // a hostile file: no links
  let next = 0;
  let entries = [];
  let nextEntry = 0;
  const segmentLine = /^JPEG >>> ([A-Z][A-Z0-9]*):$/;
  const entryLine = /^Exif >>> tag = (\d+) ,/;
  for (let p = 0; p < pageCount('report'); p++) {
    const text = pageText('report', p);
    let line = p * REPORT_PAGE_LINES;
    for (let from = 0; from < text.length;) {
      let end = text.indexOf('\n', from);
      if (end < 0) end = text.length;
      const s = text.slice(from, Math.min(end, from + 80));
      let m = segmentLine.exec(s);
      if (m) {
        let k = next;
        while (k < segments.length && segments[k][0].name !== m[1]) k++;
        if (k < segments.length) {
          anchors.push([line, segments[k][1]]);
          next = k + 1;
          entries = [];
          collectEntries(segments[k][1], entries);
          nextEntry = 0;
        }
      } else if ((m = entryLine.exec(s)) && entries.length) {
        const tag = Number(m[1]);
        let k = nextEntry;
        while (k < entries.length && entries[k][0] !== tag) k++;
        if (k < entries.length) {
          anchors.push([line, entries[k][1]]);
          nextEntry = k + 1;
        }
      }
      line++;
      from = end + 1;
    }
  }
  return anchors;
}

function collectEntries(path, into) {
  const list = children(path);
  list.forEach((c, i) => {
    const p = `${path}.${i}`;
    if (c.key === 'entries') into.push([c.value.tag, p]);
    if (into.length < 100000) collectEntries(p, into);
  });
}

// ---- requests -----------------------------------------------------------

// The GPS IFD of the first Exif segment that has one, and each image's
// quality estimate: what the page's panels show.
function factsOf(parsed) {
  let gps = null;
  for (const image of parsed.images) {
    for (const segment of image.segments) {
      if (!gps && segment.exif?.gps) gps = segment.exif.gps;
    }
  }
  const quality = parsed.images.length <= 64 ? parsed.images.map((image) => image.quality ?? null) : [];
  return {gps, quality, images: parsed.images.length, errors: parsed.errors.length,
          firstError: parsed.errors[0] ?? null, truncated: parsed.truncated};
}

// A name is a JavaScript string, which may hold a lone surrogate: that has
// no UTF-8 form, so it goes in as U+FFFD.
function utf8Name(name) {
  return name.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

// The map's JSON line of the file loaded, or, as the command line writes it
// for a file it cannot read, the line of an empty one.
function jsonLine(name, size) {
  if (size === 0) return moduleClass.loadErrorJson(utf8Name(name), 'empty_file', 'empty file');
  return analysis.json();
}

async function analyse(request) {
  const {seq, id, file, levels} = request;
  if (!module) start();
  const m = await module;
  const started = performance.now();
  const read = loadedId !== id;
  if (read) {
    loadedId = null;
    map = null;
    const view = analysis.reserve(file.size);
    await readInto(file, view, (at) => self.postMessage({type: 'progress', seq, at, size: file.size}));
    analysis.commit(utf8Name(file.name));
    loadedId = id;
  }
  const loaded = performance.now();
  self.postMessage({type: 'progress', seq, at: file.size, size: file.size, analysing: true});
  analysis.analyze(levels.jpeg, levels.exif, levels.maker);
  report = {seq, starts: pageStarts(analysis.reportUtf8())};
  // A copy: the view points into the module's memory, which the next
  // request may move.
  const thumbnail = analysis.thumbnail().slice().buffer;
  const heldJpeg = analysis.heldJpeg();
  const analysed = performance.now();
  let facts = null;
  let layout = null;
  let structurePages = null;
  let structureFirst = null;
  if (read) {
    // The map is the same at any levels: made with a newly read file only.
    map = makeMap(JSON.parse(analysis.json()), file.size);
    map.name = file.name;
    analysis.makeStructure();
    structure = {starts: pageStarts(analysis.structureUtf8())};
    structurePages = pageCount('structure');
    structureFirst = pageText('structure', 0);
    facts = factsOf(map.parsed);
    layout = makeLayout(analysis.layout().slice(), request.bins || 1000);
  }
  const anchors = anchorsOf();
  const done = performance.now();
  self.postMessage({
    type: 'report', seq, id, levels, pages: pageCount('report'), first: pageText('report', 0),
    lines: REPORT_PAGE_LINES, thumbnail, heldJpeg, read, structurePages, structureFirst, facts, layout,
    anchors, top: map.top, loadMs: loaded - started, analyseMs: analysed - loaded, mapMs: done - analysed,
    heap: heapBytes(),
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
        parts.push(file.size === 0 ? jsonLine(file.name, 0)
          : moduleClass.loadErrorJson(utf8Name(file.name), 'too_large',
                                      `file too large (more than ${limit} bytes for the page)`), '\n');
      }
    } else {
      await readInto(file, analysis.reserve(file.size), () => {});
      analysis.commit(utf8Name(file.name));
      analysis.analyze(1, 1, 1);
      if (kind === 'json') parts.push(jsonLine(file.name, file.size), '\n');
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
    self.postMessage({type, rq, text: decoder.decode(viewOf(request.view))});
  } else if (type === 'blob') {
    const parts = {report: () => [analysis.reportUtf8()], cp932: () => [analysis.reportBytes()],
                   structure: () => [analysis.structureUtf8(), '\n'], json: () => [jsonLine(map.name, map.size), '\n']};
    const types = {report: 'text/plain;charset=utf-8', cp932: 'text/plain;charset=shift_jis',
                   structure: 'text/plain;charset=utf-8', json: 'application/json'};
    self.postMessage({type, rq, blob: new Blob(parts[request.view](), {type: types[request.view]})});
  } else if (type === 'search') {
    self.postMessage({type, rq, ...search(request.query, request.limit)});
  } else {
    self.postMessage({type, rq, stale: true});
  }
}

let queue = start().then((m) => self.postMessage({type: 'ready', limit: m.Analysis.maxFileSize()}),
                         (error) => self.postMessage({type: 'error', seq: 0, message: String(error)}));
self.onmessage = (event) => {
  const request = event.data;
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
