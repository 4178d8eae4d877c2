// The browser test: the built page (build-web/) served from a local static
// server and driven in Debian's headless chromium. Every screen the page
// shows for a key script or for real key, file and drop events is compared
// with the native headless viewer's shot of the same files and keys: the same
// palette and the same pixel indices. The page's conversion is compared with
// the native converter's files, the page's decoding speed with the native
// build's in the same run, and the page's first shown page, its size and its
// working offline are measured.
//
//   node web/test/browser_test.mjs [--page build-web] [--native build] [--samples samples]
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import {
  mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync, statSync,
  utimesSync,
} from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { dirname, join, normalize, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { Browser } from './cdp.mjs';
import { comparePng } from './png.mjs';

// The selector shows local times: the browser and the native viewer are to
// agree on the zone.
process.env.TZ = 'UTC';
const root = resolve(dirname(new URL(import.meta.url).pathname), '..', '..');
const settings = { page: 'build-web', native: 'build', samples: 'samples' };
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  settings[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
}
const pageDir = resolve(root, settings.page);
const nativeDir = resolve(root, settings.native);
const samplesDir = resolve(root, settings.samples);
const work = mkdtempSync(join(tmpdir(), 'qob-browser-test-'));
const fixtures = join(work, 'served');

const FIXTURE_TIME = new Date('1994-03-21T10:30:00Z');
const JAPANESE_NAME = '請求書①－.fax';
const PAGE_FILES = ['index.html', 'qob.js', 'qob.wasm', 'qob-font.hex', 'qob-page.js', 'qob-sw.js'];
const CASE_SECONDS = 60;
const SIZE_LIMIT = 2000000;  // bytes of qob.wasm + qob.js + the font, gzip -9
const SPEED_LIMIT = 3;       // browser decode time / native decode time
const FIRST_PAGE_LIMIT = 1000;  // milliseconds from navigation to the first shown page

let passed = 0;
let failed = 0;
function report(name, problem) {
  if (problem) {
    ++failed;
    console.log(`not ok - ${name}: ${problem}`);
  } else {
    ++passed;
    console.log(`ok - ${name}`);
  }
}

// --- The files the page fetches: the samples and a damaged file. ---

function makeFixtures() {
  mkdirSync(join(fixtures, 'sub'), { recursive: true });
  for (const name of ['letter.fax', 'letter.fff', 'letter.btf']) {
    writeFileSync(join(fixtures, name), readFileSync(join(samplesDir, name)));
  }
  writeFileSync(join(fixtures, 'sub', 'letter.fax'), readFileSync(join(samplesDir, 'letter.fax')));
  // A name in characters of code page 932 that JIS X 0208 lacks (①).
  writeFileSync(join(fixtures, JAPANESE_NAME), readFileSync(join(samplesDir, 'letter.fax')));
  // The letter with its coded data overwritten by noise from the fourth
  // kilobyte on: too many damaged lines.
  const damaged = Buffer.from(readFileSync(join(samplesDir, 'letter.fax')));
  let seed = 12345;
  for (let i = 4096; i < damaged.length; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    damaged[i] = seed >>> 24;
  }
  writeFileSync(join(fixtures, 'damaged.fax'), damaged);
  // One time of last change for every file, as the selector lists it.
  for (const name of readdirSync(fixtures, { recursive: true })) {
    utimesSync(join(fixtures, name), FIXTURE_TIME, FIXTURE_TIME);
  }
}

// --- The static server: the page's files, then the fixtures. ---

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.hex': 'text/plain',
};
let server = null;
function startServer(port = 0) {
  return new Promise((resolveListen) => {
    server = createServer((request, response) => {
      const path = decodeURIComponent(new URL(request.url, 'http://x').pathname).slice(1) ||
        'index.html';
      const file = PAGE_FILES.includes(path) ? join(pageDir, path) :
        normalize(join(fixtures, path));
      if (!file.startsWith(pageDir) && !file.startsWith(fixtures + '/')) {
        response.writeHead(403).end();
        return;
      }
      try {
        const body = readFileSync(file);
        const extension = file.slice(file.lastIndexOf('.'));
        response.writeHead(200, {
          'Content-Type': TYPES[extension] || 'application/octet-stream',
          'Last-Modified': statSync(file).mtime.toUTCString(),
        });
        response.end(body);
      } catch (error) {
        response.writeHead(404).end();
      }
    });
    server.listen(port, '127.0.0.1', () => resolveListen(server.address().port));
  });
}
function stopServer() {
  return new Promise((resolveClose) => {
    server.closeAllConnections();
    server.close(resolveClose);
  });
}

