// The page: converts each tape with the same program as the command line
// (compiled to WebAssembly, run on its in-memory file system) and shows what
// the cartridge holds.
'use strict';

const SECTOR_SIZE = 543;
const SECTORS = 254;

const ERROR_WORDS = {
  1: 'The file name does not end in .tap, .TAP, .tzx or .TZX (exactly these spellings): nothing was converted.',
  2: 'The tape cannot be read, or a .tzx file is no TZX tape: nothing was converted.',
  3: 'The tape ends inside a block: it is cut short. The files stored before the cut are in the image, without the catalogue 00:Info.',
  4: 'The cartridge image cannot be written.',
  5: 'Out of memory for the buffers: the image is blank.',
  11: 'The cartridge is full: every record written before is in the image, without the catalogue 00:Info (or with part of it).',
};

// Keyword tokens 163 to 255 as the Spectrum lists them.
const TOKENS = ['SPECTRUM', 'PLAY', 'RND', 'INKEY$', 'PI', 'FN', 'POINT', 'SCREEN$', 'ATTR', 'AT',
  'TAB', 'VAL$', 'CODE', 'VAL', 'LEN', 'SIN', 'COS', 'TAN', 'ASN', 'ACS', 'ATN', 'LN', 'EXP', 'INT',
  'SQR', 'SGN', 'ABS', 'PEEK', 'IN', 'USR', 'STR$', 'CHR$', 'NOT', 'BIN', 'OR', 'AND', '<=', '>=',
  '<>', 'LINE', 'THEN', 'TO', 'STEP', 'DEF FN', 'CAT', 'FORMAT', 'MOVE', 'ERASE', 'OPEN #',
  'CLOSE #', 'MERGE', 'VERIFY', 'BEEP', 'CIRCLE', 'INK', 'PAPER', 'FLASH', 'BRIGHT', 'INVERSE',
  'OVER', 'OUT', 'LPRINT', 'LLIST', 'STOP', 'READ', 'DATA', 'RESTORE', 'NEW', 'BORDER', 'CONTINUE',
  'DIM', 'REM', 'FOR', 'GO TO', 'GO SUB', 'INPUT', 'LOAD', 'LIST', 'LET', 'PAUSE', 'NEXT', 'POKE',
  'PRINT', 'PLOT', 'RUN', 'SAVE', 'RANDOMIZE', 'IF', 'CLS', 'DRAW', 'CLEAR', 'RETURN', 'COPY'];

// One listed character or keyword, after the text so far: block graphics
// and user-defined graphics in the escapes of zmakebas and listbasic,
// keywords with the spaces the ROM puts around them.
function listChar(code, text) {
  if (code === 127) return '\\*';
  if (code < 128) return String.fromCharCode(code);
  if (code < 144) {
    const column = (top, bottom) => (top ? (bottom ? ':' : "'") : (bottom ? '.' : ' '));
    return '\\' + column(code & 2, code & 8) + column(code & 1, code & 4);
  }
  if (code < 163) return '\\' + String.fromCharCode(97 + code - 144);
  const word = TOKENS[code - 163];
  const leading = (code >= 197 || code < 165) && /^[A-Z]/.test(word) && !text.endsWith(' ') ? ' ' : '';
  const trailing = /[A-Z$]$/.test(word) && (code < 165 || code > 167) ? ' ' : '';
  return leading + word + trailing;
}

// The catalogue's BASIC lines, as LIST shows them.
function listProgram(program) {
  const lines = [];
  for (let at = 0; at + 4 <= program.length;) {
    const number = program[at] << 8 | program[at + 1];
    const length = program[at + 2] | program[at + 3] << 8;
    const body = program.subarray(at + 4, at + 4 + length);
    let text = String(number).padStart(5, ' ');
    for (let i = 0; i < body.length && body[i] !== 13; i++) text += listChar(body[i], text);
    lines.push(text);
    at += 4 + length;
  }
  return lines;
}

// Each sector's record, and the files they make up, as the image holds them.
function readImage(image) {
  const sectors = [];
  const files = new Map();
  for (let n = SECTORS; n >= 1; n--) {
    const s = image.subarray((SECTORS - n) * SECTOR_SIZE, (SECTORS - n + 1) * SECTOR_SIZE);
    const sector = { number: n };
    if (s[15] & 4) {
      sector.file = String.fromCharCode(...s.subarray(19, 29));
      sector.record = s[16];
      if (!files.has(sector.file)) files.set(sector.file, { name: sector.file, records: [], parts: [] });
      const file = files.get(sector.file);
      file.records.push(sector.record);
      if (sector.record === 0) {
        file.length = s[31] | s[32] << 8;
        file.start = s[33] | s[34] << 8;
      }
      file.parts[sector.record] = s.subarray(30, 30 + (s[17] | s[18] << 8));
    }
    sectors.push(sector);
  }
  for (const file of files.values()) {
    const bytes = [];
    file.parts.forEach((p) => bytes.push(...p));
    file.data = Uint8Array.from(bytes.slice(9));
  }
  return { sectors, files: [...files.values()] };
}

