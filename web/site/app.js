// The page: the list of chosen files, the level settings, the report and its
// downloads, the map, the layout and the hex view. The analysis runs in
// worker.js, which also holds the map: the page asks it for what it shows,
// a page at a time, so that a file with millions of parts stays usable.
// No file leaves the browser.
'use strict';

const LANGUAGE_KEY = 'kalvoren.language';
// Children of a tree node shown at once, and bytes of a hex view page.
const TREE_PAGE = 200;
const HEX_PAGE = 4096;
// Matches of a search kept; the count says "more than" beyond.
const SEARCH_LIMIT = 10000;
// The browser decodes the image itself for the preview up to this size.
const PREVIEW_LIMIT = 256 << 20;
// A worker whose memory grew past this is replaced before another file, so
// that a large file's memory is given back.
const HEAP_KEEP = 256 << 20;

const $ = (id) => document.getElementById(id);
const state = {
  language: 'ja',
  files: [],       // {id, file}
  selected: null,  // id
  nextId: 1,
  seq: 0,          // of the latest request; older answers are dropped
  result: null,    // the latest report shown
  thumbnailUrl: null,
  previewUrl: null,
  status: null,    // [key, values, kind] of the status line
  map: null,       // {id, file, json, structure, facts, layout, top, heldJpeg}
  tab: 'report',
  node: null,      // the info of the map node chosen
  tree: null,      // {nodes: Map id -> {info, open, from, page}, top}
  hexPage: 0,
  limit: 1920 * 1024 * 1024,  // told by the worker when it is ready
  heap: 0,
  loadedId: null,  // of the file the worker holds
  search: {query: '', matches: [], at: -1, more: false},
  views: {report: {pages: [''], page: 0}, structure: {pages: [''], page: 0}},
};

function text(key, values = {}) {
  const s = TEXTS[state.language][key] ?? TEXTS.ja[key] ?? key;
  return s.replace(/\{(\w+)\}/g, (_, k) => String(values[k] ?? ''));
}

function formatNumber(n) {
  return new Intl.NumberFormat(state.language).format(n);
}

function hex(n, width = 8) {
  return '0x' + n.toString(16).toUpperCase().padStart(width, '0');
}

// ---- language ------------------------------------------------------------

function applyLanguage(language) {
  state.language = TEXTS[language] ? language : 'ja';
  document.documentElement.lang = state.language;
  $('language').value = state.language;
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = text(el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-title]')) el.title = text(el.dataset.i18nTitle);
  renderList();
  renderStatus();
  renderImagesAlt();
  renderAlert();
  renderPager('report');
  renderPager('structure');
  renderSearchCount();
  if (state.map) {
    renderTree();
    renderHex();
    renderLayoutText();
  }
  renderFacts();
}

function storedLanguage() {
  try {
    return localStorage.getItem(LANGUAGE_KEY) || 'ja';
  } catch {
    return 'ja';  // storage may be off (private windows, file policies)
  }
}

$('language').addEventListener('change', (event) => {
  try {
    localStorage.setItem(LANGUAGE_KEY, event.target.value);
  } catch {
    // The choice then lasts for this visit only.
  }
  applyLanguage(event.target.value);
});

// ---- status and alert ----------------------------------------------------

// kind: '' (fine), 'warning' (a result with problems) or 'failed'.
function setStatus(key, values = {}, kind = '') {
  state.status = [key, values, kind];
  renderStatus();
}

function reasonText(reason) {
  if (reason === 'too-large') return text('tooLarge', {limit: formatNumber(state.limit)});
  if (reason === 'changed') return text('changed');
  if (/Aborted|out of memory|memory access out of bounds|allocation/i.test(reason)) return text('outOfMemory');
  return reason;
}

function renderStatus() {
  const el = $('status');
  if (!state.status) {
    el.textContent = '';
    el.className = '';
    return;
  }
  const [key, values, kind] = state.status;
  const shown = {...values};
  for (const k of Object.keys(shown)) if (typeof shown[k] === 'number') shown[k] = formatNumber(shown[k]);
  if (values.reason !== undefined) shown.reason = reasonText(values.reason);
  let line = text(key, shown);
  if (values.problems) line += ' ・ ' + text('problems', {count: formatNumber(values.problems), first: values.first});
  el.textContent = line;
  el.className = kind;
}

let alertKey = null;
function showAlert(key) {
  alertKey = key;
  renderAlert();
}
function renderAlert() {
  $('alert').hidden = !alertKey;
  $('alert').textContent = alertKey ? text(alertKey) : '';
}

// ---- the file list -------------------------------------------------------

function addFiles(fileList) {
  const added = [];
  for (const file of fileList) {
    const entry = {id: state.nextId++, file};
    state.files.push(entry);
    added.push(entry);
  }
  if (added.length === 0) return;
  renderList();
  select(added[0].id, true);
}

function renderList() {
  const list = $('list');
  list.replaceChildren();
  for (const {id, file} of state.files) {
    const item = document.createElement('li');
    item.role = 'option';
    item.id = `file-${id}`;
    item.dataset.id = String(id);
    item.setAttribute('aria-selected', String(id === state.selected));
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = file.name;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = text('bytes', {size: formatNumber(file.size)});
    item.append(name, size);
    list.append(item);
  }
  if (state.selected !== null) list.setAttribute('aria-activedescendant', `file-${state.selected}`);
  else list.removeAttribute('aria-activedescendant');
  const none = state.files.length === 0;
  $('clear').disabled = none;
  $('remove').disabled = state.selected === null;
  $('save-all-json').disabled = none;
  $('save-all-thumbnails').disabled = none;
  if (none) {
    setView('report', [text('empty')]);
    setView('structure', [text('empty')]);
    document.body.dataset.state = 'empty';
  }
}

function select(id, chosen = false) {
  state.selected = id;
  for (const item of $('list').children) item.setAttribute('aria-selected', String(item.dataset.id === String(id)));
  $('list').setAttribute('aria-activedescendant', `file-${id}`);
  $(`file-${id}`)?.scrollIntoView({block: 'nearest'});
  $('remove').disabled = false;
  analyse(chosen);
}

function moveSelection(step) {
  const at = state.files.findIndex((f) => f.id === state.selected);
  const next = state.files[Math.min(Math.max(at + step, 0), state.files.length - 1)];
  if (next && next.id !== state.selected) select(next.id);
}

function clearResult() {
  state.seq++;
  showResult(null);
  showMap(null);
  state.status = null;
  renderStatus();
  showProgress(null);
}

function removeSelected() {
  const at = state.files.findIndex((f) => f.id === state.selected);
  if (at < 0) return;
  state.files.splice(at, 1);
  const next = state.files[Math.min(at, state.files.length - 1)];
  state.selected = null;
  clearResult();
  renderList();
  if (next) select(next.id);
}