// --- The native programs, on a drive of the same files. ---

// A directory holding `files` (paths below the fixtures) as the page's drive A: does.
function makeDrive(files) {
  const drive = mkdtempSync(join(work, 'drive-'));
  for (const file of files) {
    if (!existsSync(join(fixtures, file))) continue;
    mkdirSync(dirname(join(drive, file)), { recursive: true });
    writeFileSync(join(drive, file), readFileSync(join(fixtures, file)));
    utimesSync(join(drive, file), FIXTURE_TIME, FIXTURE_TIME);
  }
  return drive;
}

// Runs the native viewer headless in `drive` (also drive A:) with a key
// script; the shots of its shot:NAME tokens by NAME.
function nativeShots(drive, args, keys) {
  const shots = mkdtempSync(join(work, 'shots-'));
  const names = [];
  const script = keys.split(/\s+/).filter(Boolean).map((token) => {
    if (!token.startsWith('shot:')) return token;
    names.push(token.slice(5));
    return 'shot:' + join(shots, String(names.length));
  }).join(' ');
  const result = spawnSync(join(nativeDir, 'qob'), args, {
    cwd: drive, encoding: 'latin1', timeout: 60000,
    env: { ...process.env, QOB_VIDEO: 'headless', QOB_KEYS: script, QOB_DRIVE_A: drive },
  });
  const found = new Map();
  names.forEach((name, index) => {
    const path = join(shots, String(index + 1));
    if (existsSync(path)) found.set(name, readFileSync(path));
  });
  return { shots: found, status: result.status };
}

function dataUrlBytes(dataUrl) {
  return Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
}

// With QOB_BROWSER_TEST_KEEP=DIR, the two shots of a failed comparison are
// kept there as NAME.native.png and NAME.page.png.
let kept = 0;
function keepFailure(name, nativeBytes, pageBytes) {
  const directory = process.env.QOB_BROWSER_TEST_KEEP;
  if (!directory) return;
  mkdirSync(directory, { recursive: true });
  const stem = join(directory, `${++kept}-${name.replace(/[^A-Za-z0-9.-]/g, '_')}`);
  writeFileSync(stem + '.native.png', nativeBytes);
  writeFileSync(stem + '.page.png', pageBytes);
}

// Compares the page's shots with the native ones; a problem, or null.
function compareShots(native, pageShots) {
  const names = [...native.keys()];
  const pageNames = pageShots.map((shot) => shot.name);
  if (names.join(' ') !== pageNames.join(' ')) {
    return `shots [${pageNames.join(' ')}] where [${names.join(' ')}] were taken natively`;
  }
  let identical = 0;
  for (const shot of pageShots) {
    const bytes = dataUrlBytes(shot.png);
    const problem = comparePng(native.get(shot.name), bytes);
    if (problem) {
      keepFailure(shot.name, native.get(shot.name), bytes);
      return `${shot.name}: ${problem}`;
    }
    if (bytes.equals(native.get(shot.name))) ++identical;
  }
  // Both builds use zlib 1.2.13 and libpng 1.6.39 from Debian's sources.
  if (identical !== pageShots.length) {
    return `${pageShots.length - identical} of ${pageShots.length} shots agree in pixels but ` +
      'not byte for byte';
  }
  return null;
}

// --- The page. ---

let base = '';
function pageUrl(parameters) {
  const query = Object.entries(parameters).filter(([, value]) => value !== undefined)
    .map(([key, value]) => key + '=' + encodeURIComponent(value)).join('&');
  return base + 'index.html' + (query ? '?' + query : '');
}