function kindOf(file) {
  if (file.name === '00:Info   ') return 'catalogue';
  const kinds = { Program: 'program', NbArray: 'number array', ChArray: 'character array',
    'Screen$': 'screen', 'Code   ': 'code' };
  return kinds[file.name.slice(3)] || 'code';
}

function element(tag, attributes = {}, ...children) {
  const svg = ['svg', 'rect', 'title', 'g'].includes(tag);
  const e = svg ? document.createElementNS('http://www.w3.org/2000/svg', tag)
    : document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  for (const c of children) e.append(c);
  return e;
}

function colourOf(index) { return `hsl(${(index * 137) % 360} 65% 55%)`; }

function sectorMap(sectors, files) {
  const order = new Map(files.map((f, i) => [f.name, i]));
  const columns = 32;
  const size = 10;
  const map = element('svg', { class: 'map', viewBox: `0 0 ${columns * size} ${Math.ceil(SECTORS / columns) * size}`,
    role: 'img', 'aria-label': 'the cartridge\'s sectors in the order the tape passes the head' });
  sectors.forEach((s, i) => {
    const attributes = { x: (i % columns) * size, y: Math.floor(i / columns) * size, width: size, height: size,
      'data-sector': s.number };
    let label = `sector ${s.number}: free`;
    if (s.file !== undefined) {
      Object.assign(attributes, { 'data-file': s.file, 'data-record': s.record, fill: colourOf(order.get(s.file)) });
      label = `sector ${s.number}: ${s.file.trimEnd()}, record ${s.record}`;
    } else {
      attributes.class = 'free';
    }
    map.append(element('rect', attributes, element('title', {}, label)));
  });
  const legend = element('p', { class: 'legend' });
  files.forEach((f, i) => legend.append(element('span', {}, element('i', { style: `background:${colourOf(i)}` }), f.name.trimEnd())));
  legend.append(element('span', {}, element('i', { style: 'background:#e8e8e8' }), 'free'));
  return [map, legend];
}

function fileTable(files) {
  const table = element('table', { class: 'files' },
    element('tr', {}, ...['Name', 'Kind', 'Length', 'Start', 'Records'].map((h) => element('th', {}, h))));
  for (const f of files) {
    table.append(element('tr', {}, element('td', {}, f.name), element('td', {}, kindOf(f)),
      element('td', { class: 'n' }, String(f.length)), element('td', { class: 'n' }, String(f.start)),
      element('td', { class: 'n' }, String(f.records.length))));
  }
  return table;
}

function imageName(name) { return name.slice(0, -3) + 'mdr'; }

// Runs the converter on one tape, as `corvella NAME` in the tape's folder.
function convert(corvella, output, name, bytes) {
  const image = imageName(name);
  for (const f of corvella.FS.readdir('.')) if (f !== '.' && f !== '..') corvella.FS.unlink(f);
  output.length = 0;
  let status = 1;
  if (!['-h', '--help', '--version'].includes(name)) {
    corvella.FS.writeFile(name, bytes);
    status = corvella.callMain([name]);
  }
  const made = name.length >= 4 && corvella.FS.readdir('.').includes(image);
  return { status, line: output.join('\n'), image: made ? corvella.FS.readFile(image) : null };
}

function showResult(name, result, results) {
  const card = element('section', { class: 'result', 'data-tape': name });
  card.append(element('h2', {}, name));
  const status = element('p', { class: result.status === 0 ? 'status' : 'status failed' });
  status.append(result.status === 0 ? 'Converted.' : `${result.line} ${ERROR_WORDS[result.status] || ''}`);
  card.append(status);
  if (result.image) {
    const { sectors, files } = readImage(result.image);
    const info = files.find((f) => f.name === '00:Info   ');
    if (info && info.records.length === Math.floor((info.length + 9) / 512) + 1) {
      card.append(element('h3', {}, 'Catalogue'), element('pre', { class: 'catalogue' }, listProgram(info.data).join('\n')));
    }
    card.append(element('h3', {}, 'Cartridge'), ...sectorMap(sectors, files), fileTable(files));
    const url = URL.createObjectURL(new Blob([result.image], { type: 'application/octet-stream' }));
    card.append(element('p', {}, element('a', { href: url, download: imageName(name), class: 'download' },
      result.status === 0 ? `Save ${imageName(name)}` : `Save what was converted as ${imageName(name)}`)));
  }
  results.prepend(card);
}

async function start() {
  const output = [];
  const corvella = await createCorvella({ print: (s) => output.push(s), printErr: () => {} });
  corvella.FS.mkdir('/tapes');
  corvella.FS.chdir('/tapes');
  const results = document.getElementById('results');
  const convertFiles = async (files) => {
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const began = performance.now();
      const result = convert(corvella, output, file.name, bytes);
      result.milliseconds = performance.now() - began;
      showResult(file.name, result, results);
      document.body.dataset.lastConversionMs = result.milliseconds.toFixed(2);
    }
    document.body.dataset.converted = String(Number(document.body.dataset.converted || 0) + files.length);
  };
  const input = document.getElementById('tapes');
  input.addEventListener('change', () => convertFiles([...input.files]));
  const drop = document.getElementById('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    convertFiles([...e.dataTransfer.files]);
  });
  document.body.dataset.ready = 'true';
}

start();
