// Runs the analysis off the page's thread. Holds the module and the bytes of
// the file analysed last, so that another level setting only re-makes the
// report. Requests are answered one at a time, in the order they came.
'use strict';

importScripts('kalvoren.js');

let module = null;  // a promise of the instantiated module
let analysis = null;
let loadedId = null;

function start() {
  module = createKalvoren().then((m) => {
    analysis = new m.Analysis();
    return m;
  });
  return module;
}

// A module that aborted (out of memory, say) is not used again.
function discard() {
  module = null;
  analysis = null;
  loadedId = null;
}

// The file's bytes straight into the module's memory, piece by piece as the
// browser reads them. Nothing allocates in the module meanwhile, so the view
// stays valid.
async function readInto(file, view) {
  if (view === null) throw new Error('too-large');
  const reader = file.stream().getReader();
  let at = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    if (value.length > view.length - at) throw new Error('the file changed while it was read');
    view.set(value, at);
    at += value.length;
  }
  if (at !== view.length) throw new Error('the file changed while it was read');
}

async function handle(request) {
  const {seq, id, file, levels} = request;
  if (!module) start();
  await module;
  const started = performance.now();
  const read = loadedId !== id;
  if (read) {
    loadedId = null;
    await readInto(file, analysis.reserve(file.size));
    // A name is a JavaScript string, which may hold a lone surrogate: that
    // has no UTF-8 form, so it goes in as U+FFFD.
    analysis.commit(file.name.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD'));
    loadedId = id;
  }
  const loaded = performance.now();
  analysis.analyze(levels.jpeg, levels.exif, levels.maker);
  const text = analysis.reportText();
  // Copies: the views point into the module's memory, which the next
  // request may move.
  const cp932 = analysis.reportBytes().slice().buffer;
  const thumbnail = analysis.thumbnail().slice().buffer;
  // The map is the same at any levels: sent with a newly read file only.
  const json = read ? analysis.json() : null;
  const structure = read ? analysis.structure() : null;
  const done = performance.now();
  self.postMessage({
    type: 'report', seq, id, levels, text, cp932, thumbnail, read, json, structure,
    loadMs: loaded - started, analyseMs: done - loaded,
  }, [cp932, thumbnail]);
}

let queue = start().then(() => self.postMessage({type: 'ready'}), () => {});
self.onmessage = (event) => {
  const request = event.data;
  queue = queue.then(() => handle(request)).catch((error) => {
    if (!(error instanceof Error && error.message === 'too-large')) discard();
    self.postMessage({type: 'error', seq: request.seq, id: request.id, message: String(error && error.message || error)});
  });
};