// Runs one key-script case on the page and natively.
async function scriptCase(page, { name, file, args, keys }) {
  await page.navigate(pageUrl({ file, args, keys }));
  const title = await page.waitFor(
    "document.title.endsWith(' [done]') && document.title", CASE_SECONDS * 1000);
  if (!title) return `the title never ended with [done] (${await page.evaluate('document.title')})`;
  const pageShots = await page.evaluate('window.qobShots');
  const argv = [file || 'A:'].concat(args ? args.split(/\s+/).filter(Boolean) : []);
  const native = nativeShots(makeDrive(file ? [file] : []), argv, keys);
  if (native.shots.size === 0 && keys.includes('shot:')) return 'the native viewer took no shot';
  return compareShots(native.shots, pageShots);
}

const SCRIPT_CASES = [
  { name: 'open a file', file: 'letter.fax', keys: 'shot:open.png f10' },
  { name: 'each zoom', file: 'letter.fax',
    keys: 'f2 shot:half.png f3 shot:quarter.png f1 shot:full.png space shot:next.png ' +
      's-space shot:previous.png 3 shot:key3.png' },
  { name: 'turns', file: 'letter.fax',
    keys: 'f7 shot:right.png f8 f8 shot:left.png f8 shot:upside-down.png s-ret shot:shift-ret.png ' +
      'ret shot:ret.png' },
  { name: 'scroll and full screen', file: 'letter.fax',
    keys: 'hold:down:30 shot:down.png hold:right:12 shot:right.png f4 shot:full-screen.png ' +
      'hold:up+left:8 shot:back.png rolldown shot:rolldown.png' },
  { name: 'information window', file: 'letter.fax', keys: 'f9 shot:info.png esc shot:closed.png' },
  { name: 'FFF pages', file: 'letter.fff', args: '/FFF',
    keys: 'shot:fff.png f6 shot:next-page.png f5 shot:previous-page.png' },
  { name: "Let's Beat Fax at half size", file: 'letter.btf', args: '/BTF /Z2', keys: 'shot:btf.png' },
  { name: 'monochrome, upside down', file: 'letter.fax', args: '/MONO /D3', keys: 'shot:mono.png' },
  { name: "a damaged file's message", file: 'damaged.fax',
    keys: 'shot:damaged.png ret shot:after.png' },
  { name: 'a file that cannot be fetched', file: 'nothere.fax', keys: 'shot:missing.png' },
  { name: 'file in a directory', file: 'sub/letter.fax', keys: 'f3 shot:sub.png' },
  { name: 'a file name in Shift-JIS', file: JAPANESE_NAME, keys: 'f9 shot:name.png' },
  { name: 'selector', file: 'letter.fax', args: 'A:',
    keys: 'shot:list.png ret shot:opened.png esc shot:back.png esc' },
  { name: 'selector of an empty drive', keys: 'shot:empty.png' },
  { name: 'mouse tokens in a key script', file: 'letter.fax',
    keys: 'click:60,160 shot:quarter.png click:60,131 wheel:2 shot:wheel.png ' +
      'drag:400,300:350,200 shot:drag.png rclick:1,1 shot:esc.png' },
];

