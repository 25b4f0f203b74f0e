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

async function handle(request) {
  const {seq, id, file, levels} = request;
  if (!module) start();
  await module;
  const started = performance.now();
  if (loadedId !== id) {
    loadedId = null;
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (!analysis.load(file.name, bytes)) throw new Error('too-large');
    loadedId = id;
  }
  const loaded = performance.now();
  analysis.analyze(levels.jpeg, levels.exif, levels.maker);
  const text = analysis.reportText();
  // Copies: the views point into the module's memory, which the next
  // request may move.
  const cp932 = analysis.reportBytes().slice().buffer;
  const thumbnail = analysis.thumbnail().slice().buffer;
  const done = performance.now();
  self.postMessage({
    type: 'report', seq, id, levels, text, cp932, thumbnail,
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
