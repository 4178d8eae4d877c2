// QOB's page: runs the viewer of qob.js/qob.wasm on the page's canvas, feeds
// it the page's keys, keeps the files the user gives as drive A:, converts
// the open file with the converter, and takes the URL parameters of the
// browser build (file=, args=, keys=, scale=). The module's front end
// (src/platform/web_front.cpp) calls the `qobHost` object of its run.
'use strict';

(function () {
  const SCREEN_WIDTH = 640;
  const SCREEN_HEIGHT = 400;
  // Where drive A:'s root lies in every run's file system; it is the
  // current directory of the viewer and the converter.
  const DRIVE_ROOT = '/a';
  const FONT_PATH = '/qob/qob-font.hex';
  const SHOT_DIRECTORY = '/qob/shots';
  const OUTPUT_DIRECTORY = '/qob/out';

  // Page events as the front end reads them: the kind in bits 16 and up,
  // SHIFT in bit 8, the key or byte in bits 0-7.
  const EVENT_FUNCTION_KEY = 1 << 16;
  const EVENT_EDIT_KEY = 2 << 16;
  const EVENT_BYTE = 3 << 16;
  const EVENT_TEXT = 4 << 16;
  const EVENT_PRESS_LEFT = 5 << 16;
  const EVENT_MOVE = 6 << 16;
  const EVENT_RELEASE_LEFT = 7 << 16;
  const EVENT_PRESS_RIGHT = 8 << 16;
  const EVENT_WHEEL = 9 << 16;
  const EVENT_DROP = 10 << 16;
  const EVENT_SHIFT = 0x100;
  // The editing keys in the order of the front end's console::EditKey.
  const EDIT_KEYS = {
    PageUp: 0, PageDown: 1, Insert: 2, Delete: 3, ArrowUp: 4, ArrowLeft: 5, ArrowRight: 6,
    ArrowDown: 7, Home: 8, End: 9,
  };
  const BYTE_KEYS = { Escape: 0x1b, Enter: 0x0d, Backspace: 0x08, Tab: 0x09 };
  // Key-sense group 7 bits of the arrows; SHIFT is bit 8 of the held keys.
  const ARROW_BITS = { ArrowUp: 0x04, ArrowLeft: 0x08, ArrowRight: 0x10, ArrowDown: 0x20 };
  const HELD_SHIFT = 0x100;

  const canvas = document.getElementById('canvas');
  const context = canvas.getContext('2d', { alpha: false });
  const screenBox = document.getElementById('screen');
  const keyInput = document.getElementById('keys');
  const consoleBox = document.getElementById('console');
  const statusLine = document.getElementById('status');
  const downloads = document.getElementById('downloads');
  const endedBox = document.getElementById('ended');
  const pngButton = document.getElementById('to-png');
  const pdfButton = document.getElementById('to-pdf');

  const parameters = new URLSearchParams(location.search);
  // Drive A:: host path below its root -> {bytes, modified}, every file
  // given so far with its time of last change (milliseconds since 1970).
  const drive = new Map();
  let fixedScale = 0;
  let current = null;  // the viewer's run on the canvas
  let compiledModule = null;
  let fontBytes = null;

  window.qobShots = [];

  function note(text) {
    consoleBox.textContent += text + '\n';
    consoleBox.scrollTop = consoleBox.scrollHeight;
  }

  // --- The module: compiled once, one instance per run. ---

  async function compileModule() {
    if (!compiledModule) {
      compiledModule = (async () => {
        const response = await fetch('qob.wasm');
        if (!response.ok) throw new Error('cannot load qob.wasm: ' + response.status);
        try {
          return await WebAssembly.compileStreaming(response.clone());
        } catch (error) {
          return WebAssembly.compile(await response.arrayBuffer());
        }
      })();
    }
    return compiledModule;
  }

  async function loadFont() {
    if (!fontBytes) {
      fontBytes = (async () => {
        const response = await fetch('qob-font.hex');
        if (!response.ok) throw new Error('cannot load qob-font.hex: ' + response.status);
        return new Uint8Array(await response.arrayBuffer());
      })();
    }
    return fontBytes;
  }

  function writeFile(fs, path, bytes, modified = undefined) {
    const slash = path.lastIndexOf('/');
    if (slash > 0) fs.mkdirTree(path.slice(0, slash));
    fs.writeFile(path, bytes);
    // The selector shows a file's own date and time, not the page's.
    if (modified !== undefined) fs.utime(path, modified, modified);
  }

  // A host path of drive A: as the runs see it.
  function drivePath(name) {
    return name.startsWith('/') ? name : DRIVE_ROOT + '/' + name;
  }

  // Makes an instance for one run: `program` is "qob" or "qobconv", `host`
  // the object its front end calls, `environment` the machine's settings.
  async function createInstance(program, host, environment) {
    const [wasmModule, font] = await Promise.all([compileModule(), loadFont()]);
    return createQob({
      thisProgram: program,
      qobHost: host,
      print: (text) => host.print(text),
      printErr: (text) => host.print(text),
      onExit: (status) => host.exited(status),
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance));
        return {};
      },
      preRun: [function (module) {
        const fs = module.FS;
        writeFile(fs, FONT_PATH, font);
        fs.mkdirTree(DRIVE_ROOT);
        fs.mkdirTree(SHOT_DIRECTORY);
        fs.mkdirTree(OUTPUT_DIRECTORY);
        for (const [name, file] of drive) {
          writeFile(fs, drivePath(name), file.bytes, file.modified);
        }
        fs.chdir(DRIVE_ROOT);
        Object.assign(module.ENV, {
          QOB_FONT: FONT_PATH, QOB_DRIVE_A: DRIVE_ROOT, HOME: '/qob', LANG: 'C.UTF-8',
        }, environment);
      }],
    });
  }

  // --- The viewer's runs. ---

  // A run's key script: its shot:NAME tokens write into the run's own
  // directory, one file per shot in script order, and come back to the page
  // under their NAME.
  function prepareScript(text, run) {
    return text.split(/[ \t\r\n]+/).filter((token) => token.length > 0).map((token) => {
      if (!token.startsWith('shot:') || token.length === 5) return token;
      run.shotNames.push(token.slice(5));
      return 'shot:' + SHOT_DIRECTORY + '/' + String(run.shotNames.length).padStart(6, '0');
    }).join(' ');
  }

  function dataUrl(bytes, type) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return 'data:' + type + ';base64,' + btoa(binary);
  }

  function showTitle(run) {
    if (run !== current) return;
    document.title = run.title + (run.done ? ' [done]' : '');
  }

  class ViewerRun {
    constructor(args, keys, settings) {
      this.args = args;
      this.script = keys !== null;
      this.shotNames = [];
      this.events = [];
      this.held = 0;
      this.title = 'QOB';
      this.done = false;
      this.ended = false;
      this.abandoned = false;
      this.module = null;
      this.wakeUp = null;
      this.timer = 0;
      this.shownGraphics = false;
      this.idle = false;  // waiting for input, with none queued
      this.environment = Object.assign({}, settings);
      if (this.script) this.environment.QOB_KEYS = prepareScript(keys, this);
      this.host = this.makeHost();
    }

    async start() {
      try {
        this.module = await createInstance('qob', this.host, this.environment);
        if (this.abandoned) return;
        this.module.callMain(this.args);
      } catch (error) {
        if (!this.abandoned) note('QOB could not start: ' + error);
      }
    }

    // Leaves the run where it is: it never wakes again, nor draws.
    abandon() {
      this.abandoned = true;
      clearTimeout(this.timer);
      this.wakeUp = null;
    }

    // Page input arrived: a waiting program takes it now.
    wake() {
      if (!this.wakeUp) return;
      const wakeUp = this.wakeUp;
      this.wakeUp = null;
      clearTimeout(this.timer);
      try {
        wakeUp();
      } catch (error) {
        // The program's exit unwinds through here; anything else is a fault.
        if (!(error && error.name === 'ExitStatus') && error !== 'unwind') {
          note('QOB stopped: ' + error);
        }
      }
    }

    queue(event) {
      if (this.script || this.ended) return;
      this.idle = false;
      // A motion the program has not taken yet gives way to the next one.
      const last = this.events[this.events.length - 1];
      if (event.code === EVENT_MOVE && last && last.code === EVENT_MOVE) this.events.pop();
      this.events.push(event);
      this.wake();
    }

    // Whether the program takes page events now: it runs, without a script.
    takesEvents() {
      return this.module !== null && !this.script && !this.ended && !this.abandoned;
    }

    collectShots() {
      const fs = this.module && this.module.FS;
      if (!fs) return;
      const files = fs.readdir(SHOT_DIRECTORY).filter((name) => /^[0-9]+$/.test(name)).sort();
      for (const file of files) {
        const path = SHOT_DIRECTORY + '/' + file;
        window.qobShots.push({
          name: this.shotNames[Number(file) - 1], png: dataUrl(fs.readFile(path), 'image/png'),
        });
        fs.unlink(path);
      }
    }

    finishScript() {
      if (!this.script || this.done) return;
      this.collectShots();
      this.done = true;
      showTitle(this);
    }

    makeHost() {
      const run = this;
      return {
        present(rgba, graphics) {
          if (run.abandoned || run !== current) return;
          const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
          context.putImageData(new ImageData(pixels, SCREEN_WIDTH, SCREEN_HEIGHT), 0, 0);
          run.shownGraphics = graphics;
        },
        wait(milliseconds, idle, wakeUp) {
          if (run.abandoned) return;
          if (run.shownGraphics && window.qobFirstShown === undefined) {
            window.qobFirstShown = performance.now();
          }
          run.wakeUp = wakeUp;
          run.idle = idle && run.events.length === 0;
          if (milliseconds <= 0 || run.events.length > 0) {
            // A message comes back at once, without the delay of a timer.
            const channel = new MessageChannel();
            channel.port1.onmessage = () => run.wake();
            channel.port2.postMessage(0);
          } else {
            run.timer = setTimeout(() => run.wake(), milliseconds);
          }
        },
        nextEvent: () => run.events.shift() || null,
        heldKeys: () => run.held,
        setTitle(title) {
          run.title = title;
          showTitle(run);
          updateButtons();
        },
        collectShots: () => run.collectShots(),
        scriptDone: () => run.finishScript(),
        print(text) {
          if (!run.abandoned) note(text);
        },
        exited(status) {
          run.ended = true;
          run.exitStatus = status;
          run.title = 'QOB';
          run.finishScript();
          if (run === current) {
            window.qobExitStatus = status;
            updateButtons();
            if (!run.script) endedBox.classList.add('shown');
          }
        },
      };
    }
  }

  // Starts the viewer with these arguments (after the program's name), the
  // run before it abandoned.
  function startViewer(args, keys = null, settings = {}) {
    if (current) current.abandon();
    endedBox.classList.remove('shown');
    current = new ViewerRun(args, keys, settings);
    document.title = 'QOB';
    updateButtons();
    keyInput.focus({ preventScroll: true });
    return current.start();
  }

  // --- Files: drive A:. ---

  async function giveFiles(fileList) {
    // The list is the file button's own, emptied once its change is handled.
    const files = Array.from(fileList);
    const names = [];
    for (const file of files) {
      // A name is one directory entry: nothing of a path survives.
      const name = file.name.replace(/[\\/]/g, '_');
      if (name === '' || name === '.' || name === '..') continue;
      drive.set(name, {
        bytes: new Uint8Array(await file.arrayBuffer()), modified: file.lastModified || Date.now(),
      });
      names.push(name);
    }
    if (names.length === 0) return;
    statusLine.textContent = 'Drive A: ' + drive.size + ' file' + (drive.size === 1 ? '' : 's');
    // One file opens as if named on the command line (a running viewer
    // takes it as a file dropped on its window); several are listed by the
    // selector of drive A:.
    const run = current;
    if (names.length === 1 && run && run.takesEvents()) {
      const file = drive.get(names[0]);
      writeFile(run.module.FS, drivePath(names[0]), file.bytes, file.modified);
      run.queue({ code: EVENT_DROP, text: drivePath(names[0]) });
      return;
    }
    startViewer(names.length === 1 ? [names[0]].concat(extraArguments()) :
      ['A:'].concat(extraArguments()));
  }

  // The host path and the fetch address of file=NAME. NAME runs as typed; it
  // is looked for relative to drive A:'s root (a leading A: names that root).
  function parseFileParameter(name) {
    let path = name.replace(/\\/g, '/');
    const drivePrefix = /^([A-Za-z]):/.exec(path);
    if (drivePrefix) {
      if (drivePrefix[1].toUpperCase() !== 'A') return null;
      path = path.slice(2);
      if (!path.startsWith('/')) path = '/' + path;
      path = path.slice(1);
    }
    if (path === '' || path.endsWith('/')) return null;
    return path;
  }

  // The file at `path` of this page's server with its time of last change
  // (the server's Last-Modified, else now); null when it cannot be fetched.
  async function fetchSameOrigin(path) {
    const url = new URL(path, location.href);
    if (url.origin !== location.origin) return null;
    try {
      const response = await fetch(url);
      if (!response.ok) return null;
      const modified = Date.parse(response.headers.get('Last-Modified') || '');
      return {
        bytes: new Uint8Array(await response.arrayBuffer()),
        modified: Number.isNaN(modified) ? Date.now() : modified,
      };
    } catch (error) {
      return null;
    }
  }

  function extraArguments() {
    const text = parameters.get('args');
    return text ? text.split(/[ \t\r\n]+/).filter((word) => word.length > 0) : [];
  }

  // --- Conversion with the converter's own code, in a run of its own. ---

  function isOption(word) {
    return (word.startsWith('/') || word.startsWith('-')) && word.indexOf('/', 1) < 0;
  }

  function baseName(path) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  async function convert(format) {
    const run = current;
    if (!run || !run.module || run.ended || run.title === 'QOB') return;
    const pointer = run.module._qob_open_file_path();
    const path = run.module.UTF8ToString(pointer);
    let bytes;
    try {
      bytes = run.module.FS.readFile(path);
    } catch (error) {
      note('The open file cannot be read: ' + path);
      return;
    }
    downloads.textContent = '';
    statusLine.textContent = 'Converting…';
    const output = OUTPUT_DIRECTORY + '/' + (baseName(path) || 'page');
    const args = [path].concat(run.args.filter(isOption), ['/' + format, '-OUT:' + output]);
    const produced = await new Promise((resolve) => {
      let instance = null;
      const host = {
        print: note,
        exited(status) {
          setTimeout(() => resolve({ status, fs: instance && instance.FS }), 0);
        },
      };
      createInstance('qobconv', host, {}).then((module) => {
        instance = module;
        writeFile(module.FS, path, bytes);
        try {
          module.callMain(args);
        } catch (error) {
          if (!(error && error.name === 'ExitStatus')) note('The conversion stopped: ' + error);
        }
      }).catch((error) => resolve({ status: -1, error }));
    });
    window.qobDownloads = [];
    if (produced.status !== 0 || !produced.fs) {
      statusLine.textContent = 'The conversion failed' + (produced.error ? ': ' + produced.error : '');
    } else {
      statusLine.textContent = '';
    }
    if (!produced.fs) return;
    const type = format === 'PDF' ? 'application/pdf' : 'image/png';
    // Every file the converter wrote, wherever below the output directory.
    const files = [];
    const walk = (directory) => {
      for (const entry of produced.fs.readdir(directory).sort()) {
        if (entry === '.' || entry === '..') continue;
        const path = directory + '/' + entry;
        if (produced.fs.isDir(produced.fs.stat(path).mode)) walk(path);
        else files.push(path);
      }
    };
    try {
      walk(OUTPUT_DIRECTORY);
    } catch (error) {
      note('The converted files cannot be read: ' + (error.errno || error) + ' ' + files.join(' '));
      return;
    }
    for (const path of files) {
      const file = path.slice(path.lastIndexOf('/') + 1);
      let data;
      try {
        data = produced.fs.readFile(path);
      } catch (error) {
        // This file system can list a file that the converter renamed into
        // place and then not find it by its name: its node is read instead.
        const directory = produced.fs.lookupPath(path.slice(0, path.lastIndexOf('/'))).node;
        const node = directory.contents && directory.contents[file];
        if (!node || !node.contents) {
          note('qobconv: ' + path + ' cannot be read (' + (error.errno || error) + ')');
          continue;
        }
        data = new Uint8Array(node.contents.subarray(0, node.usedBytes));
      }
      window.qobDownloads.push({ name: file, data: dataUrl(data, type) });
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([data], { type }));
      link.download = file;
      link.textContent = file;
      downloads.appendChild(link);
    }
    if (downloads.children.length === 1) downloads.firstChild.click();
  }

  // Whether the converter writes PDF files: its version names the PDF
  // library it writes them with.
  async function converterWritesPdf() {
    let versions = '';
    await new Promise((resolve) => {
      const host = { print: (text) => { versions += text + '\n'; }, exited: resolve };
      createInstance('qobconv', host, {}).then((module) => module.callMain(['--version']))
        .catch(resolve);
    });
    return /qpdf [0-9]/.test(versions);
  }

  function updateButtons() {
    const open = current && !current.ended && current.title !== 'QOB';
    pngButton.disabled = !open;
    pdfButton.disabled = !open;
  }

  // The screen as a palette PNG, from the run's own screenshot writer.
  function screenShot() {
    const run = current;
    if (!run || !run.module || run.ended) return null;
    const pointer = run.module._qob_write_screenshot();
    const path = run.module.UTF8ToString(pointer);
    if (path === '') return null;
    const png = dataUrl(run.module.FS.readFile(path), 'image/png');
    run.module.FS.unlink(path);
    return png;
  }
  window.qobScreenShot = screenShot;
  // Starts the viewer as `qob ARGS...` over drive A:, with a key script (or
  // null for the page's keys) and settings of the machine
  // ({QOB_EMS_PAGES: '60'}), for pages that embed this one and for tests.
  window.qobStart = (args, keys = null, settings = {}) => startViewer(args, keys, settings);
  // Whether the viewer waits for input with none queued (the browser test
  // acts on the page between such waits).
  window.qobIdle = () => Boolean(current && current.idle && !current.ended);

  // Milliseconds per decode of page 1 of a file of drive A:, in an instance
  // of its own (the browser test compares it with the native build's).
  window.qobTimeFirstPageDecode = async function (name, repetitions) {
    const module = await createInstance('qob', { print: note, exited() {} }, {});
    return module.ccall('qob_time_first_page_decode', 'number', ['string', 'number'],
      [drivePath(name), repetitions]);
  };

  // --- Keys. ---

  function keyEvent(event) {
    const run = current;
    if (!run) return;
    if (event.key === 'F11' || (event.key === 'Enter' && event.altKey)) {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (run.ended && event.key === 'Enter') {
      event.preventDefault();
      startViewer(['A:']);
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
    const shift = event.shiftKey ? EVENT_SHIFT : 0;
    const functionKey = /^F([1-9]|10)$/.exec(event.key);
    if (functionKey) {
      run.queue({ code: EVENT_FUNCTION_KEY | shift | (Number(functionKey[1]) - 1) });
    } else if (event.key in EDIT_KEYS) {
      run.queue({ code: EVENT_EDIT_KEY | shift | EDIT_KEYS[event.key] });
    } else if (event.key in BYTE_KEYS) {
      run.queue({ code: EVENT_BYTE | BYTE_KEYS[event.key] });
    } else if ([...event.key].length === 1) {
      run.queue({ code: EVENT_TEXT, text: event.key });
    } else {
      return;
    }
    event.preventDefault();
  }

  function heldKeysFrom(event, down) {
    const run = current;
    if (!run) return;
    let bit = ARROW_BITS[event.key] || 0;
    if (event.key === 'Shift') bit = HELD_SHIFT;
    if (bit) run.held = down ? run.held | bit : run.held & ~bit;
    // The modifier state is the truth where a key-up went missing.
    run.held = event.shiftKey ? run.held | HELD_SHIFT : run.held & ~HELD_SHIFT;
    run.wake();
  }

  // The keys go to the viewer wherever the focus is; the hidden text field
  // holds it where it can, for the text of an input method.
  window.addEventListener('keydown', (event) => {
    heldKeysFrom(event, true);
    keyEvent(event);
  });
  window.addEventListener('keyup', (event) => heldKeysFrom(event, false));
  window.addEventListener('blur', () => {
    if (!current) return;
    current.held = 0;
    if (leftHeld) {
      leftHeld = false;
      current.queue({ code: EVENT_RELEASE_LEFT, ...lastPoint });
    }
  });
  // The text of an input method arrives when its composition ends.
  let composing = false;
  keyInput.addEventListener('compositionstart', () => { composing = true; });
  keyInput.addEventListener('compositionend', (event) => {
    composing = false;
    if (current && event.data) current.queue({ code: EVENT_TEXT, text: event.data });
    keyInput.value = '';
  });
  // Text put in otherwise (an input method that composes nothing, a paste)
  // is typed as it stands.
  keyInput.addEventListener('input', () => {
    if (composing || keyInput.value === '') return;
    if (current) current.queue({ code: EVENT_TEXT, text: keyInput.value });
    keyInput.value = '';
  });
  // After a click anywhere, buttons too, the text field has the focus again.
  document.addEventListener('click', () => {
    setTimeout(() => keyInput.focus({ preventScroll: true }), 0);
  });

  // --- The mouse, as the desktop window gives it: screen pixels of the canvas. ---

  let leftHeld = false;
  let lastPoint = { x: 0, y: 0 };
  let wheelRight = 0;  // wheel movement not yet a whole notch
  let wheelDown = 0;

  function screenPoint(event) {
    const rect = canvas.getBoundingClientRect();
    lastPoint = {
      x: Math.floor((event.clientX - rect.left) * SCREEN_WIDTH / rect.width),
      y: Math.floor((event.clientY - rect.top) * SCREEN_HEIGHT / rect.height),
    };
    return lastPoint;
  }

  canvas.addEventListener('mousedown', (event) => {
    if (!current) return;
    event.preventDefault();
    const point = screenPoint(event);
    if (event.button === 2) {
      current.queue({ code: EVENT_PRESS_RIGHT });
    } else if (event.button === 0) {
      leftHeld = true;
      current.queue({ code: EVENT_PRESS_LEFT, ...point, clicks: event.detail >= 2 ? 2 : 1 });
    }
  });
  // A drag that leaves the canvas goes on until the button comes up.
  window.addEventListener('mousemove', (event) => {
    if (leftHeld && current) current.queue({ code: EVENT_MOVE, ...screenPoint(event) });
  });
  window.addEventListener('mouseup', (event) => {
    if (event.button !== 0 || !leftHeld) return;
    leftHeld = false;
    if (current) current.queue({ code: EVENT_RELEASE_LEFT, ...screenPoint(event) });
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  // Pixels, lines or pages of wheel movement to notches, as browsers report
  // them for one notch.
  const WHEEL_NOTCH = [100, 3, 1];
  canvas.addEventListener('wheel', (event) => {
    if (!current) return;
    event.preventDefault();
    const notch = WHEEL_NOTCH[event.deltaMode] || 100;
    let right = event.deltaX;
    let down = event.deltaY;
    // Shift turns the wheel sideways where the browser has not.
    if (event.shiftKey && right === 0) {
      right = down;
      down = 0;
    }
    wheelRight += right / notch;
    wheelDown += down / notch;
    const notchesRight = Math.trunc(wheelRight);
    const notchesDown = Math.trunc(wheelDown);
    if (notchesRight === 0 && notchesDown === 0) return;
    wheelRight -= notchesRight;
    wheelDown -= notchesDown;
    current.queue({ code: EVENT_WHEEL, x: notchesRight, y: notchesDown });
  }, { passive: false });

  // --- Layout: the screen scaled to fit, nearest-neighbour, aspect kept. ---

  function fitScreen() {
    // As the desktop window places the screen: a whole number of pixels per
    // screen pixel when that fills at least nine tenths of the largest fit
    // (crisp pixels, thin bars), else the largest fit.
    let scale = fixedScale;
    if (!scale) {
      const ratio = window.devicePixelRatio || 1;
      const fit = Math.min(screenBox.clientWidth / SCREEN_WIDTH,
        screenBox.clientHeight / SCREEN_HEIGHT);
      const whole = Math.floor(fit * ratio) / ratio;
      scale = whole >= 1 / ratio && whole >= 0.9 * fit ? whole : Math.max(fit, 0.25);
    }
    canvas.style.width = SCREEN_WIDTH * scale + 'px';
    canvas.style.height = SCREEN_HEIGHT * scale + 'px';
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (screenBox.requestFullscreen) {
      screenBox.requestFullscreen().catch(() => {});
    }
  }

  window.addEventListener('resize', fitScreen);
  document.addEventListener('fullscreenchange', fitScreen);

  // --- The page's controls. ---

  document.getElementById('files').addEventListener('change', (event) => {
    giveFiles(event.target.files);
    event.target.value = '';
  });
  pngButton.addEventListener('click', () => convert('PNG'));
  pdfButton.addEventListener('click', () => convert('PDF'));
  document.getElementById('shot').addEventListener('click', () => {
    const png = screenShot();
    if (!png) return;
    const link = document.createElement('a');
    link.href = png;
    link.download = 'qob-screen.png';
    link.click();
  });
  document.getElementById('restart').addEventListener('click', () => startViewer(['A:']));
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    screenBox.classList.add('dropping');
  });
  window.addEventListener('dragleave', () => screenBox.classList.remove('dropping'));
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    screenBox.classList.remove('dropping');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) {
      giveFiles(event.dataTransfer.files);
    }
  });

  // --- Start: the URL's parameters. ---

  async function main() {
    const scale = parameters.get('scale');
    if (scale !== null) {
      if (/^[1-8]$/.test(scale)) {
        fixedScale = Number(scale);
      } else {
        note('scale=' + scale + ' is not a whole number from 1 to 8: the screen fits the window');
      }
    }
    fitScreen();
    if ('serviceWorker' in navigator && window.isSecureContext) {
      navigator.serviceWorker.register('qob-sw.js').catch(() => {});
    }
    const keys = parameters.get('keys');
    const file = parameters.get('file');
    let args = ['A:'];
    if (file !== null) {
      // A file that cannot be fetched is a missing file: the viewer says so.
      const path = parseFileParameter(file);
      const fetched = path === null ? null : await fetchSameOrigin(path);
      if (fetched) drive.set(path, fetched);
      args = [file];
    }
    await startViewer(args.concat(extraArguments()), keys);
    pdfButton.hidden = !await converterWritesPdf();
  }

  compileModule().catch((error) => note(String(error)));
  loadFont().catch((error) => note(String(error)));
  main();
})();