// The recovery point (an exception thrown through the waits the program
// made): the nth page mapping fails while a page is shown; the screen and
// the console are the native viewer's.
async function recoveryCase(page) {
  await page.navigate(pageUrl({ file: 'letter.fax', keys: 'f10' }));
  await page.waitFor("document.title.endsWith(' [done]')", CASE_SECONDS * 1000);
  const keys = 'shot:before.png f3 hold:down:5 f2 shot:after.png';
  await page.evaluate(`document.getElementById('console').textContent = '';
    window.qobShots = []; window.qobExitStatus = undefined;
    window.qobStart(['letter.fax'], ${JSON.stringify(keys)}, { QOB_EMS_FAIL_MAP: '40' })`);
  const status = await page.waitFor('window.qobExitStatus !== undefined && ' +
    "document.title.endsWith(' [done]') && String(window.qobExitStatus)", CASE_SECONDS * 1000);
  const shots = await page.evaluate('window.qobShots');
  const text = await page.evaluate("document.getElementById('console').textContent");
  const drive = makeDrive(['letter.fax']);
  const names = [];
  const script = keys.split(' ').map((token) => {
    if (!token.startsWith('shot:')) return token;
    names.push(token.slice(5));
    return 'shot:' + join(drive, token.slice(5));
  }).join(' ');
  const native = spawnSync(join(nativeDir, 'qob'), ['letter.fax'], {
    cwd: drive, encoding: 'utf8', env: { ...process.env, QOB_VIDEO: 'headless', QOB_KEYS: script,
      QOB_DRIVE_A: drive, QOB_EMS_FAIL_MAP: '40', LANG: 'C.UTF-8', LC_ALL: '' },
  });
  if (!native.stderr.includes('ＥＭＳ')) return 'the native viewer did not fail a mapping';
  if (status !== String(native.status)) return `exit status ${status}, natively ${native.status}`;
  // The two streams interleave differently on the page: each line counts.
  const lines = text.split('\n');
  const missing = (native.stdout + '\n' + native.stderr).split('\n')
    .filter((line) => line.trim() !== '' && !lines.includes(line));
  if (missing.length > 0) return `the console lacks ${JSON.stringify(missing)}`;
  const nativeShotFiles = new Map(names.filter((name) => existsSync(join(drive, name)))
    .map((name) => [name, readFileSync(join(drive, name))]));
  return compareShots(nativeShotFiles, shots);
}

// The canvas: fitted to the window with its aspect kept, or at scale=N.
async function scaleCase(page) {
  const size = "[parseFloat(canvas.style.width), parseFloat(canvas.style.height), " +
    "document.getElementById('screen').clientWidth, document.getElementById('screen').clientHeight]";
  await page.navigate(pageUrl({ keys: '' }));
  await page.waitFor("document.title.endsWith(' [done]')", CASE_SECONDS * 1000);
  const [width, height, boxWidth, boxHeight] = await page.evaluate(size);
  const largest = Math.min(boxWidth / 640, boxHeight / 400) * 640;
  if (Math.abs(width / height - 1.6) > 1e-9 || width > largest + 1e-9 || width < 0.9 * largest) {
    return `a canvas of ${width}x${height} in a screen of ${boxWidth}x${boxHeight}`;
  }
  await page.navigate(pageUrl({ keys: '', scale: '2' }));
  await page.waitFor("document.title.endsWith(' [done]')", CASE_SECONDS * 1000);
  const [fixedWidth, fixedHeight] = await page.evaluate(size);
  return fixedWidth === 1280 && fixedHeight === 800 ? null :
    `a canvas of ${fixedWidth}x${fixedHeight} at scale=2`;
}

// The program's console output on the page (the usage screen of a bad
// option, with characters of code page 932 beyond JIS) against the native
// viewer's under a UTF-8 locale.
async function consoleCase(page) {
  await page.navigate(pageUrl({ args: '/XYZ' }));
  const status = await page.waitFor('window.qobExitStatus !== undefined && window.qobExitStatus',
    CASE_SECONDS * 1000);
  const text = await page.evaluate("document.getElementById('console').textContent");
  const native = spawnSync(join(nativeDir, 'qob'), ['/XYZ'], {
    encoding: 'utf8', env: { ...process.env, QOB_VIDEO: 'headless', LANG: 'C.UTF-8', LC_ALL: '' },
  });
  if (status !== native.status) return `exit status ${status} where ${native.status} was expected`;
  // The page's console is kept by lines: a last line without its newline
  // gets one there.
  const expected = (native.stdout + native.stderr).replace(/\n?$/, '\n');
  if (text !== expected) {
    const at = [...text].findIndex((c, i) => c !== [...expected][i]);
    return `the console differs from the native output at character ${at}`;
  }
  return null;
}

// Waits until the viewer waits for input with nothing queued.
async function settle(page) {
  return page.waitFor('window.qobIdle()', CASE_SECONDS * 1000);
}

