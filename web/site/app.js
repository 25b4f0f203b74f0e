// The page: the list of chosen files, the level settings, the report and its
// downloads. The analysis runs in worker.js; no file leaves the browser.
'use strict';

const TEXTS = {
  ja: {
    tagline: 'JPEG ファイルの構造とメタデータの解析レポート。ファイルはこのブラウザーの中だけで読まれ、どこにも送られません。',
    language: '表示言語',
    files: 'ファイル',
    drop: 'JPEG ファイルをここにドロップ',
    choose: 'ファイルを選択…',
    chooseKey: 'Ctrl+O',
    clear: '一覧を空にする',
    levels: '表示レベル',
    jpeg: 'JPEG情報',
    exif: 'Exif情報',
    maker: 'メーカー情報',
    hidden: '非表示',
    summary: '概要',
    detail: '詳細',
    result: '解析結果',
    report: 'レポート',
    structure: '構造一覧',
    saveStructure: '構造一覧を保存',
    saveCp932: 'レポートを保存（CP932）',
    saveKey: 'Ctrl+S',
    saveUtf8: 'レポートを保存（UTF-8）',
    saveThumbnail: 'サムネイルを保存',
    thumbnail: '埋め込みサムネイル',
    thumbnailAlt: '{name} の埋め込みサムネイル',
    map: 'ファイルマップ',
    saveJson: 'ファイルマップを保存（JSON）',
    image: '画像',
    hexTitle: '{name}: オフセット {offset}、{length} バイト',
    hexFirst: '{name}: オフセット {offset}、{length} バイトのうち先頭 {shown} バイト',
    mapTruncated: 'このファイルは要素が多すぎるため、マップは途中までです。',
    hexHint: 'ツリーの項目を選ぶと、そのバイトがここに表示されます。',
    keys: 'キー操作: Ctrl+O ファイルを選択、↑↓ 一覧のファイルを選ぶ、1〜9 表示レベル（デスクトップ版の Ctrl+1〜9 と同じ順）、Ctrl+S レポートを保存',
    empty: 'ファイルを選ぶか、ここにドロップしてください。',
    busy: '解析中…',
    done: '{size} バイト・読み込み {load} ms・解析 {analyse} ms',
    doneAgain: '{size} バイト・解析 {analyse} ms',
    noThumbnail: 'サムネイルはありません',
    failed: '解析できませんでした: {reason}',
    tooLarge: 'ファイルが大きすぎます（2 GiB まで）',
    workerFailed: '解析モジュールを読み込めませんでした: {reason}',
    bytes: '{size} バイト',
    quality: '画質の推定',
    qualityNone: '量子化テーブルがないため、画質は推定できません。',
    part: '対象',
    overall: '全体',
    luminance: '輝度',
    chrominance: '色差',
    method: '方法',
    exact: '完全一致',
    nearestScaling: '最も近い倍率',
    qualityQ: 'Q（範囲）',
    distance: '差',
    equalElements: '一致した要素',
    noTable: 'テーブルなし',
    gps: 'GPS 位置',
    gpsNone: 'このファイルには GPS 情報がありません。',
    latitude: '緯度',
    longitude: '経度',
    altitude: '高度',
    utc: '時刻（UTC）',
    coordinate: '{value}°（{side}）',
    north: '北緯',
    south: '南緯',
    east: '東経',
    west: '西経',
    metres: '{value} m',
    notRecorded: '記録なし',
    damaged: '値なし（データが壊れています: {reasons}）',
    note: '注意: {reasons}',
    openMap: '地図で開く（OpenStreetMap、新しいタブ）',
    gpsFields: 'GPS IFD の全項目（{count}）',
    tag: 'タグ',
    name: '名前',
    value: '値',
  },
  en: {
    tagline: 'Structure and metadata report of JPEG files. Files are read inside this browser only and sent nowhere.',
    language: 'Language',
    files: 'Files',
    drop: 'Drop JPEG files here',
    choose: 'Choose files…',
    chooseKey: 'Ctrl+O',
    clear: 'Clear the list',
    levels: 'Display levels',
    jpeg: 'JPEG information',
    exif: 'Exif information',
    maker: 'Maker information',
    hidden: 'Hidden',
    summary: 'Summary',
    detail: 'Detail',
    result: 'Analysis',
    report: 'Report',
    structure: 'Structure',
    saveStructure: 'Save structure listing',
    saveCp932: 'Save report (CP932)',
    saveKey: 'Ctrl+S',
    saveUtf8: 'Save report (UTF-8)',
    saveThumbnail: 'Save thumbnail',
    thumbnail: 'Embedded thumbnail',
    thumbnailAlt: 'Embedded thumbnail of {name}',
    map: 'File map',
    saveJson: 'Save file map (JSON)',
    image: 'Image',
    hexTitle: '{name}: offset {offset}, {length} bytes',
    hexFirst: '{name}: offset {offset}, the first {shown} of {length} bytes',
    mapTruncated: 'This file has too many elements: the map stops part of the way.',
    hexHint: 'Choose an item of the tree to see its bytes here.',
    keys: 'Keys: Ctrl+O choose files, ↑↓ pick a file in the list, 1–9 display levels (the order of Ctrl+1–9 in the desktop program), Ctrl+S save the report',
    empty: 'Choose files or drop them here.',
    busy: 'Analysing…',
    done: '{size} bytes, read in {load} ms, analysed in {analyse} ms',
    doneAgain: '{size} bytes, analysed in {analyse} ms',
    noThumbnail: 'No thumbnail',
    failed: 'Could not analyse: {reason}',
    tooLarge: 'The file is too large (2 GiB at most)',
    workerFailed: 'The analysis module could not be loaded: {reason}',
    bytes: '{size} bytes',
    quality: 'Quality estimate',
    qualityNone: 'No quantization tables: the quality cannot be estimated.',
    part: 'Tables',
    overall: 'Overall',
    luminance: 'Luminance',
    chrominance: 'Chrominance',
    method: 'Method',
    exact: 'Exact',
    nearestScaling: 'Nearest scaling',
    qualityQ: 'Q (range)',
    distance: 'Difference',
    equalElements: 'Equal elements',
    noTable: 'No table',
    gps: 'GPS position',
    gpsNone: 'This file has no GPS information.',
    latitude: 'Latitude',
    longitude: 'Longitude',
    altitude: 'Altitude',
    utc: 'Time (UTC)',
    coordinate: '{value}° {side}',
    north: 'N',
    south: 'S',
    east: 'E',
    west: 'W',
    metres: '{value} m',
    notRecorded: 'Not recorded',
    damaged: 'No value (the data is damaged: {reasons})',
    note: 'Note: {reasons}',
    openMap: 'Open in a map (OpenStreetMap, new tab)',
    gpsFields: 'All fields of the GPS IFD ({count})',
    tag: 'Tag',
    name: 'Name',
    value: 'Value',
  },
};
const LANGUAGE_KEY = 'kalvoren.language';