$('list').addEventListener('click', (event) => {
  const item = event.target.closest('li[data-id]');
  if (item) select(Number(item.dataset.id));
});
$('list').addEventListener('keydown', (event) => {
  if (event.key === 'Delete' || event.key === 'Backspace') {
    event.preventDefault();
    removeSelected();
    $('list').focus();
    return;
  }
  const steps = {ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity};
  if (!(event.key in steps) || state.files.length === 0) return;
  event.preventDefault();
  const step = steps[event.key];
  if (Number.isFinite(step)) moveSelection(step);
  else select(state.files[step < 0 ? 0 : state.files.length - 1].id);
});
$('remove').addEventListener('click', removeSelected);
$('clear').addEventListener('click', () => {
  state.files = [];
  state.selected = null;
  clearResult();
  renderList();
});

$('choose').addEventListener('click', () => $('input').click());
$('input').addEventListener('change', (event) => {
  addFiles(event.target.files);
  event.target.value = '';  // the same file chosen again is added again
});

const drop = $('drop');
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    if (!event.dataTransfer?.types.includes('Files')) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    drop.classList.add('over');
  });
}
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  if (!event.dataTransfer?.types.includes('Files')) return;
  event.preventDefault();  // a file dropped anywhere is analysed, never opened in place of the page
  drop.classList.remove('over');
  addFiles(event.dataTransfer.files);
});

// ---- levels --------------------------------------------------------------

const LEVELS = ['jpeg', 'exif', 'maker'];

function levels() {
  const chosen = {};
  for (const name of LEVELS) chosen[name] = Number(document.querySelector(`input[name=${name}]:checked`).value);
  return chosen;
}

for (const input of document.querySelectorAll('#levels input')) input.addEventListener('change', () => analyse());

// ---- the worker ----------------------------------------------------------

let worker = null;
let nextAsk = 1;
const asked = new Map();  // rq -> resolve

function startWorker() {
  if (location.protocol === 'file:') {
    // Browsers run no worker for a page opened as a file.
    showAlert('fileUrl');
    document.body.dataset.state = 'error';
    $('choose').disabled = true;
    return;
  }
  try {
    worker = new Worker('worker.js');
  } catch (error) {
    showAlert('fileUrl');
    document.body.dataset.state = 'error';
    setStatus('workerFailed', {reason: String(error.message || error)}, 'failed');
    worker = null;
    return;
  }
  state.loadedId = null;
  state.heap = 0;
  worker.onmessage = (event) => answer(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    console.warn('kalvoren worker:', event.message);
    document.body.dataset.state = 'error';
    setStatus('workerFailed', {reason: event.message || 'worker.js'}, 'failed');
    stopWorker();
  };
}

function stopWorker() {
  if (worker) worker.terminate();
  worker = null;
  state.loadedId = null;
  for (const resolve of asked.values()) resolve(null);
  asked.clear();
}

// A question about the map of the file shown; null when it is gone.
function ask(message) {
  if (!worker || !state.map) return Promise.resolve(null);
  const rq = nextAsk++;
  return new Promise((resolve) => {
    asked.set(rq, resolve);
    worker.postMessage({...message, rq, file: state.map.id});
  });
}

function analyse(chosen = false) {
  const entry = state.files.find((f) => f.id === state.selected);
  if (!entry) return;
  const seq = ++state.seq;
  if (entry.file.size > state.limit) {
    showResult(null);
    showMap(null);
    setView('report', ['']);
    setStatus('failed', {reason: 'too-large'}, 'failed');
    document.body.dataset.state = 'error';
    return;
  }
  // A file's memory is given back before the next one.
  if (worker && state.loadedId !== entry.id && state.heap > HEAP_KEEP) stopWorker();
  if (!worker) startWorker();
  if (!worker) return;
  document.body.dataset.state = 'busy';
  setStatus('busy');
  showProgress({at: 0, size: entry.file.size});
  state.scrollToResult = chosen;
  worker.postMessage({type: 'analyse', seq, id: entry.id, file: entry.file, levels: levels(),
                      bins: layoutBins()});
}

function answer(message) {
  if (message.rq !== undefined) {
    const resolve = asked.get(message.rq);
    asked.delete(message.rq);
    if (resolve) resolve(message.stale ? null : message);
    return;
  }
  if (message.type === 'ready') {
    state.limit = message.limit;
    return;
  }
  if (message.seq !== state.seq) return;
  if (message.type === 'progress') {
    showProgress(message);
    return;
  }
  if (message.type === 'batch') {
    finishBatch(message);
    return;
  }
  showProgress(null);
  if (message.type === 'error') {
    if (message.aborted) stopWorker();
    showResult(null);
    showMap(null);
    setView('report', ['']);
    setStatus('failed', {reason: message.message}, 'failed');
    document.body.dataset.state = 'error';
    return;
  }
  showReport(message);
}

async function showReport(message) {
  const entry = state.files.find((f) => f.id === message.id);
  state.loadedId = message.id;
  state.heap = message.heap;
  if (message.read) await showMap(entry, message);
  if (message.seq !== state.seq) return;
  showResult({...message, name: entry.file.name, size: entry.file.size});
  const problems = message.problems;
  const values = {
    size: entry.file.size,
    load: Math.round(message.loadMs * 10) / 10,
    analyse: Math.round(message.analyseMs * 10) / 10,
  };
  if (problems.errors) {
    values.problems = problems.errors;
    values.first = problems.firstError.message;
  }
  if (!message.heldJpeg) setStatus('notJpeg', {}, 'failed');
  else setStatus(message.read ? 'done' : 'doneAgain', values, problems.errors ? 'warning' : '');
  const status = $('status');
  status.dataset.loadMs = String(message.loadMs);
  status.dataset.analyseMs = String(message.analyseMs);
  status.dataset.mapMs = String(message.mapMs);
  status.dataset.decodes = String(message.decodes);
  document.body.dataset.state = message.heldJpeg ? 'ready' : 'error';
  document.body.dataset.outcome = message.heldJpeg ? (problems.errors ? 'problems' : 'fine') : 'not-jpeg';
  // On a phone the results are below the files: bring them into view.
  if (state.scrollToResult && window.matchMedia('(max-width: 60em)').matches) {
    const box = $('result').getBoundingClientRect();
    if (box.top > window.innerHeight * 0.6) $('result').scrollIntoView({block: 'start'});
  }
  state.scrollToResult = false;
}

function showProgress(message) {
  const box = $('progress-box');
  if (!message) {
    box.hidden = true;
    return;
  }
  box.hidden = false;
  const bar = $('progress');
  if (message.batch) {
    bar.max = message.size;
    bar.value = message.at;
    setStatus('batch', {at: message.at, size: message.size});
  } else if (message.analysing || message.size === 0) {
    bar.removeAttribute('value');  // the analysis itself: no steps to show
    setStatus('busy');
  } else {
    bar.max = message.size;
    bar.value = message.at;
    setStatus('reading', {at: message.at, size: message.size});
  }
}

// Cancelling ends the worker: a long read or analysis stops at once.
function cancel() {
  if ($('progress-box').hidden) return;
  stopWorker();
  state.seq++;
  showProgress(null);
  showResult(null);
  showMap(null);
  setView('report', ['']);
  setStatus('cancelled', {}, 'warning');
  document.body.dataset.state = 'cancelled';
}
$('cancel').addEventListener('click', cancel);