// A mouse token (click:X,Y, dclick:X,Y, rclick:X,Y, drag:X1,Y1:X2,Y2,
// wheel:N) done with the mouse's events at those pixels of the canvas.
async function mouseOnCanvas(page, token) {
  const rect = await page.evaluate(
    "(() => { const r = canvas.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()");
  // The middle of screen pixel (x, y) on the page.
  const at = (x, y) => ({
    x: rect[0] + (x + 0.5) * rect[2] / 640, y: rect[1] + (y + 0.5) * rect[3] / 400,
  });
  const [kind, ...rest] = token.split(':');
  const points = rest.map((pair) => pair.split(',').map(Number));
  const mouse = (type, point, extra) =>
    page.send('Input.dispatchMouseEvent', { type, ...at(...point), ...extra });
  if (kind === 'wheel') {
    await mouse('mouseWheel', [320, 200], { deltaX: 0, deltaY: 100 * points[0][0] });
  } else if (kind === 'rclick') {
    await mouse('mousePressed', points[0], { button: 'right', buttons: 2, clickCount: 1 });
    await mouse('mouseReleased', points[0], { button: 'right', buttons: 0, clickCount: 1 });
  } else if (kind === 'drag') {
    await mouse('mousePressed', points[0], { button: 'left', buttons: 1, clickCount: 1 });
    await mouse('mouseMoved', points[1], { button: 'left', buttons: 1 });
    await mouse('mouseReleased', points[1], { button: 'left', buttons: 0, clickCount: 1 });
  } else {
    for (let click = 1; click <= (kind === 'dclick' ? 2 : 1); ++click) {
      await mouse('mousePressed', points[0], { button: 'left', buttons: 1, clickCount: click });
      await mouse('mouseReleased', points[0], { button: 'left', buttons: 0, clickCount: click });
    }
  }
}

const KEYS = {
  down: ['ArrowDown', 'ArrowDown', 40], ret: ['Enter', 'Enter', 13], f2: ['F2', 'F2', 113],
  f9: ['F9', 'F9', 120], esc: ['Escape', 'Escape', 27], 1: ['1', 'Digit1', 49],
  rollup: ['PageUp', 'PageUp', 33], 's-space': [' ', 'Space', 32, 8], 's-f8': ['F8', 'F8', 119, 8],
};

// Real page events: files given through the file button and by a drop, and
// keys, each screen compared with the native viewer's after the same keys.
async function eventCases(page) {
  const given = ['letter.fax', 'damaged.fax', 'letter.fff'];
  await page.navigate(pageUrl({}));
  if (!await settle(page)) return report('files through the file button', 'the page never idled');
  const { root: documentNode } = await page.send('DOM.getDocument');
  const { nodeId } = await page.send('DOM.querySelector',
    { nodeId: documentNode.nodeId, selector: '#files' });
  await page.send('DOM.setFileInputFiles', { nodeId, files: given.map((f) => join(fixtures, f)) });
  await page.waitFor('!window.qobIdle()', 5000);
  const drive = makeDrive(given);
  const steps = [[], ['down'], ['ret'], ['f2'], ['1'], ['s-space'], ['s-f8'], ['text:2'], ['f9'],
    ['esc'], ['rollup'], ['click:60,160'], ['click:60,131'], ['wheel:3'],
    ['drag:400,300:350,200'], ['rclick:300,200'], ['click:270,83'], ['dclick:270,64'], ['ret']];
  const pressed = [];
  for (const step of steps) {
    await page.evaluate("document.getElementById('keys').focus()");
    for (const key of step) {
      // Text as an input method commits it, mouse tokens as the mouse's
      // events on the canvas, the rest as key presses.
      if (key.startsWith('text:')) await page.send('Input.insertText', { text: key.slice(5) });
      else if (/^(click|dclick|rclick|drag|wheel):/.test(key)) await mouseOnCanvas(page, key);
      else await page.pressKey(...KEYS[key]);
    }
    pressed.push(...step.map((key) => key.startsWith('text:') ? key.slice(5) : key));
    // Each step's screen is compared after every step before it.
    const caseName = `page events, step ${pressed.length ? steps.indexOf(step) : 0}: ` +
      (step.join(' ') || 'files through the file button');
    if (!await settle(page)) {
      report(caseName, 'the page never idled');
      return;
    }
    const png = await page.evaluate('window.qobScreenShot()');
    const native = nativeShots(drive, ['A:'], pressed.join(' ') + ' shot:now.png');
    report(caseName, png ? compareShots(native.shots, [{ name: 'now.png', png }]) :
      'the page gave no screenshot');
  }

  // A dropped file is opened as if named on the command line, by the viewer
  // that runs.
  await page.send('Input.dispatchDragEvent', {
    type: 'dragEnter', x: 300, y: 300,
    data: { items: [], files: [join(fixtures, 'letter.fff')], dragOperationsMask: 1 },
  });
  for (const type of ['dragOver', 'drop']) {
    await page.send('Input.dispatchDragEvent', {
      type, x: 300, y: 300,
      data: { items: [], files: [join(fixtures, 'letter.fff')], dragOperationsMask: 1 },
    });
  }
  await page.waitFor("document.title.indexOf('letter.fff') >= 0", 5000);
  if (!await settle(page)) return report('a dropped file', 'the page never idled');
  const png = await page.evaluate('window.qobScreenShot()');
  const native = nativeShots(drive, ['A:'],
    `${pressed.join(' ')} drop:${join(drive, 'letter.fff')} shot:now.png`);
  report('a dropped file', png ? compareShots(native.shots, [{ name: 'now.png', png }]) :
    'the page gave no screenshot');
}