const $ = (id) => document.getElementById(id);
const state = {
  language: 'ja',
  files: [],       // {id, file}
  selected: null,  // id
  nextId: 1,
  seq: 0,          // of the latest request; older answers are dropped
  result: null,    // the latest report shown
  thumbnailUrl: null,
  status: null,    // [key, values] of the status line
  map: null,       // {id, file, json, parsed, tree, structure} of the selected file
  tab: 'report',   // the view shown: the report or the structure listing
  node: null,      // the map node whose bytes the hex view shows
};

function text(key, values = {}) {
  const s = TEXTS[state.language][key] ?? TEXTS.ja[key] ?? key;
  return s.replace(/\{(\w+)\}/g, (_, k) => String(values[k] ?? ''));
}

function formatNumber(n) {
  return new Intl.NumberFormat(state.language).format(n);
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
  renderThumbnailAlt();
  if (state.map) {
    renderMap();
    showBytes(state.node);  // its title in the new language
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

// ---- status --------------------------------------------------------------

function setStatus(key, values = {}, failed = false) {
  state.status = [key, values, failed];
  renderStatus();
}

function renderStatus() {
  const el = $('status');
  if (!state.status) {
    el.textContent = '';
    return;
  }
  const [key, values, failed] = state.status;
  const shown = {...values};
  for (const k of Object.keys(shown)) if (typeof shown[k] === 'number') shown[k] = formatNumber(shown[k]);
  if (values.reason === 'too-large') shown.reason = text('tooLarge');
  el.textContent = text(key, shown);
  el.classList.toggle('failed', failed);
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
  select(added[0].id);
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
  $('clear').disabled = state.files.length === 0;
  if (state.files.length === 0) {
    $('report').textContent = text('empty');
    $('structure').textContent = text('empty');
    document.body.dataset.state = 'empty';
  }
}

function select(id) {
  state.selected = id;
  for (const item of $('list').children) item.setAttribute('aria-selected', String(item.dataset.id === String(id)));
  $('list').setAttribute('aria-activedescendant', `file-${id}`);
  $(`file-${id}`)?.scrollIntoView({block: 'nearest'});
  analyse();
}

function moveSelection(step) {
  const at = state.files.findIndex((f) => f.id === state.selected);
  const next = state.files[Math.min(Math.max(at + step, 0), state.files.length - 1)];
  if (next && next.id !== state.selected) select(next.id);
}

$('list').addEventListener('click', (event) => {
  const item = event.target.closest('li[data-id]');
  if (item) select(Number(item.dataset.id));
});
$('list').addEventListener('keydown', (event) => {
  const steps = {ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity};
  if (!(event.key in steps) || state.files.length === 0) return;
  event.preventDefault();
  const step = steps[event.key];
  if (Number.isFinite(step)) moveSelection(step);
  else select(state.files[step < 0 ? 0 : state.files.length - 1].id);
});
$('clear').addEventListener('click', () => {
  state.files = [];
  state.selected = null;
  state.seq++;
  showResult(null);
  showMap(null, null);
  state.status = null;
  renderStatus();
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

for (const input of document.querySelectorAll('#levels input')) input.addEventListener('change', analyse);

// ---- the analysis --------------------------------------------------------

let worker = null;

function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = (event) => answer(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    console.error('kalvoren worker:', event.message);
    document.body.dataset.state = 'error';
    setStatus('workerFailed', {reason: event.message || 'worker.js'}, true);
    worker = null;
  };
}

function analyse() {
  const entry = state.files.find((f) => f.id === state.selected);
  if (!entry) return;
  if (!worker) startWorker();
  const seq = ++state.seq;
  document.body.dataset.state = 'busy';
  setStatus('busy');
  worker.postMessage({seq, id: entry.id, file: entry.file, levels: levels()});
}

function answer(message) {
  if (message.seq !== state.seq) return;
  if (message.type === 'error') {
    showResult(null);
    showMap(null, null);
    $('report').textContent = '';
    setStatus('failed', {reason: message.message}, true);
    document.body.dataset.state = 'error';
    return;
  }
  const entry = state.files.find((f) => f.id === message.id);
  if (message.json !== null) showMap(entry, message.json, message.structure);
  showResult({...message, name: entry.file.name, size: entry.file.size});
  setStatus(message.read ? 'done' : 'doneAgain', {
    size: entry.file.size,
    load: Math.round(message.loadMs * 10) / 10,
    analyse: Math.round(message.analyseMs * 10) / 10,
  });
  const status = $('status');
  status.dataset.loadMs = String(message.loadMs);
  status.dataset.analyseMs = String(message.analyseMs);
  document.body.dataset.state = 'ready';
}

function showResult(result) {
  state.result = result;
  $('report').textContent = result ? result.text : '';
  $('report').dataset.file = result ? result.name : '';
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
  renderThumbnailAlt();
  $('save-cp932').disabled = !result;
  $('save-utf8').disabled = !result;
  $('save-thumbnail').disabled = !hasThumbnail;
  $('save-thumbnail').title = result && !hasThumbnail ? text('noThumbnail') : '';
  $('save-structure').disabled = !(result && state.map);
}

function renderThumbnailAlt() {
  $('thumbnail-image').alt = state.result ? text('thumbnailAlt', {name: state.result.name}) : '';
}

// ---- downloads -----------------------------------------------------------

function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function download(name, parts, type) {
  const url = URL.createObjectURL(new Blob(parts, {type}));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function saveCp932() {
  const r = state.result;
  if (r) download(`${baseName(r.name)}.txt`, [r.cp932], 'text/plain;charset=shift_jis');
}
$('save-cp932').addEventListener('click', saveCp932);
$('save-utf8').addEventListener('click', () => {
  const r = state.result;
  if (r) download(`${baseName(r.name)}-utf8.txt`, [r.text], 'text/plain;charset=utf-8');
});
$('save-thumbnail').addEventListener('click', () => {
  const r = state.result;
  // The desktop program's name for an extracted thumbnail.
  if (r && r.thumbnail.byteLength > 0) download(`_${r.name}`, [r.thumbnail], 'image/jpeg');
});

// ---- the file map --------------------------------------------------------

// Bytes that a node of the map covers where its JSON gives no length.
function extent(key, node, parent) {
  if (typeof node.length === 'number') {
    // A segment's length field counts itself, not its marker.
    return key === 'segment' ? node.length + 2 : node.length;
  }
  if (key === 'segment') return 2;  // a marker alone
  if (key === 'tables' && Array.isArray(node.values)) return 1 + 64 * (node.precision ? 2 : 1);
  if (key === 'tables' && Array.isArray(node.symbols)) return 17 + node.symbols.length;
  if (key === 'entries') return 12;
  if (key === 'ifds' && typeof node.entry_count === 'number') return 2 + 12 * node.entry_count + 4;
  if (key === 'image') return 2;
  return 0;
}

function hex(n, width = 8) {
  return '0x' + n.toString(16).toUpperCase().padStart(width, '0');
}

function labelOf(key, node, index) {
  if (key === 'image') return `${text('image')} ${index + 1}`;
  const name = node.name || node.key || (typeof node.tag === 'number' ? hex(node.tag, 4) : '');
  if (key === 'segment') return node.name || hex(node.marker, 2);
  if (key === 'tables') return `${key}[${index}] ${typeof node.id === 'number' ? 'id ' + node.id : ''}`.trim();
  return name ? `${name}` : (index >= 0 ? `${key}[${index}]` : key);
}

// The nodes of the map: every object with an offset, nested as in the JSON.
function buildTree(json) {
  const nodes = [];
  const walk = (key, value, index, into) => {
    if (Array.isArray(value)) {
      value.forEach((v, i) => walk(key, v, i, into));
      return;
    }
    if (value === null || typeof value !== 'object') return;
    let children = into;
    if (typeof value.offset === 'number') {
      const node = {label: labelOf(key, value, index), offset: value.offset,
                    length: extent(key, value), children: []};
      into.push(node);
      children = node.children;
    }
    for (const [k, v] of Object.entries(value)) {
      if (v && typeof v === 'object') walk(k === 'segments' ? 'segment' : k, v, -1, children);
    }
  };
  for (const [i, image] of json.images.entries()) walk('image', image, i, nodes);
  if (json.thumbnail) walk('thumbnail', json.thumbnail, -1, nodes);
  for (const [i, error] of json.errors.entries()) {
    nodes.push({label: `ERROR ${error.key}`, offset: error.offset, length: 0, children: []});
  }
  return nodes;
}

function showMap(entry, json, structure = null) {
  if (!entry || json === null) {
    state.map = null;
    state.node = null;
    $('map').hidden = true;
    $('structure').textContent = '';
    renderFacts();
    return;
  }
  const parsed = JSON.parse(json);
  state.map = {id: entry.id, file: entry.file, json, parsed, structure, tree: buildTree(parsed),
               truncated: parsed.truncated};
  state.node = null;
  $('map').hidden = false;
  $('structure').textContent = structure ?? '';
  renderMap();
  renderFacts();
  showBytes(null);
}

function renderMap() {
  const tree = $('map-tree');
  tree.replaceChildren();
  let count = 0;
  const add = (nodes, into, level) => {
    for (const node of nodes) {
      const item = document.createElement('li');
      item.role = 'treeitem';
      item.id = `node-${count++}`;
      item.setAttribute('aria-level', String(level));
      item.setAttribute('aria-selected', String(node === state.node));
      item.node = node;
      const row = document.createElement('span');
      row.className = 'node';
      const label = document.createElement('span');
      label.className = 'label';
      label.textContent = node.label;
      const where = document.createElement('span');
      where.className = 'where';
      where.textContent = `${hex(node.offset)} ${formatNumber(node.length)}`;
      row.append(label, ' ', where);
      item.append(row);
      if (node.children.length) {
        item.setAttribute('aria-expanded', String(level < 2));
        const group = document.createElement('ul');
        group.role = 'group';
        add(node.children, group, level + 1);
        item.append(group);
      }
      into.append(item);
    }
  };
  add(state.map.tree, tree, 1);
  if (state.map.truncated) {
    const note = document.createElement('li');
    note.className = 'note';
    note.textContent = text('mapTruncated');
    tree.append(note);
  }
}

// Up to HEX_LIMIT bytes of the chosen node, read from the file itself.
const HEX_LIMIT = 4096;

async function showBytes(node) {
  state.node = node;
  for (const item of $('map-tree').querySelectorAll('[role=treeitem]')) {
    item.setAttribute('aria-selected', String(item.node === node));
    if (item.node === node) $('map-tree').setAttribute('aria-activedescendant', item.id);
  }
  if (!node) {
    $('hex-title').textContent = state.map ? text('hexHint') : '';
    $('hex').textContent = '';
    return;
  }
  const map = state.map;
  const end = Math.min(node.offset + node.length, map.file.size);
  const shown = Math.max(0, Math.min(end - node.offset, HEX_LIMIT));
  const bytes = new Uint8Array(await map.file.slice(node.offset, node.offset + shown).arrayBuffer());
  if (state.node !== node || state.map !== map) return;
  const values = {name: node.label, offset: hex(node.offset), length: formatNumber(node.length),
                  shown: formatNumber(bytes.length)};
  $('hex-title').textContent = text(bytes.length < node.length ? 'hexFirst' : 'hexTitle', values);
  $('hex').textContent = hexDump(bytes, node.offset);
}

// 16 bytes a line: the file offset, the bytes, and those that are printable
// ASCII as themselves.
function hexDump(bytes, base) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 16) {
    const row = bytes.subarray(i, i + 16);
    const hexes = Array.from(row, (b) => b.toString(16).padStart(2, '0'));
    const left = hexes.slice(0, 8).join(' ');
    const right = hexes.slice(8).join(' ');
    const ascii = Array.from(row, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${(base + i).toString(16).padStart(8, '0')}  ${(left + '  ' + right).padEnd(48)}  ${ascii}`);
  }
  return lines.join('\n');
}

$('map-tree').addEventListener('click', (event) => {
  const item = event.target.closest('[role=treeitem]');
  if (!item) return;
  if (item.hasAttribute('aria-expanded') && event.target.closest('.node') && item.node === state.node) {
    item.setAttribute('aria-expanded', String(item.getAttribute('aria-expanded') !== 'true'));
  }
  showBytes(item.node);
});

// The tree's keys: up and down through the shown items, right and left to
// open and close, Enter the same as a click.
$('map-tree').addEventListener('keydown', (event) => {
  const tree = $('map-tree');
  const visible = [...tree.querySelectorAll('[role=treeitem]')].filter(
      (item) => !item.parentElement.closest('[aria-expanded=false]'));
  if (visible.length === 0) return;
  const at = visible.findIndex((item) => item.node === state.node);
  const current = visible[at];
  let next = null;
  if (event.key === 'ArrowDown') next = visible[Math.min(at + 1, visible.length - 1)];
  else if (event.key === 'ArrowUp') next = visible[Math.max(at - 1, 0)];
  else if (event.key === 'Home') next = visible[0];
  else if (event.key === 'End') next = visible[visible.length - 1];
  else if (event.key === 'ArrowRight' && current?.getAttribute('aria-expanded') === 'false') {
    current.setAttribute('aria-expanded', 'true');
  } else if (event.key === 'ArrowLeft' && current?.getAttribute('aria-expanded') === 'true') {
    current.setAttribute('aria-expanded', 'false');
  } else if (event.key === 'ArrowLeft' && current) {
    next = current.parentElement.closest('[role=treeitem]');
  } else {
    return;
  }
  event.preventDefault();
  if (next) {
    showBytes(next.node);
    next.scrollIntoView({block: 'nearest'});
  }
});

$('save-structure').addEventListener('click', () => {
  // As the command line writes one file's listing: a blank line after it.
  if (state.map) {
    download(`${baseName(state.map.file.name)}-structure.txt`, [state.map.structure, '\n'],
             'text/plain;charset=utf-8');
  }
});

$('save-json').addEventListener('click', () => {
  // One line with its end, as the command line's JSON Lines give one file.
  if (state.map) download(`${baseName(state.map.file.name)}.json`, [state.map.json, '\n'], 'application/json');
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
    $(tab).hidden = !shown;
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

function renderQuality(json) {
  const body = $('quality-body');
  body.replaceChildren();
  const images = json.images.map((image, i) => [i, image.quality]).filter(([, q]) => q);
  if (images.length === 0) {
    body.append(element('p', {class: 'none'}, text('qualityNone')));
    return;
  }
  const head = [text('part'), text('method'), text('qualityQ'), text('distance'), text('equalElements')];
  for (const [i, quality] of images) {
    // A file of several images names each; one image needs no name.
    if (json.images.length > 1) body.append(element('h4', {}, `${text('image')} ${i + 1}`));
    const rows = PARTS.map((part) => qualityRow(part, quality[part]));
    body.append(element('div', {class: 'scroll', 'data-image': String(i)}, table(head, rows)));
  }
}

// The GPS IFD of the first Exif segment that has one.
function gpsOf(json) {
  for (const image of json.images) {
    for (const segment of image.segments) {
      if (segment.exif?.gps) return segment.exif.gps;
    }
  }
  return null;
}

// Each decoded value with the tags it is made of (its reference first).
const GPS_VALUES = [
  ['latitude', [1, 2]],
  ['longitude', [3, 4]],
  ['altitude', [5, 6]],
  ['utc', [7, 29]],
];

function coordinate(value, positive, negative) {
  return text('coordinate', {value: value.toFixed(6), side: text(value < 0 ? negative : positive)});
}

function gpsValue(key, gps) {
  const v = gps[key];
  if (key === 'latitude') return coordinate(v, 'north', 'south');
  if (key === 'longitude') return coordinate(v, 'east', 'west');
  if (key === 'altitude') return text('metres', {value: v.toFixed(1)});
  return v;
}

function renderGps(json) {
  const body = $('gps-body');
  body.replaceChildren();
  const gps = gpsOf(json);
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
  const json = state.map?.parsed;
  $('quality').hidden = !json;
  $('gps').hidden = !json;
  if (!json) return;
  // A language change keeps an opened list of fields open.
  const open = $('gps-body').querySelector('details')?.open;
  renderQuality(json);
  renderGps(json);
  const details = $('gps-body').querySelector('details');
  if (details && open) details.open = true;
}

// ---- keys ----------------------------------------------------------------

document.addEventListener('keydown', (event) => {
  const key = event.key.toLowerCase();
  if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) {
    if (key === 'o') {
      event.preventDefault();
      $('input').click();
    } else if (key === 's') {
      event.preventDefault();
      saveCp932();
    }
    return;
  }
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.target.closest('select, textarea, input[type=text]')) return;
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
// Offline use once the page has been opened (where the browser allows
// service workers: https, or a server on this machine).
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('offline.js').catch(() => {});
}