// ---- the result ----------------------------------------------------------

function showResult(result) {
  state.result = result;
  setView('report', result ? {count: result.pages, first: result.first, seq: result.seq} : ['']);
  $('report').dataset.file = result ? result.name : '';
  state.anchors = result ? result.anchors : [];
  if (state.thumbnailUrl) URL.revokeObjectURL(state.thumbnailUrl);
  state.thumbnailUrl = null;
  const hasThumbnail = Boolean(result && result.thumbnail.byteLength > 0);
  if (hasThumbnail) {
    state.thumbnailUrl = URL.createObjectURL(new Blob([result.thumbnail], {type: 'image/jpeg'}));
    $('thumbnail-image').src = state.thumbnailUrl;
  } else {
    $('thumbnail-image').removeAttribute('src');
  }
  $('thumbnail').hidden = !hasThumbnail;
  renderImagesAlt();
  $('save-cp932').disabled = !result;
  $('save-utf8').disabled = !result;
  $('copy').disabled = !result;
  $('save-thumbnail').disabled = !hasThumbnail;
  $('save-thumbnail').title = result && !hasThumbnail ? text('noThumbnail') : '';
  $('save-structure').disabled = !(result && state.map);
  runSearch(false);
}

function renderImagesAlt() {
  $('thumbnail-image').alt = state.result ? text('thumbnailAlt', {name: state.result.name}) : '';
  $('preview-image').alt = state.map ? text('previewAlt', {name: state.map.file.name}) : '';
}

// The image itself, decoded by the browser; a file it cannot show says so.
function showPreview(map) {
  if (state.previewUrl) URL.revokeObjectURL(state.previewUrl);
  state.previewUrl = null;
  const img = $('preview-image');
  img.removeAttribute('src');
  $('preview').hidden = !(map && map.heldJpeg);
  $('preview').dataset.state = '';
  if (!map || !map.heldJpeg) return;
  const caption = $('preview-caption');
  caption.textContent = text('preview');
  caption.dataset.i18n = 'preview';
  if (map.file.size > PREVIEW_LIMIT) {
    caption.dataset.i18n = 'previewTooLarge';
    caption.textContent = text('previewTooLarge');
    $('preview').dataset.state = 'too-large';
    return;
  }
  state.previewUrl = URL.createObjectURL(map.file);
  img.hidden = false;
  img.onload = () => { $('preview').dataset.state = 'shown'; };
  img.onerror = () => {
    if (state.map !== map) return;
    img.hidden = true;
    caption.dataset.i18n = 'previewFailed';
    caption.textContent = text('previewFailed');
    $('preview').dataset.state = 'failed';
  };
  img.src = state.previewUrl;
}

// ---- paged text: the report and the structure listing ------------------

// A view shows one page of lines. Its pages are the page's own (a few words)
// or the worker's: it holds the text and hands over the page asked for.
function setView(name, pages, page = 0) {
  const remote = Array.isArray(pages) ? null : pages;
  state.views[name] = {
    count: remote ? remote.count : pages.length, page: 0, text: '', local: remote ? null : pages,
    remote, cache: new Map(remote ? [[0, remote.first]] : []),
  };
  return showPage(name, page);
}

async function pageText(name, page) {
  const view = state.views[name];
  if (view.local) return view.local[page];
  if (view.cache.has(page)) return view.cache.get(page);
  const answer = await ask({type: 'text', view: name, page, report: view.remote.seq});
  if (!answer) return null;
  if (view.cache.size > 8) view.cache.clear();
  view.cache.set(page, answer.text);
  return answer.text;
}

async function showPage(name, page) {
  const view = state.views[name];
  page = Math.max(0, Math.min(page, view.count - 1));
  const text = await pageText(name, page);
  if (text === null || state.views[name] !== view) return false;
  view.page = page;
  view.text = text;
  $(name).textContent = text;
  $(name).dataset.page = String(page);
  renderPager(name);
  if (name === 'report') renderHighlights();
  return true;
}

function renderPager(name) {
  const view = state.views[name];
  const pager = $(`${name}-pager`);
  pager.hidden = view.count < 2;
  pager.querySelector('.where').textContent = text('pageOf', {page: formatNumber(view.page + 1),
                                                               pages: formatNumber(view.count)});
  pager.querySelector('[data-step="-1"]').disabled = view.page === 0;
  pager.querySelector('[data-step="1"]').disabled = view.page >= view.count - 1;
}

for (const name of ['report', 'structure']) {
  $(`${name}-pager`).addEventListener('click', (event) => {
    const button = event.target.closest('button[data-step]');
    if (button) showPage(name, state.views[name].page + Number(button.dataset.step));
  });
}

// The whole text of a view (for copying).
async function wholeText(name) {
  const view = state.views[name];
  if (view.local) return view.local.join('');
  const answer = await ask({type: 'whole', view: name, report: view.remote.seq});
  return answer ? answer.text : null;
}

// The bytes of a download the worker holds: the report (UTF-8 or CP932), the
// listing or the map's JSON.
async function workerBlob(kind) {
  const answer = await ask({type: 'blob', view: kind, report: state.views.report.remote?.seq});
  return answer ? answer.blob : null;
}

// ---- search and copy -----------------------------------------------------

let searchToken = 0;

async function runSearch(move = true) {
  const query = $('search').value;
  const token = ++searchToken;
  const s = {query, matches: [], at: -1, more: false};
  if (query && state.result) {
    const answer = await ask({type: 'search', query, limit: SEARCH_LIMIT, view: 'report',
                              report: state.views.report.remote?.seq});
    if (token !== searchToken) return;
    if (answer) {
      s.matches = answer.matches;
      s.more = answer.more;
    }
    if (s.matches.length) {
      const page = state.views.report.page;
      const first = s.matches.findIndex(([p]) => p >= page);
      s.at = first >= 0 ? first : 0;
    }
  }
  if (token !== searchToken) return;
  state.search = s;
  renderSearchCount();
  if (move && s.at >= 0) await goToMatch(s.at);
  else renderHighlights();
}

async function goToMatch(i) {
  const s = state.search;
  if (!s.matches.length) return;
  s.at = (i + s.matches.length) % s.matches.length;
  const [page, at, length] = s.matches[s.at];
  if (state.views.report.page !== page) await showPage('report', page);
  else renderHighlights();
  if (state.tab !== 'report') showTab('report');
  scrollToText($('report'), at, length);
  renderSearchCount();
}

function renderSearchCount() {
  const s = state.search;
  const el = $('search-count');
  if (!s.query) el.textContent = '';
  else if (!s.matches.length) el.textContent = text('searchNone');
  else el.textContent = text(s.more ? 'searchMany' : 'searchCount', {at: formatNumber(s.at + 1),
                                                                     count: formatNumber(s.matches.length)});
}