// The page's conversion against the native converter's files, byte for byte:
// the same code, and for PDF the same qpdf, whose document identifier comes
// from the contents.
async function conversionCase(page, format, extension) {
  const name = `conversion to ${format}`;
  await page.navigate(pageUrl({ file: 'letter.fax' }));
  if (!await settle(page)) return report(name, 'the page never idled');
  const button = `document.getElementById('to-${format.toLowerCase()}')`;
  // The PDF button shows once the converter has named its PDF library.
  if (!await page.waitFor(`!${button}.hidden && !${button}.disabled`, CASE_SECONDS * 1000)) {
    return report(name, 'its button stays hidden or disabled');
  }
  await page.evaluate('window.qobDownloads = undefined');
  await page.evaluate(`${button}.click()`);
  const downloads = await page.waitFor('window.qobDownloads', CASE_SECONDS * 1000);
  const out = mkdtempSync(join(work, 'convert-'));
  const result = spawnSync(join(nativeDir, 'qobconv'),
    [join(fixtures, 'letter.fax'), '/' + format, '-OUT:' + join(out, 'letter')], { timeout: 60000 });
  if (result.status !== 0) return report(name, 'the native converter failed: ' + result.stderr);
  const expected = readdirSync(out).filter((f) => f.endsWith(extension)).sort();
  if (expected.length === 0) return report(name, 'the native converter wrote no file');
  if (!downloads || downloads.map((d) => d.name).join(' ') !== expected.join(' ')) {
    return report(name, `files [${downloads ? downloads.map((d) => d.name).join(' ') : ''}] ` +
      `where [${expected.join(' ')}] were written natively`);
  }
  for (const download of downloads) {
    if (!dataUrlBytes(download.data).equals(readFileSync(join(out, download.name)))) {
      return report(name, download.name + ' differs from the native file');
    }
  }
  report(name, null);
}

// Both builds on the same processor (the last one), so that neither runs on
// a faster or less busy one.
async function speedCase() {
  const cpu = cpus().length - 1;
  const browser = Browser.launch(process.env.QOB_CHROMIUM || 'chromium', cpu);
  try {
    const page = await browser.newPage();
    await page.navigate(pageUrl({ file: 'letter.fax' }));
    if (!await settle(page)) return report('decoding speed', 'the page never idled');
    await timeDecoding(page, cpu);
  } finally {
    await browser.close();
  }
}