// Highlights by ranges over the page's one text node: no element per match
// or line, so a long page stays one node.
function renderHighlights() {
  if (!globalThis.CSS?.highlights) return;
  const node = $('report').firstChild;
  const all = [];
  const current = [];
  const s = state.search;
  if (node && s.query) {
    const page = state.views.report.page;
    s.matches.forEach(([p, at, length], i) => {
      if (p !== page || all.length > 2000) return;
      const range = new Range();
      range.setStart(node, at);
      range.setEnd(node, Math.min(at + length, node.length));
      (i === s.at ? current : all).push(range);
    });
  }
  CSS.highlights.set('kalvoren-search', new Highlight(...all));
  CSS.highlights.set('kalvoren-current', new Highlight(...current));
  const lines = [];
  if (node && state.lineMark && state.lineMark.page === state.views.report.page) {
    const range = new Range();
    range.setStart(node, Math.min(state.lineMark.from, node.length));
    range.setEnd(node, Math.min(state.lineMark.to, node.length));
    lines.push(range);
  }
  CSS.highlights.set('kalvoren-line', new Highlight(...lines));
}

function scrollToText(el, at, length) {
  const node = el.firstChild;
  if (!node) return;
  const range = new Range();
  range.setStart(node, Math.min(at, node.length));
  range.setEnd(node, Math.min(at + Math.max(length, 1), node.length));
  const box = range.getBoundingClientRect();
  const frame = el.getBoundingClientRect();
  el.scrollTop += box.top - frame.top - el.clientHeight / 3;
  const after = range.getBoundingClientRect();
  if (after.top < 0 || after.bottom > window.innerHeight) {
    window.scrollBy(0, after.top - window.innerHeight / 3);
  }
}

let searchTimer = 0;
$('search').addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => runSearch(true), 120);
});
$('search').addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  goToMatch(state.search.at + (event.shiftKey ? -1 : 1));
});
$('search-next').addEventListener('click', () => goToMatch(state.search.at + 1));
$('search-prev').addEventListener('click', () => goToMatch(state.search.at - 1));

$('copy').addEventListener('click', async () => {
  const name = state.tab;
  try {
    await navigator.clipboard.writeText(await wholeText(name));
    $('search-count').textContent = text('copied');
  } catch {
    $('search-count').textContent = text('copyFailed');
  }
});

// ---- downloads -----------------------------------------------------------

function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function download(name, parts, type) {
  const url = URL.createObjectURL(parts instanceof Blob ? parts : new Blob(parts, {type}));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function saveFromWorker(kind, name) {
  const blob = await workerBlob(kind);
  if (blob) download(name, blob);
}

function saveCp932() {
  const r = state.result;
  if (r) saveFromWorker('cp932', `${baseName(r.name)}.txt`);
}
$('save-cp932').addEventListener('click', saveCp932);
$('save-utf8').addEventListener('click', () => {
  const r = state.result;
  if (r) saveFromWorker('report', `${baseName(r.name)}-utf8.txt`);
});
$('save-thumbnail').addEventListener('click', () => {
  const r = state.result;
  // The desktop program's name for an extracted thumbnail.
  if (r && r.thumbnail.byteLength > 0) download(`_${r.name}`, [r.thumbnail], 'image/jpeg');
});
$('save-structure').addEventListener('click', () => {
  // As the command line writes one file's listing: a blank line after it.
  if (state.map) saveFromWorker('structure', `${baseName(state.map.file.name)}-structure.txt`);
});
$('save-json').addEventListener('click', () => {
  // One line with its end, as the command line's JSON Lines give one file.
  // The map is recorded by a walk of its own, in a worker that ends after,
  // so that its memory (far more than the document's on a file of many
  // markers) is given back.
  if (state.map) startBatch('json', [state.map.file], `${baseName(state.map.file.name)}.json`);
});

// ---- every file of the list at once ---------------------------------------

// A worker of its own, so that the file shown stays loaded; ended after.
let batchWorker = null;
let batchSeq = 0;
let batchStatus = null;  // the status line of the file shown, back after the batch
let batchName = '';  // of the download

function startBatch(kind, files = state.files.map((f) => f.file), name = 'kalvoren-maps.jsonl') {
  if (files.length === 0 || location.protocol === 'file:') return;
  batchName = name;
  if (batchWorker) batchWorker.terminate();
  batchWorker = new Worker('worker.js');
  const seq = ++batchSeq;
  batchStatus = state.status;
  showProgress({batch: true, at: 0, size: files.length});
  batchWorker.onmessage = (event) => {
    const m = event.data;
    if (seq !== batchSeq) return;
    if (m.type === 'progress') showProgress(m);
    else if (m.type === 'batch') finishBatch(m);
    else if (m.type === 'error' && m.seq === seq) {
      endBatch();
      setStatus('failed', {reason: m.message}, 'failed');
    }
  };
  batchWorker.postMessage({type: 'batch', seq, kind, files});
}

function endBatch() {
  if (batchWorker) batchWorker.terminate();
  batchWorker = null;
  showProgress(null);
  state.status = batchStatus;
  renderStatus();
}

function finishBatch(message) {
  endBatch();
  if (message.kind === 'json') {
    download(batchName, message.parts, 'application/x-ndjson');
    return;
  }
  const entries = message.parts.filter((p) => p.bytes.length > 0);
  if (entries.length === 0) {
    setStatus('noThumbnails', {}, 'warning');
    return;
  }
  const used = new Set();
  const named = entries.map(({name, bytes}) => {
    let n = `_${name}`;
    for (let k = 2; used.has(n); k++) n = `_${baseName(name)} (${k})${name.slice(baseName(name).length)}`;
    used.add(n);
    return {name: n, bytes};
  });
  download('kalvoren-thumbnails.zip', zip(named), 'application/zip');
}

$('save-all-json').addEventListener('click', () => startBatch('json'));
$('save-all-thumbnails').addEventListener('click', () => startBatch('thumbnails'));

// A ZIP archive of stored (uncompressed) files: the thumbnails are JPEG
// already. Names in UTF-8 (flag bit 11).
const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function zip(files) {
  const parts = [];
  const central = [];
  let at = 0;
  const encoder = new TextEncoder();
  for (const {name, bytes} of files) {
    const n = encoder.encode(name);
    const crc = crc32(bytes);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034B50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, 0x0800, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, bytes.length, true);
    local.setUint32(22, bytes.length, true);
    local.setUint16(26, n.length, true);
    parts.push(local, n, bytes);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014B50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 20, true);
    entry.setUint16(8, 0x0800, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, bytes.length, true);
    entry.setUint32(24, bytes.length, true);
    entry.setUint16(28, n.length, true);
    entry.setUint32(42, at, true);
    central.push(entry, n);
    at += 30 + n.length + bytes.length;
  }
  const size = central.reduce((s, p) => s + p.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054B50, true);
  end.setUint16(8, files.length, true);
  end.setUint16(10, files.length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, at, true);
  return [...parts, ...central, end];
}

// ---- the file map --------------------------------------------------------

async function showMap(entry, message = null) {
  if (!entry || !message) {
    state.map = null;
    state.node = null;
    state.tree = null;
    $('map').hidden = true;
    $('layout').hidden = true;
    setView('structure', ['']);
    showPreview(null);
    renderFacts();
    return;
  }
  state.map = {id: entry.id, file: entry.file, facts: message.facts,
               layout: message.layout, heldJpeg: message.heldJpeg};
  state.node = null;
  state.lineMark = null;
  state.tree = {nodes: new Map(), top: {info: {id: '', count: message.top}, open: true, from: 0, page: null}};
  state.hexPage = 0;
  $('map').hidden = false;
  setView('structure', {count: message.structurePages, first: message.structureFirst, seq: null});
  showPreview(state.map);
  renderFacts();
  showLayout();
  renderHex();
  // The tree's first level, and the first image opened where there are few.
  const top = state.tree.top;
  if (await loadChildren(top, 0) && top.total <= 20 && top.page.length) {
    const first = state.tree.nodes.get(top.page[0]);
    if (first.info.count) await setOpen(first, true);
  }
  renderTree();
}

const HUFFMAN_CLASSES = ['DC', 'AC'];
const APP12_SECTIONS = ['', '[picture info]', '[camera info]', '[diag info]'];

function nodeLabel(info) {
  const own = (key) => TEXTS[state.language][`kind_${key}`] ?? key;
  switch (info.key) {
    case 'image': return `${text('image')} ${info.number}`;
    case 'marker': return info.name || hex(info.marker, 2);
    case 'segment': return `${info.name || hex(info.marker, 2)}${info.app ? ` ${info.app}` : ''}`;
    case 'trailer': return `${own('trailer')}${info.code ? `: ${text(`trailer_${info.code}`)}` : ''}`;
    case 'frame_component':
    case 'scan_component': return `${own('component')} ${info.code}`;
    case 'quantization_table': return `${text('key_quantization_tables')} ${info.code}`;
    case 'huffman_table':
      return `${text('key_huffman_tables')} ${HUFFMAN_CLASSES[info.code >> 4] ?? info.code >> 4} ${info.code & 15}`;
    case 'ifd':
    case 'tiff': return info.name || 'TIFF';
    case 'ifd_entry': return info.name ? `${info.name} (${hex(info.tag, 4)})` : hex(info.tag, 4);
    case 'mpf_entry': return `${own('mpf_entry')} ${info.index + 1}`;
    case 'ciff': return 'CIFF';
    case 'ciff_heap': return text('key_heaps');
    case 'ciff_record': return `${text('key_records')} ${hex(info.tag, 4)}`;
    case 'app12_section': return APP12_SECTIONS[info.code] ?? own('app12_section');
    case 'app12_record': return info.name ? `${text('key_records')}: ${info.name}` : text('key_records');
    default: return own(info.key);
  }
}

function treeNode(info) {
  let node = state.tree.nodes.get(info.id);
  if (!node) {
    node = {info, open: false, from: 0, page: null};
    state.tree.nodes.set(info.id, node);
  }
  return node;
}

async function loadChildren(node, from) {
  const tree = state.tree;
  const answer = await ask({type: 'page', id: node.info.id, from, count: TREE_PAGE});
  if (!answer || state.tree !== tree) return false;
  node.from = answer.from;
  node.total = answer.total;
  node.page = answer.items.map((info) => treeNode(info).info.id);
  return true;
}

function renderTree() {
  const tree = $('map-tree');
  if (!state.tree) {
    tree.replaceChildren();
    return;
  }
  const fragment = document.createDocumentFragment();
  const add = (node, into, level) => {
    if (!node.page) return;
    if (node.from > 0) into.append(moreItem(node, -1, level));
    for (const id of node.page) {
      const child = state.tree.nodes.get(id);
      const info = child.info;
      const item = document.createElement('li');
      item.role = 'treeitem';
      item.id = `node-${id}`;
      item.dataset.node = id;
      item.setAttribute('aria-level', String(level));
      item.setAttribute('aria-selected', String(state.node?.id === id));
      const row = document.createElement('span');
      row.className = 'node';
      const toggle = document.createElement('span');
      toggle.className = 'toggle';
      toggle.setAttribute('aria-hidden', 'true');
      toggle.textContent = info.count ? (child.open ? '▾' : '▸') : '';
      const label = document.createElement('span');
      label.className = 'label';
      label.textContent = nodeLabel(info);
      const where = document.createElement('span');
      where.className = 'where';
      where.textContent = `${hex(info.offset)} ${info.length === null ? text('lengthUnknown') : formatNumber(info.length)}`;
      row.append(toggle, label, ' ', where);
      item.append(row);
      if (info.count) {
        item.setAttribute('aria-expanded', String(child.open));
        if (child.open && child.page) {
          const group = document.createElement('ul');
          group.role = 'group';
          add(child, group, level + 1);
          item.append(group);
        }
      }
      into.append(item);
    }
    if (node.from + node.page.length < node.total) into.append(moreItem(node, 1, level));
  };
  add(state.tree.top, fragment, 1);
  tree.replaceChildren(fragment);
  const selected = state.node && $(`node-${state.node.id}`);
  if (selected) tree.setAttribute('aria-activedescendant', selected.id);
  else tree.removeAttribute('aria-activedescendant');
}

// The row that shows the page of children before or after the one shown.
function moreItem(node, step, level) {
  const item = document.createElement('li');
  item.role = 'treeitem';
  item.className = 'more';
  item.id = `more-${node.info.id || 'top'}-${step}`;
  item.dataset.more = String(step);
  item.dataset.parent = node.info.id;
  item.setAttribute('aria-level', String(level));
  item.setAttribute('aria-selected', 'false');
  const from = node.from + step * TREE_PAGE;
  const row = document.createElement('span');
  row.className = 'node';
  row.textContent = step < 0 ? text('childrenBefore', {count: formatNumber(TREE_PAGE)})
    : text('childrenAfter', {count: formatNumber(Math.min(TREE_PAGE, node.total - from)),
                             from: formatNumber(from + 1),
                             to: formatNumber(Math.min(from + TREE_PAGE, node.total)),
                             total: formatNumber(node.total)});
  item.append(row);
  return item;
}

function nodeById(id) {
  return id === '' ? state.tree.top : state.tree.nodes.get(id);
}

async function turnChildren(parentId, step) {
  const node = nodeById(parentId);
  if (!node) return;
  const from = Math.max(0, node.from + step * TREE_PAGE);
  if (await loadChildren(node, from)) {
    renderTree();
    const first = node.page[step < 0 ? node.page.length - 1 : 0];
    if (first !== undefined) chooseNode(state.tree.nodes.get(first).info, {focus: true});
  }
}

async function setOpen(node, open) {
  node.open = open;
  if (open && !node.page) await loadChildren(node, 0);
  renderTree();
}