async function timeDecoding(page, cpu) {
  // The two builds take turns on one processor, so that a busy moment of the
  // machine weighs on both; each round's time is the best of three batches,
  // and each build's best round counts (the least disturbed).
  const repetitions = 40;
  const browserTimes = [];
  const nativeTimes = [];
  for (let round = 0; round < 5; ++round) {
    const result = spawnSync('taskset', ['-c', String(cpu), join(nativeDir, 'qob_decode_timing'),
      join(fixtures, 'letter.fax'), String(repetitions)], { encoding: 'utf8' });
    const nativeTime = Number(result.stdout);
    const browserTime = await page.evaluate(
      `window.qobTimeFirstPageDecode('letter.fax', ${repetitions})`);
    if (!(browserTime > 0) || !(nativeTime > 0)) {
      return report('decoding speed', `no time: browser ${browserTime}, native ` +
        `${result.stdout}${result.stderr}`);
    }
    nativeTimes.push(nativeTime);
    browserTimes.push(browserTime);
  }
  const native = Math.min(...nativeTimes);
  const browser = Math.min(...browserTimes);
  const ratio = browser / native;
  console.log(`# decoding the letter page: native ${native.toFixed(3)} ms, browser ` +
    `${browser.toFixed(3)} ms, ratio ${ratio.toFixed(2)}`);
  report(`decoding within ${SPEED_LIMIT}x of native`,
    ratio < SPEED_LIMIT ? null : `ratio ${ratio.toFixed(2)}`);
}

function sizeCase() {
  let raw = 0;
  let compressed = 0;
  const parts = [];
  for (const file of ['qob.wasm', 'qob.js', 'qob-font.hex']) {
    const bytes = readFileSync(join(pageDir, file));
    // gzip itself where it is installed, else zlib at the same level.
    const gzip = spawnSync('gzip', ['-9c', join(pageDir, file)], { maxBuffer: 1 << 26 });
    const gzipped = gzip.status === 0 ? gzip.stdout.length : gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    compressed += gzipped;
    parts.push(`${file} ${bytes.length} (${gzipped})`);
  }
  console.log(`# size: ${parts.join(', ')}; together ${raw} bytes, ${compressed} with gzip -9`);
  report('size under 2 MB with gzip -9', compressed < SIZE_LIMIT ? null : `${compressed} bytes`);
}

async function main() {
  for (const file of PAGE_FILES) {
    if (!existsSync(join(pageDir, file))) throw new Error(`${join(pageDir, file)} is missing: run tools/web`);
  }
  makeFixtures();
  const port = await startServer();
  base = `http://127.0.0.1:${port}/`;
  const browser = Browser.launch(process.env.QOB_CHROMIUM || 'chromium');
  try {
    const page = await browser.newPage();
    // The first load of this browser's profile: nothing cached.
    await page.navigate(pageUrl({ file: 'letter.fax' }));
    const shown = await page.waitFor('window.qobFirstShown', CASE_SECONDS * 1000);
    console.log(`# first page shown ${shown ? shown.toFixed(0) : '-'} ms after navigation`);
    report(`first page shown within ${FIRST_PAGE_LIMIT} ms`,
      shown && shown < FIRST_PAGE_LIMIT ? null : `after ${shown} ms`);
    sizeCase();

    for (const testCase of SCRIPT_CASES) {
      report(testCase.name, await scriptCase(page, testCase));
    }
    report('usage screen on the console', await consoleCase(page));
    report('the recovery point after a failed mapping', await recoveryCase(page));
    report('canvas fitted, aspect kept, and scale=2', await scaleCase(page));
    await eventCases(page);
    await conversionCase(page, 'PNG', '.png');
    await conversionCase(page, 'PDF', '.pdf');
    await speedCase();

    // Offline: the service worker serves the page once the server is gone.
    await page.navigate(pageUrl({}));
    await page.waitFor('navigator.serviceWorker.controller !== null', 10000);
    await stopServer();
    report('works offline once loaded', await scriptCase(page,
      { name: 'offline', keys: 'shot:offline.png' }));
    const errors = page.consoleLines.filter((line) => line.startsWith('exception'));
    report('no exception on the page', errors.length ? errors.join('; ') : null);
  } finally {
    await browser.close();
    if (server.listening) await stopServer();
    rmSync(work, { recursive: true, force: true });
  }
  console.log(`browser: ${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log('not ok - the browser test stopped: ' + (error && error.stack || error));
  console.log(`browser: ${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