// Opens the way to a node (each of its parents, on the page of children that
// holds it), then chooses it.
async function revealNode(id, options = {}) {
  const tree = state.tree;
  if (!tree || id === null || id === undefined) return;
  const steps = id.split('.').map(Number);
  let parent = tree.top;
  let path = '';
  for (const step of steps) {
    const want = Math.floor(step / TREE_PAGE) * TREE_PAGE;
    if (!parent.page || parent.from !== want) {
      if (!(await loadChildren(parent, want))) return;
    }
    parent.open = true;
    path = path === '' ? String(step) : `${path}.${step}`;
    parent = state.tree.nodes.get(path);
    if (!parent) return;
  }
  renderTree();
  chooseNode(parent.info, options);
}

function chooseNode(info, {focus = false, fromReport = false, fromLayout = false} = {}) {
  state.node = info;
  for (const item of $('map-tree').querySelectorAll('[role=treeitem]')) {
    item.setAttribute('aria-selected', String(item.dataset.node === info?.id));
  }
  const item = info && $(`node-${info.id}`);
  if (item) {
    $('map-tree').setAttribute('aria-activedescendant', item.id);
    item.scrollIntoView({block: 'nearest'});
  }
  if (focus) $('map-tree').focus();
  if (info) state.hexPage = Math.floor(info.offset / HEX_PAGE);
  renderHex();
  if (!fromReport && info) markReportLine(info.id);
  if (!fromLayout) renderLayoutText();
}

$('map-tree').addEventListener('click', (event) => {
  const item = event.target.closest('[role=treeitem]');
  if (!item) return;
  if (item.dataset.more) {
    turnChildren(item.dataset.parent, Number(item.dataset.more));
    return;
  }
  const node = state.tree.nodes.get(item.dataset.node);
  if (node.info.count && (event.target.closest('.toggle') || state.node?.id === node.info.id)) {
    setOpen(node, !node.open);
  }
  chooseNode(node.info);
});

// The tree's keys: up and down through the shown items, right and left to
// open and close, Enter the same as a click.
$('map-tree').addEventListener('keydown', (event) => {
  const tree = $('map-tree');
  const visible = [...tree.querySelectorAll('[role=treeitem]')];
  if (visible.length === 0) return;
  const at = visible.findIndex((item) => item.dataset.node !== undefined && item.dataset.node === state.node?.id);
  const current = visible[at];
  const node = current && state.tree.nodes.get(current.dataset.node);
  let next = null;
  if (event.key === 'ArrowDown') next = visible[Math.min(at + 1, visible.length - 1)];
  else if (event.key === 'ArrowUp') next = visible[Math.max(at - 1, 0)];
  else if (event.key === 'Home') next = visible[0];
  else if (event.key === 'End') next = visible[visible.length - 1];
  else if (event.key === 'ArrowRight' && node?.info.count && !node.open) setOpen(node, true);
  else if (event.key === 'ArrowLeft' && node?.open) setOpen(node, false);
  else if (event.key === 'ArrowLeft' && current) next = current.parentElement.closest('[role=treeitem]');
  else if (event.key === 'Enter' && node?.info.count) setOpen(node, !node.open);
  else return;
  event.preventDefault();
  if (!next) return;
  if (next.dataset.more) {
    turnChildren(next.dataset.parent, Number(next.dataset.more));
    return;
  }
  chooseNode(state.tree.nodes.get(next.dataset.node).info);
});

// ---- the hex view: the whole file, a page at a time ---------------------

let hexToken = 0;

async function renderHex() {
  const map = state.map;
  const token = ++hexToken;
  const node = state.node;
  if (!map) {
    $('hex').textContent = '';
    $('hex-title').textContent = '';
    return;
  }
  const size = map.file.size;
  const pages = Math.max(1, Math.ceil(size / HEX_PAGE));
  state.hexPage = Math.max(0, Math.min(state.hexPage, pages - 1));
  const from = state.hexPage * HEX_PAGE;
  const bytes = new Uint8Array(await map.file.slice(from, Math.min(size, from + HEX_PAGE)).arrayBuffer());
  if (token !== hexToken || state.map !== map) return;
  if (!node) {
    $('hex-title').textContent = text('hexHint');
  } else {
    const values = {name: nodeLabel(node), offset: hex(node.offset),
                    length: node.length === null ? '' : formatNumber(node.length)};
    $('hex-title').textContent = text(node.length === null ? 'hexTitleOpen' : 'hexTitle', values);
  }
  const mark = node ? [node.offset, node.offset + (node.length ?? 1)] : [0, 0];
  const view = $('hex');
  view.replaceChildren(hexDump(bytes, from, mark));
  // The node's first row in view.
  const first = view.querySelector('mark');
  if (first) view.scrollTop += first.getBoundingClientRect().top - view.getBoundingClientRect().top - 24;
  $('hex').dataset.page = String(state.hexPage);
  $('hex-where').textContent = text('hexWhere', {from: hex(from), to: hex(from + Math.max(bytes.length, 1) - 1),
                                                 size: formatNumber(size)});
  const pager = $('hex-pager');
  pager.querySelector('[data-hex=first]').disabled = state.hexPage === 0;
  pager.querySelector('[data-hex=previous]').disabled = state.hexPage === 0;
  pager.querySelector('[data-hex=next]').disabled = state.hexPage >= pages - 1;
  pager.querySelector('[data-hex=last]').disabled = state.hexPage >= pages - 1;
}

// 16 bytes a line: the file offset, the bytes, and those that are printable
// ASCII as themselves; the bytes in [markFrom, markTo) as <mark> on both sides.
function hexDump(bytes, base, [markFrom, markTo]) {
  const fragment = document.createDocumentFragment();
  let plain = '';
  let marked = '';
  const flush = () => {
    if (plain) fragment.append(plain);
    if (marked) fragment.append(element('mark', {}, marked));
    plain = '';
    marked = '';
  };
  const put = (s, inside) => {
    if (inside && plain) flush();
    if (!inside && marked) flush();
    if (inside) marked += s;
    else plain += s;
  };
  const within = (at) => at >= markFrom && at < markTo;
  for (let i = 0; i < bytes.length; i += 16) {
    const n = Math.min(16, bytes.length - i);
    put(`${i ? '\n' : ''}${(base + i).toString(16).padStart(8, '0')}  `, false);
    for (let k = 0; k < n; k++) {
      const at = base + i + k;
      put(bytes[i + k].toString(16).padStart(2, '0'), within(at));
      if (k < n - 1) put(k === 7 ? '  ' : ' ', within(at) && within(at + 1));
    }
    put(' '.repeat(48 - (3 * n - 1 + (n > 8 ? 1 : 0)) + 2), false);
    for (let k = 0; k < n; k++) {
      const b = bytes[i + k];
      put(b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.', within(base + i + k));
    }
  }
  flush();
  return fragment;
}

$('hex-pager').addEventListener('click', (event) => {
  const button = event.target.closest('button[data-hex]');
  if (!button || !state.map) return;
  const last = Math.max(0, Math.ceil(state.map.file.size / HEX_PAGE) - 1);
  state.hexPage = {first: 0, previous: state.hexPage - 1, next: state.hexPage + 1, last}[button.dataset.hex];
  renderHex();
});
$('hex-offset').addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' || !state.map) return;
  event.preventDefault();
  const v = event.target.value.trim();
  const n = /^0x[0-9a-f]+$/i.test(v) ? parseInt(v.slice(2), 16) : /^\d+$/.test(v) ? Number(v) : NaN;
  if (!Number.isFinite(n)) return;
  state.hexPage = Math.floor(Math.min(n, Math.max(state.map.file.size - 1, 0)) / HEX_PAGE);
  renderHex();
});

// ---- from a report line to its node and back ----------------------------

// The anchors are [line, node] in line order: a line belongs to the node of
// the last anchor at or before it.
function anchorBefore(line) {
  const anchors = state.anchors || [];
  let lo = 0;
  let hi = anchors.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (anchors[mid][0] <= line) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found >= 0 ? anchors[found] : null;
}

$('report').addEventListener('click', (event) => {
  if (!state.result || !window.getSelection().isCollapsed) return;  // a selection is being made
  const caret = document.caretRangeFromPoint?.(event.clientX, event.clientY);
  if (!caret || caret.startContainer.parentElement !== $('report')) return;
  const view = state.views.report;
  const page = view.text;
  let line = 0;
  for (let i = page.indexOf('\n'); i >= 0 && i < caret.startOffset; i = page.indexOf('\n', i + 1)) line++;
  const anchor = anchorBefore(view.page * state.result.lines + line);
  if (!anchor) return;
  markLine(view.page, line);
  revealNode(anchor[1], {fromReport: true});
});

function markLine(page, line) {
  const text = state.views.report.text;
  let from = 0;
  for (let n = 0; n < line; n++) from = text.indexOf('\n', from) + 1;
  let to = text.indexOf('\n', from);
  if (to < 0) to = text.length;
  state.lineMark = {page, from, to};
  renderHighlights();
}

// A node chosen elsewhere: its line of the report (or its nearest parent's)
// marked and brought into view.
async function markReportLine(id) {
  const anchors = state.anchors || [];
  let best = null;
  for (const [line, node] of anchors) {
    if (node === id) {
      best = line;
      break;
    }
    if (best === null && id.startsWith(node + '.')) best = line;
  }
  if (best === null) {
    state.lineMark = null;
    renderHighlights();
    return;
  }
  const lines = state.result.lines;
  const page = Math.floor(best / lines);
  if (state.views.report.page !== page && !(await showPage('report', page))) return;
  markLine(page, best % lines);
  if (state.tab === 'report') scrollToText($('report'), state.lineMark.from, 1);
}

// ---- the layout bar ------------------------------------------------------

const KIND_COLOURS = {
  marker: '#5f6368', app: '#1a73e8', comment: '#9334e6', tables: '#e37400', frame: '#d01884',
  scan: '#188038', data: '#81c995', trailer: '#f9ab00', unaccounted: '#d93025',
};

function layoutBins() {
  return Math.max(200, Math.min(2000, Math.round(($('layout').clientWidth || 1000) * devicePixelRatio)));
}

function showLayout() {
  const layout = state.map.layout;
  $('layout').hidden = !state.map.heldJpeg;
  const canvas = $('layout-bar');
  canvas.width = layout.bins.length;
  const g = canvas.getContext('2d');
  let b = 0;
  while (b < layout.bins.length) {
    let e = b;
    while (e < layout.bins.length && layout.bins[e] === layout.bins[b]) e++;
    const kind = layout.kinds[layout.bins[b]];
    g.fillStyle = KIND_COLOURS[kind];
    g.fillRect(b, 0, e - b, canvas.height);
    if (kind === 'unaccounted') {  // hatched, to be told apart without colour
      g.fillStyle = '#ffffff';
      for (let x = b; x < e; x += 4) g.fillRect(x, 0, 1, canvas.height);
    }
    b = e;
  }
  renderLayoutText();
}

function renderLayoutText() {
  if (!state.map) return;
  const layout = state.map.layout;
  const gap = layout.totals[layout.kinds.indexOf('unaccounted')];
  $('layout-bar').setAttribute('aria-label', text('layoutLabel', {size: formatNumber(layout.size),
                                                                  gap: formatNumber(gap),
                                                                  gaps: formatNumber(layout.gaps)}));
  const legend = $('layout-legend');
  legend.replaceChildren();
  layout.kinds.forEach((kind, k) => {
    if (!layout.totals[k]) return;
    const item = document.createElement('li');
    item.dataset.kind = kind;
    const swatch = document.createElement('span');
    swatch.className = `swatch kind-${kind}`;
    swatch.setAttribute('aria-hidden', 'true');
    item.append(swatch, `${text(`kind_${kind}`)} ${text('bytes', {size: formatNumber(layout.totals[k])})}`);
    legend.append(item);
  });
  const part = state.layoutPart;
  $('layout-part').textContent = part ? text('layoutPart', {kind: text(`kind_${part.kind}`), offset: hex(part.offset),
                                                            length: formatNumber(part.length)}) : '';
}

async function choosePart(offset) {
  const answer = await ask({type: 'at', offset});
  if (!answer || !answer.part) return;
  state.layoutPart = answer.part;
  renderLayoutText();
  if (answer.part.id !== null) {
    await revealNode(answer.part.id, {fromLayout: true});
  } else {
    state.hexPage = Math.floor(answer.part.offset / HEX_PAGE);
    chooseNode(null, {fromLayout: true});
  }
}

$('layout-bar').addEventListener('click', (event) => {
  if (!state.map) return;
  const box = event.currentTarget.getBoundingClientRect();
  const offset = Math.floor((event.clientX - box.left) / box.width * state.map.layout.size);
  choosePart(Math.max(0, Math.min(offset, state.map.layout.size - 1)));
});
$('layout-bar').addEventListener('keydown', (event) => {
  if (!state.map || !['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) return;
  event.preventDefault();
  const part = state.layoutPart;
  const size = state.map.layout.size;
  let offset = 0;
  if (event.key === 'End') offset = size - 1;
  else if (event.key === 'ArrowRight') offset = part ? part.offset + part.length : 0;
  else if (event.key === 'ArrowLeft') offset = part ? part.offset - 1 : 0;
  if (offset < 0 || offset >= size) return;
  choosePart(offset);
});

// ---- the report and the structure listing as tabs -----------------------

const TABS = ['report', 'structure'];

function showTab(name, focus = false) {
  state.tab = name;
  for (const tab of TABS) {
    const button = $(`tab-${tab}`);
    const shown = tab === name;
    button.setAttribute('aria-selected', String(shown));
    button.tabIndex = shown ? 0 : -1;
    $(`${tab}-panel`).hidden = !shown;
  }
  if (focus) $(`tab-${name}`).focus();
}

for (const tab of TABS) $(`tab-${tab}`).addEventListener('click', () => showTab(tab));
document.querySelector('[role=tablist]').addEventListener('keydown', (event) => {
  const at = TABS.indexOf(state.tab);
  const next = {ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: TABS.length - 1}[event.key];
  if (next === undefined) return;
  event.preventDefault();
  showTab(TABS[(next + TABS.length) % TABS.length], true);
});

// ---- the quality estimate and the GPS position --------------------------

function element(tag, attributes = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, v);
  el.append(...children);
  return el;
}

function table(head, rows) {
  const thead = element('thead', {}, element('tr', {}, ...head.map((h) => element('th', {scope: 'col'}, h))));
  return element('table', {}, thead, element('tbody', {}, ...rows));
}

const PARTS = ['overall', 'luminance', 'chrominance'];

function qualityRow(part, estimate) {
  const head = element('th', {scope: 'row'}, text(part));
  if (!estimate) {
    return element('tr', {'data-part': part}, head, element('td', {colspan: '4', class: 'none'}, text('noTable')));
  }
  const q = estimate.quality_high ? `${estimate.quality}–${estimate.quality_high}` : String(estimate.quality);
  return element('tr', {'data-part': part}, head,
                 element('td', {'data-key': 'method'}, text(estimate.method === 'exact' ? 'exact' : 'nearestScaling')),
                 element('td', {'data-key': 'quality'}, q),
                 element('td', {'data-key': 'distance'}, `${(estimate.distance * 100).toFixed(2)} %`),
                 element('td', {'data-key': 'equal_elements'}, String(estimate.equal_elements)));
}

function renderQuality(facts) {
  const body = $('quality-body');
  body.replaceChildren();
  const images = facts.quality.map((q, i) => [i, q]).filter(([, q]) => q);
  if (images.length === 0) {
    body.append(element('p', {class: 'none'}, text('qualityNone')));
    return;
  }
  const head = [text('part'), text('method'), text('qualityQ'), text('distance'), text('equalElements')];
  for (const [i, quality] of images) {
    // A file of several images names each; one image needs no name.
    if (facts.images > 1) body.append(element('h4', {}, `${text('image')} ${i + 1}`));
    const rows = PARTS.map((part) => qualityRow(part, quality[part]));
    body.append(element('div', {class: 'scroll', 'data-image': String(i)}, table(head, rows)));
  }
}

// Each decoded value with the tags it is made of (its reference first).
const GPS_VALUES = [
  ['latitude', [1, 2]],
  ['longitude', [3, 4]],
  ['altitude', [5, 6]],
  ['utc', [7, 29]],
];

// The hemisphere says the sign: the number is shown without one.
function coordinate(value, positive, negative) {
  return text('coordinate', {value: Math.abs(value).toFixed(6), side: text(value < 0 ? negative : positive)});
}

function gpsValue(key, gps) {
  const v = gps[key];
  if (key === 'latitude') return coordinate(v, 'north', 'south');
  if (key === 'longitude') return coordinate(v, 'east', 'west');
  if (key === 'altitude') return text('metres', {value: v.toFixed(1)});
  return v;
}

function renderGps(facts) {
  const body = $('gps-body');
  body.replaceChildren();
  const gps = facts.gps;
  if (!gps) {
    body.append(element('p', {class: 'none'}, text('gpsNone')));
    return;
  }
  const list = element('dl');
  for (const [key, tags] of GPS_VALUES) {
    const reasons = gps.problems.filter((p) => tags.includes(p.tag))
        .map((p) => `${gps.fields.find((f) => f.tag === p.tag)?.name ?? p.tag}: ${p.reason}`).join('; ');
    const dd = element('dd', {'data-key': key});
    if (gps[key] !== undefined) {
      dd.append(gpsValue(key, gps));
      if (reasons) dd.append(element('span', {class: 'note'}, text('note', {reasons})));
    } else if (reasons) {
      dd.append(text('damaged', {reasons}));
      dd.classList.add('damaged');
    } else {
      dd.append(text('notRecorded'));
      dd.classList.add('none');
    }
    list.append(element('dt', {}, text(key)), dd);
  }
  body.append(list);
  if (gps.latitude !== undefined && gps.longitude !== undefined) {
    // A plain link: the page itself asks nothing of the map's site.
    const lat = gps.latitude.toFixed(6);
    const lon = gps.longitude.toFixed(6);
    body.append(element('p', {}, element('a', {
      id: 'gps-map',
      href: `https://www.openstreetmap.org/?mlat=${lat}&mlon=${lon}#map=16/${lat}/${lon}`,
      target: '_blank',
      rel: 'noopener noreferrer',
    }, text('openMap'))));
  }
  if (gps.fields.length) {
    const rows = gps.fields.map((f) => element('tr', {}, element('td', {}, hex(f.tag, 4)),
                                               element('td', {}, f.name ?? ''), element('td', {}, f.value)));
    body.append(element('details', {}, element('summary', {}, text('gpsFields', {count: gps.fields.length})),
                        element('div', {class: 'scroll'}, table([text('tag'), text('name'), text('value')], rows))));
  }
}

function renderFacts() {
  const facts = state.map?.facts;
  // A file with no JPEG data has no quality or position to show.
  const shown = Boolean(facts && state.map.heldJpeg);
  $('quality').hidden = !shown;
  $('gps').hidden = !shown;
  if (!shown) return;
  // A language change keeps an opened list of fields open.
  const open = $('gps-body').querySelector('details')?.open;
  renderQuality(facts);
  renderGps(facts);
  const details = $('gps-body').querySelector('details');
  if (details && open) details.open = true;
}

// ---- keys ----------------------------------------------------------------

document.addEventListener('keydown', (event) => {
  const key = event.key.toLowerCase();
  if (event.key === 'Escape' && !$('progress-box').hidden) {
    event.preventDefault();
    if (batchWorker) endBatch();
    else cancel();
    return;
  }
  if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) {
    if (key === 'o') {
      event.preventDefault();
      $('input').click();
    } else if (key === 's') {
      event.preventDefault();
      saveCp932();
    } else if (key === 'f' && state.result) {
      // The browser's own search sees one page of a long report only.
      event.preventDefault();
      $('search').focus();
      $('search').select();
    }
    return;
  }
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.target.closest('select, textarea, input[type=text], input[type=search]')) return;
  if (/^[1-9]$/.test(event.key)) {
    const n = Number(event.key) - 1;
    const input = document.querySelector(`input[name=${LEVELS[Math.floor(n / 3)]}][value="${n % 3}"]`);
    if (!input.checked) {
      input.checked = true;
      analyse();
    }
    event.preventDefault();
  }
});

// ---- start ---------------------------------------------------------------

applyLanguage(storedLanguage());
startWorker();  // the module loads while files are being chosen
if (document.body.dataset.state === 'loading') document.body.dataset.state = 'empty';
// Offline use once the page has been opened (where the browser allows
// service workers: https, or a server on this machine).
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.register('offline.js').catch(() => {});
}
// Installed as an application, JPEG files opened with it arrive here.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async (params) => {
    if (params.files?.length) addFiles(await Promise.all(params.files.map((handle) => handle.getFile())));
  });
}
