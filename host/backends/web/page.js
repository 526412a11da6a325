// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the program: the browser's side of the web back end
// (host/backends/web/page.h says what the C++ side asks of it). Put in front of the
// compiled script (--pre-js); it sets up Module before the runtime starts.
//
//   screen   the canvas: the 1-bit framebuffer drawn at most once an animation
//            frame, and only when it changed; a 4:3 picture scaled sharply
//   keys     keydown events to zxKeyDown, dead keys composed, the await for
//            the next key; Esc locked in full screen
//   audio    Web Audio: an AudioWorklet playing the DAC's samples in order
//   files    the program's directory, kept in IndexedDB (every wait on it
//            ends); the list beside the canvas with download links, adding by
//            button or drag and drop; one tab at a time
//   key pad  the program's keys for touch screens
//   farewell the text the program prints at the end, in a box like a DOS screen
//
// window.zummarix gives a few read-outs of the page's state (tests use them).

/* global Module, FS, IDBFS, ENV, HEAPU8, HEAP16, abort, _emscripten_memcpy_big, _environ_sizes_get, _environ_get */

var zx = Module.zx = (function () {
  'use strict';

  const home = '/zummarix';              // the program's current directory
  const demoSounds = ['hello.raw', 'chord.raw', 'drum.raw'];
  const demoGivenMark = home + '/.demo-sounds-given';
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);

  // ---- The command line ------------------------------------------------------
  // No parameters: the demo sounds, as tools/run.sh starts the window.
  // ?args=a.raw+b.raw: that command line (names of stored files).
  // ?machine=286: the period machine, a setting of the machine as the
  // window's ZUMMARIX_MACHINE is (handed over the same way, as the
  // program's environment).

  Module.arguments = params.has('args')
    ? params.get('args').split(/\s+/).filter((word) => word.length > 0)
    : demoSounds.slice();

  const marks = { start: performance.now() }; // moments worth measuring

  // ---- The language of the screens ----------------------------------------------
  // ?lang=en: the program's screens in English, handed over as the window's
  // ZUMMARIX_LANGUAGE is. The page remembers the choice for the next visit and
  // offers it in its header; Hungarian unless asked, as the original.
  const languageKey = 'zummarix-language';
  const language = (() => {
    let chosen = params.get('lang');
    try {
      if (chosen === 'hu' || chosen === 'en') localStorage.setItem(languageKey, chosen);
      else chosen = localStorage.getItem(languageKey);
    } catch (e) { /* no storage: for this visit only */ }
    return chosen === 'en' ? 'en' : 'hu';
  })();
  const yesKey = language === 'en' ? 'y' : 'i'; // the answer to "(i/n)" or "(y/n)"

  // ---- Yielding ----------------------------------------------------------------

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));
  }

  // A message to ourselves runs after pending events, without the clamp that
  // browsers put on a run of short timers.
  const channel = new MessageChannel();
  const yielders = [];
  channel.port1.onmessage = () => { const resume = yielders.shift(); if (resume) resume(); };
  function yieldBriefly() {
    return new Promise((resolve) => { yielders.push(resolve); channel.port2.postMessage(0); });
  }

  // ---- Screen ------------------------------------------------------------------

  const screen = (function () {
    const canvas = $('screen');  // what is shown: the picture at its size on screen
    const context = canvas.getContext('2d', { alpha: false });
    const frame = document.createElement('canvas'); // the framebuffer, one pixel each
    const frameContext = frame.getContext('2d', { alpha: false });
    let image = null;
    let words = null;            // image's pixels as 32-bit RGBA words
    let offered = null;          // the framebuffer as the program left it at its last yield
    let drawnVersion = -1;
    let framePending = false;
    let open = false;
    const stats = { frames: 0, lastDrawMs: 0 };
    const shown = { deviceW: 0, deviceH: 0, stretchX: 1, stretchY: 1, ratio: 1 }; // the last layout

    // The picture's size in device pixels inside `availW` x `availH`: 4:3,
    // as large as fits. Where a whole multiple of the framebuffer nearly as
    // large fits, that (every pixel the same block of device pixels).
    function pictureSize(availW, availH, w, h) {
      const fitW = Math.min(availW, (availH * 4) / 3);
      const fit = { w: Math.floor(fitW), h: Math.floor((fitW * 3) / 4) };
      for (let sy = Math.floor(availH / h); sy >= 1; --sy) {
        const sx = Math.round((sy * h * 4) / 3 / w);
        if (sx < 1 || w * sx > availW || Math.abs((w * sx * 3) / (h * sy * 4) - 1) > 0.05) continue;
        if (w * sx < 0.8 * fit.w) break;
        return { w: w * sx, h: h * sy };
      }
      return fit;
    }

    // Sharp scaling: the framebuffer is stretched by whole factors to at
    // least the picture's size, pixel by pixel, and the browser filters that
    // down to the size on screen. So each of the columns and rows is equally
    // wide, within a device pixel, at any size; at a whole multiple nothing
    // is filtered at all.
    function layout() {
      if (!open) return;
      const stage = $('stage');
      const ratio = window.devicePixelRatio || 1;
      const margin = stage.clientWidth < 720 ? 0 : 16;
      const availW = Math.max(1, stage.clientWidth - margin) * ratio;
      const availH = Math.max(1, stage.clientHeight - margin) * ratio;
      const size = pictureSize(availW, availH, frame.width, frame.height);
      const stretchX = Math.max(1, Math.ceil(size.w / frame.width));
      const stretchY = Math.max(1, Math.ceil(size.h / frame.height));
      if (canvas.width !== frame.width * stretchX || canvas.height !== frame.height * stretchY) {
        canvas.width = frame.width * stretchX;
        canvas.height = frame.height * stretchY;
        drawnVersion = -1;
        if (offered) { draw(); }
      }
      const exact = canvas.width === size.w && canvas.height === size.h;
      canvas.style.imageRendering = exact ? 'pixelated' : 'auto';
      canvas.style.width = size.w / ratio + 'px';
      canvas.style.height = size.h / ratio + 'px';
      Object.assign(shown, { deviceW: size.w, deviceH: size.h, stretchX, stretchY, ratio, exact });
    }

    function draw() {
      framePending = false;
      if (!offered || !open) return;
      // (No destructuring here: emscripten's JS optimizer of this version loses it.)
      const version = offered.version;
      if (version === drawnVersion) return;
      const source = HEAPU8.subarray(offered.pixels, offered.pixels + offered.width * offered.height);
      for (let i = 0; i < source.length; ++i) words[i] = source[i] ? 0xffffffff : 0xff000000;
      frameContext.putImageData(image, 0, 0);
      context.imageSmoothingEnabled = false;
      context.drawImage(frame, 0, 0, canvas.width, canvas.height);
      drawnVersion = version;
      stats.frames += 1;
      stats.lastDrawMs = performance.now();
      if (!marks.firstFrame) marks.firstFrame = stats.lastDrawMs;
      latency.drawn(stats.lastDrawMs);
    }

    return {
      stats,
      shown,
      open(width, height) {
        frame.width = width;
        frame.height = height;
        image = frameContext.createImageData(width, height);
        words = new Uint32Array(image.data.buffer);
        drawnVersion = -1;
        open = true;
        document.body.classList.add('running');
        layout();
        canvas.focus();
      },
      close() {
        open = false;
        offered = null;
      },
      offer(pixels, width, height, version) {
        if (!open || width !== frame.width || height !== frame.height) return;
        offered = { pixels, width, height, version };
        if (version !== drawnVersion && !framePending) {
          framePending = true;
          requestAnimationFrame(draw);
        }
      },
      // Shown as offered: nothing left to draw.
      settled() { return !framePending && (!offered || offered.version === drawnVersion); },
      layout,
      canvas,
      frame,
    };
  })();

  window.addEventListener('resize', () => screen.layout());
  // A zoom, or the window moved to another screen, changes the device pixels.
  (function watchPixelRatio() {
    if (!window.matchMedia) return;
    matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)')
      .addEventListener('change', () => { screen.layout(); watchPixelRatio(); }, { once: true });
  })();
  if (window.ResizeObserver) new ResizeObserver(() => screen.layout()).observe($('stage'));

  // In full screen Esc would leave it instead of reaching the program (the
  // edit views are left with Esc): where the browser can lock the key, it
  // is the program's, and holding it leaves full screen.
  const escapeLock = { asked: 0, locked: false };
  const canLockEscape = !!(navigator.keyboard && navigator.keyboard.lock);
  document.addEventListener('fullscreenchange', () => {
    screen.layout();
    if (!canLockEscape) return;
    if (document.fullscreenElement) {
      escapeLock.asked += 1;
      navigator.keyboard.lock(['Escape']).then(() => { escapeLock.locked = !!document.fullscreenElement; },
        () => { escapeLock.locked = false; });
    } else {
      navigator.keyboard.unlock();
      escapeLock.locked = false;
    }
  });
  // A touch screen without a keyboard: the key pad, and a hint that speaks of it.
  const touchOnly = !!(window.matchMedia && matchMedia('(pointer: coarse)').matches
    && !matchMedia('(any-pointer: fine)').matches);
  $('hint').textContent = $('hint').textContent.replace('0 then i', '0 then ' + yesKey);
  const padYes = document.querySelector('#keypad button[data-key="i"]');
  if (padYes) padYes.dataset.key = padYes.textContent = yesKey;
  if (touchOnly) {
    $('hint').textContent = 'The PC\'s keys are on the pad: Tab next slot, ← → tuning, '
      + '1 File menu, 9 play, 0 then ' + yesKey + ' to leave.';
  } else if (canLockEscape) {
    $('hint').textContent += ' In full screen Esc goes to the program: hold Esc to leave.';
  } else {
    // Firefox keeps Esc for itself in full screen.
    $('hint').textContent += ' In full screen Esc leaves full screen: leave a view with Esc outside it.';
  }

  // With the key pad shown, the pad goes full screen with the picture: on a
  // touch screen it is the only keyboard, and its Exit key the way out.
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else $(document.body.classList.contains('keypad') ? 'play' : 'stage').requestFullscreen().catch(() => {});
    screen.canvas.focus();
  }
  document.addEventListener('fullscreenchange', () => {
    const full = !!document.fullscreenElement;
    $('keypad-fullscreen').textContent = full ? 'Exit' : 'Full';
    $('keypad-fullscreen').setAttribute('aria-label', full ? 'Leave full screen' : 'Full screen');
  });

  // ---- Key-to-frame latency ------------------------------------------------------
  // performance.now() at each keydown, paired with the next frame drawn.

  const latency = {
    waiting: [],
    samples: [],   // milliseconds from a key to the frame that shows its effect
    pairs: [],     // [key, frame] times
    pressed(t) { this.waiting.push(t); },
    drawn(t) {
      for (const k of this.waiting) { this.samples.push(t - k); this.pairs.push([k, t]); }
      this.waiting.length = 0;
    },
    clear() { this.waiting.length = this.samples.length = this.pairs.length = 0; },
  };

  // ---- Dead keys -------------------------------------------------------------------
  // The browser reports a dead key as "Dead" and the next key as it is, where
  // the desktop composes them: ^ then e gives ê, ^ then space the ^ itself.
  // The accent a dead key stands for comes from the keyboard's layout map
  // (Chromium names it by a printable character: ' for the acute). Where the
  // browser has none (Firefox, Safari), from the key events: a press the
  // browser composed itself names the accent of the dead key before it for
  // later presses, and until then the place of the key on the layouts whose
  // dead keys users type most (German, French, Hungarian, US International;
  // where two disagree, the first).

  const deadKeys = (function () {
    // Spacing accents for the combining marks a layout map may name.
    const spacing = { '\u0300': '`', '\u0301': '´', '\u0302': '^', '\u0303': '~', '\u0308': '¨',
      '\u030a': '°', '\u0327': '¸', '\u030b': '˝', '\u030c': 'ˇ', '\u0306': '˘', '\u0307': '˙',
      '\u0328': '˛', '\u0304': '¯' };
    // With space, as the desktop's compose rules have it: the plain ASCII form.
    const withSpace = { '\u0300': '`', '\u0301': '\'', '\u0302': '^', '\u0303': '~', '\u0308': '"' };
    const combining = {};
    for (const mark of Object.keys(spacing)) combining[spacing[mark]] = mark;
    combining['\''] = '\u0301';
    combining['"'] = '\u0308';
    // A dead key's place: its code, then S for Shift, G for AltGr.
    const usualPlaces = {
      Backquote: '^', Equal: '´', 'Equal S': '`',                       // German
      BracketLeft: '^', 'BracketLeft S': '¨',                          // French
      'Digit1 G': '~', 'Digit2 G': 'ˇ', 'Digit3 G': '^', 'Digit4 G': '˘', 'Digit5 G': '°', // Hungarian
      'Digit6 G': '˛', 'Digit7 G': '`', 'Digit8 G': '˙', 'Digit9 G': '´', 'Digit0 G': '˝',
      'Minus G': '¨', 'Equal G': '¸',
      Quote: '´', 'Quote S': '¨', 'Backquote S': '~', 'Digit6 S': '^', // US International
    };
    const learned = {};  // places whose accent a press the browser composed has shown
    let layout = null;   // KeyboardEvent.code to the key's character, where the browser says
    let pending = null;  // the dead key waiting for the next: its place and mark (null: not known)

    function learnLayout() {
      if (!navigator.keyboard || !navigator.keyboard.getLayoutMap) return;
      navigator.keyboard.getLayoutMap().then((map) => { layout = map; }, () => {});
    }
    learnLayout();
    if (navigator.keyboard && 'onlayoutchange' in navigator.keyboard) {
      navigator.keyboard.addEventListener('layoutchange', learnLayout);
    }

    function placeOf(e) {
      const altGraph = e.getModifierState && e.getModifierState('AltGraph');
      return e.code + (e.shiftKey || altGraph ? ' ' : '') + (e.shiftKey ? 'S' : '') + (altGraph ? 'G' : '');
    }

    function markOf(e, place) {
      const key = (layout && !place.includes(' ') && layout.get(e.code)) || learned[place] || usualPlaces[place];
      if (!key) return null;
      if (spacing[key]) return key;
      return combining[key] || null;
    }

    return {
      // The key the program is to see for this press: the press itself,
      // null while a dead key waits, or the composed character.
      key(e) {
        if (e.key === 'Dead') {
          const place = placeOf(e);
          const mark = markOf(e, place);
          if (pending && pending.place === place && mark) { pending = null; return spacing[mark]; } // twice: the accent
          pending = { place, mark };
          return null;
        }
        if (!pending || /^(Shift|Control|Alt|AltGraph|Meta|CapsLock)$/.test(e.key)) return e.key;
        const place = pending.place, mark = pending.mark;
        pending = null;
        // Composed by the browser already: that names this dead key's accent.
        const parts = [...e.key.normalize('NFD')];
        if (parts.length === 2 && spacing[parts[1]]) {
          learned[place] = parts[1];
          return e.key;
        }
        if (!mark) return e.key;   // an accent we cannot name: the key alone
        if (e.key === ' ') return withSpace[mark] || spacing[mark];
        if ([...e.key].length !== 1) return e.key;
        const composed = (e.key + mark).normalize('NFC');
        return [...composed].length === 1 ? composed : e.key; // no such letter: the key alone
      },
    };
  })();

  // ---- Keys --------------------------------------------------------------------

  // The physical key a typed character stands for, as KeyboardEvent.code names it.
  function codeOfCharacter(ch) {
    if (/^[a-z]$/i.test(ch)) return 'Key' + ch.toUpperCase();
    if (/^[0-9]$/.test(ch)) return 'Digit' + ch;
    return '';
  }

  const keys = (function () {
    let wake = null;
    let timer = 0;
    let waiting = false;
    let early = [];        // presses before the program could take them
    let ready = false;
    let ended = false;

    function modifiers(e) {
      return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0) |
        (e.getModifierState && e.getModifierState('AltGraph') ? 16 : 0);
    }

    function deliver(code, key, mods) {
      const text = Module._zxKeyText();
      stringToUTF8(code, text, 32);
      stringToUTF8(key, text + 32, 32);
      return Module._zxKeyDown(mods);
    }

    function resume() {
      if (!wake) return;
      const w = wake;
      wake = null;
      clearTimeout(timer);
      w();
    }

    function inPanel(target) {
      return target && target.closest && target.closest('#files, #farewell-box, #question, #keypad, #key-table');
    }

    function onKeyDown(e) {
      if (ended || inPanel(e.target)) return;
      audio.start();
      const key = deadKeys.key(e);
      if (key === null) { e.preventDefault(); return; }
      if (!ready) {
        // Mapped once the program runs: until then the keys with Ctrl, Alt or
        // Meta and the F-keys stay the browser's, the rest are kept for it.
        if (!e.ctrlKey && !e.altKey && !e.metaKey && !/^F\d+$/.test(e.key)) e.preventDefault();
        // Waiting for another tab, keys are not kept: they would act on
        // files when the turn came, long after they were typed.
        if (document.body.classList.contains('waiting-for-tab')) {
          const notice = $('loading');
          notice.classList.remove('flash');
          void notice.offsetWidth; // restarts the animation
          notice.classList.add('flash');
          return;
        }
        early.push({ code: e.code, key, mods: modifiers(e) });
        return;
      }
      const result = deliver(e.code, key, modifiers(e));
      if (!(result & 2)) e.preventDefault();
      if ((result & 4) && !e.repeat) toggleFullScreen();
      if (result & 1) {
        latency.pressed(performance.now());
        resume();
      }
    }

    window.addEventListener('keydown', onKeyDown, true);

    // While a field of the program reads text on a touch screen, the hidden
    // text input has the focus, so the soft keyboard is up; what it types
    // comes as input (a soft keyboard's keydowns name no key), and goes on to
    // the program as presses. A word an input method composes comes whole.
    const entryBox = $('text-entry');
    let entry = false;
    entryBox.addEventListener('input', (e) => {
      if (e.isComposing || e.inputType === 'insertCompositionText') return;
      if (/^delete/.test(e.inputType || '')) press('Backspace', 'Backspace', 0);
      else if (e.data) for (const ch of e.data) press(codeOfCharacter(ch), ch, 0);
    });
    entryBox.addEventListener('compositionend', (e) => {
      for (const ch of e.data || '') press(codeOfCharacter(ch), ch, 0);
    });

    // A key of the page's own key pad, as the keyboard would give it.
    function press(code, key, mods) {
      if (ended) return;
      audio.start();
      if (!ready) {
        if (!document.body.classList.contains('waiting-for-tab')) early.push({ code, key, mods });
        return;
      }
      if (deliver(code, key, mods) & 1) {
        latency.pressed(performance.now());
        resume();
      }
    }
    // A lone Alt released would hand the next key to Firefox's menu bar.
    window.addEventListener('keyup', (e) => {
      if (e.key === 'Alt' && !ended && !inPanel(e.target)) e.preventDefault();
    }, true);

    return {
      ready() {
        ready = true;
        for (const press of early) deliver(press.code, press.key, press.mods);
        early = [];
        resume();
      },
      press,
      // A field of the program starts or ends reading text.
      textEntry(reading) {
        entry = reading && document.body.classList.contains('keypad');
        if (entry) { entryBox.value = ''; entryBox.focus(); } else if (document.activeElement === entryBox) screen.canvas.focus();
      },
      // Where the keys go: the text input while a field reads, else the canvas.
      focus() { (entry ? entryBox : screen.canvas).focus(); },
      end() { ended = true; },
      await(timeoutMs) {
        return new Promise((resolve) => {
          waiting = true;
          wake = () => { waiting = false; resolve(); };
          if (timeoutMs >= 0) timer = setTimeout(resume, timeoutMs);
        });
      },
      waiting: () => waiting,
    };
  })();

  // ---- The program's module ---------------------------------------------------------
  // Compiled here rather than by the runtime, to hand the same module to the
  // audio worklet. A server that gives it another type than
  // application/wasm still gets it compiled, from its bytes.
  let compiledProgram = null;
  async function compileProgram() {
    const fetched = () => fetch('zummarix.wasm', { credentials: 'same-origin' }).then((r) => {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r;
    });
    if (WebAssembly.compileStreaming) {
      try { return await WebAssembly.compileStreaming(fetched()); } catch (e) { /* by its bytes */ }
    }
    return WebAssembly.compile(await (await fetched()).arrayBuffer());
  }
  let programImports = null;
  Module.instantiateWasm = (imports, receive) => {
    programImports = imports;
    compiledProgram = compileProgram();
    compiledProgram.then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
      .catch((error) => abort(String(error)));
    return {};
  };
  // The worklet calls the module's exports by the short names the build
  // gives them: each is read from the runtime's binding of the long one
  // (Module._zxAlloc = ... Module["asm"]["xy"] ...). Of its imports it needs
  // three done (the C library's start reads the environment; large copies
  // are the page's): each found by the runtime's function behind it.
  const dacExports = ['___wasm_call_ctors', '_zxStreamStart', '_zxAlloc', '_zxFree', '_zxStreamTake',
    '_zxStreamRender', '_zxWriteRecordBytes'];
  function moduleNames() {
    const exports = {};
    for (const name of dacExports) {
      const bound = /\["asm"\]\["([^"]+)"\]/.exec(String(Module[name]));
      if (!bound) throw new Error('no export for ' + name);
      exports[name.replace(/^_+/, '')] = bound[1];
    }
    const roles = { copy: _emscripten_memcpy_big, environSizes: _environ_sizes_get, environ: _environ_get };
    const imports = {};
    for (const from of Object.keys(programImports)) {
      for (const name of Object.keys(programImports[from])) {
        for (const role of Object.keys(roles)) {
          if (programImports[from][name] === roles[role]) imports[role] = [from, name];
        }
      }
    }
    return { exports, imports };
  }

  // ---- Audio -----------------------------------------------------------------------

  // The worklet renders the DAC itself, on the audio thread: an instance of
  // the program's own module of its own (the DAC and its stream,
  // host/backends/common/dacstream, called through host/backends/web/dacworklet.cpp;
  // the rest of the program lies unused there) takes each sound's port
  // writes as the program makes them and renders them as the audio asks, so
  // the page's thread may stall without a gap. One module for both, so the
  // page moves the DAC and libsoxr once. Until
  // the module is there it plays silence and keeps what it was given; it says
  // when each sound has played to its end. A tap can record what it put out.
  const workletSource = `
    class ZummarixDac extends AudioWorkletProcessor {
      constructor() {
        super();
        this.dac = null;      // the module's exports, once instantiated
        this.waiting = [];    // writes that came before it
        this.out = 0;         // its buffer for one render quantum
        this.played = 0;      // sounds it has played to their end
        this.tap = null;
        this.port.onmessage = (e) => {
          const d = e.data;
          if (d.writes) {
            if (this.dac) this.take(d); else this.waiting.push(d);
          } else if (d.dac) this.load(d.dac, d.names);
          else if (d === 'tap') this.tap = [];
          else if (d === 'tap-read') {
            const blocks = this.tap || [];
            let n = 0;
            for (const b of blocks) n += b.length;
            const all = new Float32Array(n);
            let at = 0;
            for (const b of blocks) { all.set(b, at); at += b.length; }
            this.tap = null;
            this.port.postMessage({ tap: all }, [all.buffer]);
          }
        };
      }
      // Its imports are mostly the program's calls into the page, which the
      // DAC never makes: those answer 0. No environment; large copies done.
      load(module, names) {
        try {
          const imports = {};
          for (const i of WebAssembly.Module.imports(module)) {
            imports[i.module] = imports[i.module] || {};
            imports[i.module][i.name] = () => 0;
          }
          let memory = null;
          const view = () => new DataView(memory.buffer);
          const done = {
            copy: (to, from, bytes) => { new Uint8Array(memory.buffer).copyWithin(to, from, from + bytes); return to; },
            environSizes: (count, size) => { view().setUint32(count, 0, true); view().setUint32(size, 0, true); return 0; },
            environ: () => 0,
          };
          for (const role of Object.keys(names.imports)) {
            const [from, name] = names.imports[role];
            imports[from][name] = done[role];
          }
          const exports = new WebAssembly.Instance(module, imports).exports;
          const dac = {};
          for (const name of Object.keys(names.exports)) dac[name] = exports[names.exports[name]];
          for (const e of WebAssembly.Module.exports(module)) if (e.kind === 'memory') memory = exports[e.name];
          dac.memory = memory;
          dac.wasm_call_ctors();
          dac.zxStreamStart(sampleRate);
          this.out = dac.zxAlloc(2 * 128);
          this.dac = dac;
          for (const d of this.waiting) this.take(d);
          this.waiting = [];
        } catch (error) {
          this.dac = null;
          this.port.postMessage({ failed: String(error) });
        }
      }
      take(d) {
        const bytes = new Uint8Array(d.writes);
        const dac = this.dac;
        const at = dac.zxAlloc(Math.max(bytes.length, 1));
        new Uint8Array(dac.memory.buffer, at, bytes.length).set(bytes);
        dac.zxStreamTake(at, bytes.length / dac.zxWriteRecordBytes(), d.ends ? 1 : 0);
        dac.zxFree(at);
      }
      process(inputs, outputs) {
        const out = outputs[0][0];
        out.fill(0);
        if (this.dac) {
          try {
            const played = this.dac.zxStreamRender(this.out, out.length);
            const samples = new Int16Array(this.dac.memory.buffer, this.out, out.length);
            for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
            if (played !== this.played) {
              this.played = played;
              this.port.postMessage({ played });
            }
          } catch (error) {
            // The module failed (out of memory): silence, and the program is told.
            this.dac = null;
            this.port.postMessage({ failed: String(error) });
          }
        }
        if (this.tap) this.tap.push(out.slice());
        return true;
      }
    }
    registerProcessor('zummarix-dac', ZummarixDac);`;

  const audio = (function () {
    const preferredRate = 48000;
    const releaseAfterMs = 3000; // silent this long: the context sleeps, and costs nothing
    let context = null;
    let node = null;             // the worklet, once loaded
    let useBuffers = false;      // no worklet here: scheduled AudioBufferSourceNodes of samples rendered by the program
    let dacFailed = false;       // the worklet's DAC module could not be had: the program renders
    let held = [];               // writes (or samples) waiting for the audio to run
    let soundsGiven = 0;         // ends of sounds given to the worklet
    let soundsPlayed = 0;        // sounds the worklet has played to their end
    let playEnd = 0;             // audio clock: when the samples handed over end
    let wallEnd = 0;             // page clock (s): when what is held would end, while audio cannot run
    let releaseTimer = 0;
    let tapReply = null;
    // Port writes (or samples, without a worklet) pushed, given to the audio,
    // and held until it ran (at its first start, or waking from its sleep).
    const stats = { pushed: 0, given: 0, held: 0, startedAt: null };

    function running() {
      return context && context.state === 'running' && (node || useBuffers);
    }

    function renders() { return !useBuffers && !dacFailed; }

    function give(item) {
      if (item.writes) {
        stats.given += item.count;
        if (item.ends) ++soundsGiven;
        node.port.postMessage({ writes: item.writes, ends: item.ends }, [item.writes]);
        return;
      }
      const chunk = item;
      stats.given += chunk.length;
      const now = context.currentTime;
      const buffer = context.createBuffer(1, chunk.length, context.sampleRate);
      buffer.copyToChannel(chunk, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      const at = Math.max(playEnd, now + 0.02);
      source.start(at);
      playEnd = at + chunk.length / context.sampleRate;
    }

    function flush() {
      if (!running()) return;
      for (const item of held) {
        stats.held += item.writes ? item.count : item.length;
        give(item);
      }
      held = [];
    }

    // Until the audio runs, the page's clock stands in for it, and what comes
    // is kept (up to a minute of sound).
    function hold(item, seconds) {
      const now = performance.now() / 1000;
      if (context && wallEnd - now < 60) held.push(item);
      wallEnd = Math.max(wallEnd, now) + seconds;
      if (context && context.state === 'suspended') context.resume().catch(() => {});
      warnIfSilent();
    }

    // A browser with no audio device (Firefox leaves its audio suspended
    // then) plays at the sound's pace in silence: the page says so rather
    // than leave the user guessing.
    const silentAfterMs = 2000;
    let silentTimer = 0;
    function warnIfSilent() {
      if (silentTimer || stats.startedAt !== null) return;
      silentTimer = setTimeout(() => {
        if (!running() && stats.startedAt === null) {
          $('audio-note').textContent = 'No sound: the browser has not started its audio (there may be no '
            + 'audio device, or sound is not allowed for this page). The program plays on, silently.';
        }
      }, silentAfterMs);
    }

    function playing() {
      if (running() && renders()) return soundsPlayed < soundsGiven || held.length > 0;
      if (running()) return playEnd > context.currentTime;
      return wallEnd > performance.now() / 1000;
    }

    // Silent for a while: the context sleeps, so a waiting page costs nothing;
    // the next sound wakes it (the page has had its gesture by then).
    function releaseLater() {
      clearTimeout(releaseTimer);
      const check = () => {
        if (!running() || held.length > 0) return;
        if (playing()) releaseTimer = setTimeout(check, releaseAfterMs);
        else context.suspend().catch(() => {});
      };
      releaseTimer = setTimeout(check, releaseAfterMs);
    }

    function onState() {
      if (context.state === 'running' && stats.startedAt === null) stats.startedAt = performance.now();
      if (context.state === 'running') $('audio-note').textContent = '';
      flush();
    }

    function onMessage(e) {
      const d = e.data;
      if (d.tap && tapReply) { tapReply(d.tap); tapReply = null; }
      if (typeof d.played === 'number') soundsPlayed = d.played;
      if (d.failed) {
        // What it was given will not play: the program stops waiting for it.
        dacFailed = true;
        soundsPlayed = soundsGiven;
        console.warn('ZUMMARIX: the worklet cannot render the sound: ' + d.failed);
      }
    }

    // The worklet's module: the program's, compiled once (see below).
    function loadDac() {
      compiledProgram
        .then((module) => node.port.postMessage({ dac: module, names: moduleNames() }))
        .catch((error) => onMessage({ data: { failed: String(error) } }));
    }

    return {
      stats,
      // The browser lets sound start only after a user's gesture: the first key.
      start() {
        if (context) {
          if (context.state === 'suspended' && held.length > 0) context.resume().catch(() => {});
          return;
        }
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        // The larger buffer of 'playback' (about 64 ms out, 32 for 'interactive')
        // gives the audio thread room on a busy machine: every core loaded,
        // 'interactive' missed the device 15 times in 60 plays, 'playback' never.
        try {
          context = new Context({ sampleRate: preferredRate, latencyHint: 'playback' });
        } catch (e) {
          try { context = new Context(); } catch (e2) { context = null; return; }
        }
        context.onstatechange = onState;
        context.resume().catch(() => {});
        releaseLater();
        if (context.audioWorklet && typeof AudioWorkletNode === 'function') {
          const url = URL.createObjectURL(new Blob([workletSource], { type: 'text/javascript' }));
          context.audioWorklet.addModule(url).then(() => {
            node = new AudioWorkletNode(context, 'zummarix-dac',
              { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
            if (window.zummarixTapAudio) node.port.postMessage('tap'); // a test hears everything
            node.port.onmessage = onMessage;
            node.connect(context.destination);
            loadDac();
            flush();
          }, () => { useBuffers = true; held = []; flush(); });
        } else {
          useBuffers = true;
        }
      },
      rate() { return context ? context.sampleRate : preferredRate; },
      // Whether the worklet renders the sound that starts now (else the
      // program renders it and pushes samples).
      rendersWrites() {
        return renders() && (node !== null || context === null || !!context.audioWorklet) &&
               typeof AudioWorkletNode === 'function';
      },
      writes(pointer, bytes, ends) {
        const item = { writes: HEAPU8.slice(pointer, pointer + bytes).buffer, count: 0, ends };
        item.count = bytes / 16;
        stats.pushed += item.count;
        clearTimeout(releaseTimer);
        if (running() && renders()) {
          flush();
          give(item);
        } else if (renders()) {
          hold(item, 0);
        }
      },
      // The sound's writes are all given; it lasts `ms`, which the page's
      // clock waits where the audio cannot run.
      soundEnds(ms) {
        if (!(running() && renders())) hold({ writes: new ArrayBuffer(0), count: 0, ends: false }, ms / 1000);
      },
      playing,
      push(pointer, count) {
        const chunk = new Float32Array(count);
        const source = HEAP16.subarray(pointer >> 1, (pointer >> 1) + count);
        for (let i = 0; i < count; ++i) chunk[i] = source[i] / 32768;
        stats.pushed += count;
        clearTimeout(releaseTimer);
        if (running()) {
          flush();
          give(chunk);
          return;
        }
        hold(chunk, count / this.rate());
      },
      aheadMs() {
        if (running()) return (playEnd - context.currentTime) * 1000;
        return (wallEnd - performance.now() / 1000) * 1000;
      },
      idle() { releaseLater(); },
      state() { return context ? context.state : 'none'; },
      worklet() { return !!node; },
      // The worklet's output from now on; read() ends the recording.
      tap() { if (node) node.port.postMessage('tap'); return !!node; },
      tapRead() {
        return new Promise((resolve) => { tapReply = resolve; node.port.postMessage('tap-read'); });
      },
      contextTime() { return context ? context.currentTime : 0; },
      sampleRate() { return context ? context.sampleRate : 0; },
      // The browser's own count of what the audio device missed (renewed about
      // once a second), where it keeps one.
      underruns() {
        const s = context && context.playbackStats;
        return s ? { events: s.underrunEvents, seconds: s.underrunDuration, total: s.totalDuration } : null;
      },
    };
  })();

  window.addEventListener('pointerdown', () => audio.start(), true);

  // ---- Recording -----------------------------------------------------------------
  // Ctrl+R records from the microphone: the browser is asked at the first
  // recording, and a refusal is said beside the screen (the program says
  // "Nincs hangbemenet !"). The frames come at the capture context's own rate
  // from a worklet on the audio thread, whose messages wait for a busy page
  // (a ScriptProcessor, where there is no worklet, drops what a busy page
  // missed); the program takes them over (capture.cpp) and makes the bytes
  // itself.

  const captureWorklet = `registerProcessor('zx-capture', class extends AudioWorkletProcessor {
    process(inputs) {
      const frames = inputs[0] && inputs[0][0];
      if (frames && frames.length) this.port.postMessage(frames.slice(0));
      return true;
    }
  });`;

  const capture = (function () {
    const note = $('capture-note');
    let state = -1;    // -1 refused or no device, 0 asking, 1 running
    let session = 0;   // a stop makes the permission that comes after it moot
    let stream = null, context = null, node = null;
    let chunks = [], at = 0; // frames not yet taken: whole chunks, and how far into the first

    function say(text) { note.textContent = text; note.hidden = !text; }

    function release() {
      if (node && node.port) node.port.onmessage = null;
      else if (node) node.onaudioprocess = null;
      if (stream) for (const track of stream.getTracks()) track.stop();
      if (context) context.close().catch(() => {});
      stream = context = node = null;
    }

    function refused(error) {
      state = -1;
      release();
      const denied = error && (error.name === 'NotAllowedError' || error.name === 'SecurityError');
      say(denied ? 'The browser did not let the page use the microphone: the slot is as it was.'
                 : 'No microphone to record from' + (error && error.message ? ' (' + error.message + ')' : '') +
                   ': the slot is as it was.');
    }

    return {
      start() {
        release();
        chunks = []; at = 0;
        const mine = ++session;
        if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
          refused(new Error('this browser gives pages none'));
          return;
        }
        state = 0;
        say('');
        const constraints = { audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } };
        navigator.mediaDevices.getUserMedia(constraints).then((s) => {
          if (mine !== session) { for (const track of s.getTracks()) track.stop(); return; }
          stream = s;
          const Context = window.AudioContext || window.webkitAudioContext;
          context = new Context();
          const source = context.createMediaStreamSource(s);
          if (context.state !== 'running') context.resume().catch(() => {});
          // Connected on to the output, which stays silent: only then is it run everywhere.
          const listen = (made) => {
            node = made;
            source.connect(node);
            node.connect(context.destination);
            state = 1;
          };
          if (context.audioWorklet && window.AudioWorkletNode) {
            const url = URL.createObjectURL(new Blob([captureWorklet], { type: 'text/javascript' }));
            context.audioWorklet.addModule(url).then(() => {
              if (mine !== session) return;
              const worklet = new AudioWorkletNode(context, 'zx-capture', { channelCount: 1, channelCountMode: 'explicit' });
              worklet.port.onmessage = (e) => { if (state === 1) chunks.push(e.data); };
              listen(worklet);
            }, refused);
            return;
          }
          const processor = context.createScriptProcessor(4096, 1, 1);
          processor.onaudioprocess = (e) => { if (state === 1) chunks.push(new Float32Array(e.inputBuffer.getChannelData(0))); };
          listen(processor);
        }, (error) => { if (mine === session) refused(error); });
      },
      state: () => state,
      rate: () => (context ? context.sampleRate : 0),
      // Up to `most` frames into the program's memory at `pointer`.
      take(pointer, most) {
        let n = 0;
        while (n < most && chunks.length) {
          const chunk = chunks[0];
          const k = Math.min(most - n, chunk.length - at);
          HEAPF32.set(chunk.subarray(at, at + k), (pointer >> 2) + n);
          n += k; at += k;
          if (at === chunk.length) { chunks.shift(); at = 0; }
        }
        return n;
      },
      stop() {
        ++session;
        if (state === 1) state = -1;
        release();
      },
    };
  })();

  // ---- Questions -------------------------------------------------------------------

  // A question drawn in the page, answered with its buttons, Enter or Esc.
  // confirm() would stop the page's thread until answered, and with it the
  // program and the keys it takes; this one lets them run on.
  function ask(text, yes) {
    return new Promise((resolve) => {
      let box = $('question');
      if (!box) {
        box = document.createElement('dialog');
        box.id = 'question';
        document.body.append(box);
      }
      if (typeof box.showModal !== 'function') { resolve(window.confirm(text)); return; }
      const line = document.createElement('p');
      line.textContent = text;
      const yesButton = document.createElement('button');
      yesButton.type = 'button';
      yesButton.className = 'yes';
      yesButton.textContent = yes;
      const noButton = document.createElement('button');
      noButton.type = 'button';
      noButton.className = 'no';
      noButton.textContent = 'Cancel';
      const buttons = document.createElement('div');
      buttons.append(yesButton, noButton);
      box.replaceChildren(line, buttons);
      let answered = false;
      const answer = (yesOrNo) => {
        if (answered) return;
        answered = true;
        box.close();
        resolve(yesOrNo);
      };
      yesButton.addEventListener('click', () => answer(true));
      noButton.addEventListener('click', () => answer(false));
      box.oncancel = (e) => { e.preventDefault(); answer(false); }; // Esc
      box.showModal();
      noButton.focus(); // the answer that loses nothing
    });
  }

  // ---- Files ---------------------------------------------------------------------

  const files = (function () {
    let persistent = true;     // IndexedDB is there
    let saving = null;         // a save to IndexedDB under way
    let saveAgain = false;
    let refreshTimer = 0;
    let opened = false;        // the directory is loaded: this tab has the store
    let closed = false;        // the program has ended here: no more writes
    const changedNames = new Set(); // written or removed since the last store began
    const unstored = new Set();     // refused by the store: only in this visit's memory
    let refusal = null;             // why the last store failed

    // The file system hands these calls absolute paths.
    function under(path) { return typeof path === 'string' && path.startsWith(home + '/'); }

    // emscripten's IndexedDB layer never calls back when a transaction is
    // aborted (a full quota does that at commit) or when its own error
    // handlers throw, and the program's fsync waits on it: so every request
    // and transaction it makes is watched, a failure ends the syncs under
    // way, and a sync the browser leaves unanswered ends after a while.
    // A refused store is the page's to report; to the program the file is
    // written (it is, in memory, for this visit).
    const syncsUnderWay = new Set();
    const syncGiveUpMs = 20000;

    function failSyncs(error) {
      for (const fail of Array.from(syncsUnderWay)) fail(error);
    }
    // An aborted transaction fails its requests with AbortError before it
    // fires its own abort with the cause (Firefox: QuotaExceededError), and
    // the file system may answer with the first: the cause is the store's.
    let latest = null;
    function causeOf(error) {
      return error && error.name === 'AbortError' && latest && latest.error ? latest.error : error;
    }

    function guardStorage() {
      const openFactory = IDBFS.indexedDB;
      IDBFS.indexedDB = () => {
        const factory = openFactory();
        return {
          open(name, version) {
            const request = factory.open(name, version);
            request.addEventListener('error', () => failSyncs(request.error));
            request.addEventListener('success', () => {
              const db = request.result;
              const transaction = db.transaction;
              db.transaction = function () {
                const t = transaction.apply(db, arguments);
                latest = t;
                t.addEventListener('abort', () => failSyncs(t.error || new Error('the store was interrupted')));
                return t;
              };
            });
            return request;
          },
        };
      };
      const syncfs = IDBFS.syncfs;
      IDBFS.syncfs = (mount, populate, callback) => {
        let over = false;
        const covering = new Set(changedNames);
        if (!populate) changedNames.clear();
        let aborted = null;
        const finish = (error) => {
          if (over) return;
          if (error && error.name === 'AbortError' && !aborted) {
            // The transaction's own abort, with the cause, comes next.
            aborted = error;
            setTimeout(() => finish(causeOf(aborted)), 0);
            return;
          }
          over = true;
          clearTimeout(timer);
          syncsUnderWay.delete(finish);
          error = causeOf(error);
          if (populate) return callback(error || null);
          stored(covering, error);
          return callback(null);
        };
        const timer = setTimeout(() => finish(new Error('the browser\'s storage did not answer')), syncGiveUpMs);
        syncsUnderWay.add(finish);
        try { syncfs(mount, populate, (error) => finish(error)); } catch (e) { finish(e); }
      };
    }

    // A store has ended: it kept everything (it mirrors the whole directory),
    // or nothing of what had changed.
    function stored(covering, error) {
      if (!error) {
        unstored.clear();
        refusal = null;
      } else {
        for (const name of covering) unstored.add(name);
        // Firefox refuses every later write on a connection that once hit
        // the quota (InvalidStateError, "a database that did not allow
        // mutations"): the next store opens the database again, and the
        // storage is still the full one until a store succeeds.
        forgetConnection();
        if (!(isFull(refusal) && error.name === 'InvalidStateError')) refusal = error;
      }
      showStoreState();
    }
    function isFull(error) { return !!error && error.name === 'QuotaExceededError'; }
    function forgetConnection() {
      const db = IDBFS.dbs && IDBFS.dbs[home];
      if (!db) return;
      try { db.close(); } catch (e) { /* closed already */ }
      delete IDBFS.dbs[home];
    }

    function showStoreState() {
      const kept = Array.from(unstored).filter((name) => exists(home + '/' + name)).sort();
      const note = $('store-note');
      if (!refusal || kept.length === 0) { note.textContent = ''; return; }
      const what = kept.join(', ') + (kept.length > 1 ? ' are' : ' is');
      note.textContent = isFull(refusal)
        ? 'Storage is full: ' + what + ' kept until the page is closed — ' + (kept.length > 1 ? 'download them' : 'download it') + ', or delete files.'
        : 'The browser did not store ' + kept.join(', ') + ' (' + (refusal.message || refusal.name || refusal)
          + '): ' + (kept.length > 1 ? 'they are' : 'it is') + ' kept until the page is closed — download ' + (kept.length > 1 ? 'them.' : 'it.');
      for (const li of document.querySelectorAll('#file-list li')) {
        li.classList.toggle('unstored', unstored.has(li.dataset.name));
      }
    }

    // A store that cannot be opened keeps nothing; one too full to open
    // (Firefox, at a tiny quota) is a full store, which the page names as such.
    function syncFs(populate) {
      return new Promise((resolve) => FS.syncfs(populate, (err) => {
        if (err && isFull(err)) {
          refusal = err;
          forgetConnection();
        } else if (err) persistent = false;
        resolve();
      }));
    }

    function store() {
      if (saving) { saveAgain = true; return saving; }
      saving = syncFs(false).then(() => {
        saving = null;
        if (saveAgain) { saveAgain = false; return store(); }
      });
      return saving;
    }

    // Something in the directory changed: keep it, and show it, once the
    // writer is done with the file (a safe write renames its new file last).
    function changed(path) {
      if (under(path)) changedNames.add(path.slice(home.length + 1));
      clearTimeout(refreshTimer);
      refreshTimer = setTimeout(storeChanges, 0);
    }
    function storeChanges() {
      clearTimeout(refreshTimer);
      refreshTimer = 0;
      store();
      list();
    }

    // A store takes some milliseconds, and a tab closed meanwhile loses the
    // save: a hidden or leaving page stores what is waiting at once, and
    // closing is asked about while a store is under way.
    function pending() { return opened && (saving !== null || refreshTimer !== 0 || syncsUnderWay.size > 0); }
    function storeBeforeLeaving() { if (refreshTimer) storeChanges(); }
    window.addEventListener('pagehide', storeBeforeLeaving);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') storeBeforeLeaving();
    });
    window.addEventListener('beforeunload', (e) => {
      if (!pending()) return;
      storeBeforeLeaving();
      e.preventDefault();
      e.returnValue = '';
    });

    // The program's writes all pass through these.
    function watch() {
      const close = FS.close, rename = FS.rename, unlink = FS.unlink;
      FS.close = function (stream) {
        const wrote = stream && (stream.flags & 3) !== 0 && typeof stream.path === 'string';
        const result = close.apply(this, arguments);
        if (wrote && under(stream.path)) changed(stream.path);
        else if (wrote && !stream.path.startsWith('/dev/')) savedOutside(stream.path);
        return result;
      };
      FS.rename = function (from, to) {
        const result = rename.apply(this, arguments);
        if (typeof to === 'string' && !under(to) && !to.startsWith('/dev/')) savedOutside(to);
        if (under(from) || under(to)) { changed(from); changed(to); }
        return result;
      };
      FS.unlink = function (path) {
        const result = unlink.apply(this, arguments);
        if (under(path)) changed(path);
        return result;
      };
    }

    // The File menu's directory may name a folder outside the stored one
    // ("/tmp/"): what is saved there is only in memory, and the page says so.
    const outside = new Set();
    function savedOutside(path) {
      if (/\/\.zummarix-[^/]*$/.test(path)) return; // a safe write's new file, renamed next
      outside.add(path);
      $('outside-note').textContent = 'Saved outside the stored folder, so kept only until the page is closed: '
        + Array.from(outside).sort().join(', ') + '. Set the directory (1, 4) to nothing or to a name '
        + 'without a leading / to keep saves.';
    }

    function exists(path) {
      try { FS.stat(path); return true; } catch (e) { return false; }
    }

    function names() {
      return FS.readdir(home).filter((name) => {
        if (name.startsWith('.')) return false;
        try { return FS.isFile(FS.stat(home + '/' + name).mode); } catch (e) { return false; }
      }).sort((a, b) => a.localeCompare(b));
    }

    function sizeText(bytes) {
      return bytes < 10240 ? bytes + ' B' : Math.round(bytes / 1024) + ' KB';
    }

    function list() {
      const ul = $('file-list');
      ul.textContent = '';
      for (const name of names()) {
        const path = home + '/' + name;
        const li = document.createElement('li');
        li.dataset.name = name;
        const label = document.createElement('span');
        label.className = 'name';
        label.textContent = name;
        const size = document.createElement('span');
        size.className = 'size';
        size.textContent = sizeText(FS.stat(path).size);
        const link = document.createElement('a');
        link.textContent = 'download';
        link.download = name;
        link.href = '#';
        // The file as it is at the moment of the click.
        link.addEventListener('click', () => {
          if (link.dataset.url) URL.revokeObjectURL(link.dataset.url);
          link.dataset.url = URL.createObjectURL(new Blob([FS.readFile(path)], { type: 'application/octet-stream' }));
          link.href = link.dataset.url;
          setTimeout(() => screen.canvas.focus(), 0);
        });
        const remove = document.createElement('button');
        remove.textContent = 'delete';
        remove.title = 'Delete ' + name + ' from this browser';
        remove.disabled = closed;
        remove.addEventListener('click', async () => {
          if (closed) return;
          if (!(await ask('Delete ' + name + ' from this browser? It cannot be had back.', 'Delete'))) {
            screen.canvas.focus();
            return;
          }
          try { FS.unlink(path); } catch (e) { /* already gone */ }
          changed();
          screen.canvas.focus();
        });
        li.append(label, size, link, remove);
        ul.append(li);
      }
      $('files-note').textContent = persistent ? ''
        : 'This browser keeps no files for this page: they are lost when it closes.';
      showStoreState();
    }

    // A name for the program: no directories, nothing hidden.
    function cleanName(name) {
      return name.replace(/^.*[\\/]/, '').replace(/^\.+/, '');
    }

    const audioFile = /\.(wav|flac|ogg|oga|opus|mp3)$/i;

    // What a file's header says of its samples: the rate they were made at
    // (0 when it does not say: the browser then decodes at 48,000 a second,
    // as an Opus decoder does), and their bits when they are whole numbers
    // (0 otherwise). WAV, FLAC, Ogg Vorbis and Opus.
    function fileFormat(data) {
      const b = new Uint8Array(data);
      const view = new DataView(data);
      const tag = (at, text) => at + text.length <= b.length
        && Array.from(text).every((c, k) => b[at + k] === c.charCodeAt(0));
      if (tag(0, 'RIFF') && tag(8, 'WAVE')) {
        for (let at = 12; at + 8 <= b.length; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1)) {
          if (!tag(at, 'fmt ') || at + 24 > b.length) continue;
          const format = view.getUint16(at + 8, true);
          const extensible = format === 0xfffe && at + 34 <= b.length ? view.getUint16(at + 32, true) : 0;
          const whole = format === 1 || extensible === 1;
          return { rate: view.getUint32(at + 12, true), bits: whole ? view.getUint16(at + 22, true) : 0 };
        }
        return { rate: 0, bits: 0 };
      }
      if (tag(0, 'fLaC') && b.length >= 22) {
        return { rate: (b[18] << 12) | (b[19] << 4) | (b[20] >> 4), bits: (((b[20] & 1) << 4) | (b[21] >> 4)) + 1 };
      }
      if (tag(0, 'OggS')) {
        for (let at = 0; at + 16 < Math.min(b.length, 512); ++at) {
          if (b[at] === 1 && tag(at + 1, 'vorbis')) return { rate: view.getUint32(at + 12, true), bits: 0 };
          if (tag(at, 'OpusHead')) return { rate: 48000, bits: 0 };
        }
      }
      return { rate: 0, bits: 0 };
    }

    // A decoder may scale whole-number samples by 2^(bits-1) - 1 on the
    // positive side where libsndfile, as the converter reads them, scales
    // both sides by 2^(bits-1): each such sample is taken back to its
    // whole number and scaled as the converter would. (Up to 16 bits a
    // sample so scaled is never a multiple of 2^-(bits-1), but 1.0.)
    function asTheConverterReads(samples, bits) {
      if (bits < 2 || bits > 16) return;
      const full = 2 ** (bits - 1);
      for (let i = 0; i < samples.length; ++i) {
        const f = samples[i];
        if (f <= 0 || (f < 1 && Number.isInteger(f * full))) continue;
        samples[i] = Math.round(f * (full - 1)) / full;
      }
    }

    // An audio file as the converter would import it: decoded by the browser
    // at the file's own rate, then resampled by the converter's own code to
    // the byte rate of the current tuning.
    async function importAudio(file) {
      const data = await file.arrayBuffer();
      // Browsers decode at rates from 3,000 to 768,000 a second.
      const format = fileFormat(data);
      const rate = Math.min(768000, Math.max(3000, format.rate || 48000));
      const decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(data);
      const channels = decoded.numberOfChannels;
      const frames = Math.min(decoded.length, Module._zxImportFramesToRead(decoded.sampleRate));
      const pointer = Module._malloc(Math.max(4, frames * channels * 4));
      for (let c = 0; c < channels; ++c) {
        const samples = decoded.getChannelData(c).subarray(0, frames);
        asTheConverterReads(samples, format.bits);
        for (let i = 0, at = (pointer >> 2) + c; i < frames; ++i, at += channels) HEAPF32[at] = samples[i];
      }
      const count = Module._zxImportAudio(pointer, frames, channels, decoded.sampleRate);
      Module._free(pointer);
      if (count < 0) throw new Error(UTF8ToString(Module._zxImportError()));
      const made = Module._zxImported();
      return { bytes: HEAPU8.slice(made, made + count), cut: Module._zxImportCut() !== 0 };
    }

    // The File menu's field takes up to 12 characters from ! to z, so a name
    // outside that could never be loaded: such a file is added under a name
    // that can, its accents dropped, other characters made _, shortened to
    // fit with its extension, and numbered where that name is taken (with
    // a -, which the field takes: a DOS ~ it does not).
    const maxNameChars = 12;
    function loadableName(name) {
      const fits = (n) => n.length <= maxNameChars && /^[!-z]+$/.test(n) && !/[/\\]/.test(n);
      if (fits(name)) return name;
      const clean = (text) => Array.from(text.normalize('NFD').replace(/[\u0300-\u036f]/g, ''))
        .map((c) => (/^[!-z]$/.test(c) && c !== '/' && c !== '\\' ? c : '_')).join('');
      const dot = name.lastIndexOf('.');
      const ext = dot > 0 ? clean(name.slice(dot)).slice(0, 4) : '';
      const base = clean(dot > 0 ? name.slice(0, dot) : name) || 'sound';
      let offered = base.slice(0, maxNameChars - ext.length) + ext;
      for (let n = 1; exists(home + '/' + offered); ++n) {
        const tail = '-' + n;
        offered = base.slice(0, maxNameChars - ext.length - tail.length) + tail + ext;
      }
      return offered;
    }

    async function add(fileList) {
      if (closed) return;
      if (!opened) {
        $('add-status').textContent = 'Sounds can be added once ZUMMARIX runs in this tab.';
        return;
      }
      const refused = [];
      const notes = [];
      for (const file of fileList) {
        let name = cleanName(file.name);
        let bytes;
        const sound = audioFile.test(name);
        if (sound) name = name.replace(audioFile, '.raw');
        const asGiven = name;
        name = loadableName(name);
        if (sound) {
          if (name === asGiven && exists(home + '/' + name)
              && !(await ask('Replace the stored ' + name + ' with ' + file.name + '?', 'Replace'))) continue;
          try {
            const result = await importAudio(file);
            bytes = result.bytes;
            notes.push(file.name + ' as ' + name + ' at tuning ' + Module._zxImportTuning()
              + (result.cut ? ', cut at 65,535 bytes' : ''));
          } catch (e) {
            refused.push(file.name + ' (' + (e && e.message ? e.message : 'cannot be decoded here') + ')');
            continue;
          }
        } else if (/\.raw$/i.test(asGiven)) {
          if (name === asGiven && exists(home + '/' + name)
              && !(await ask('Replace the stored ' + name + ' with the one added?', 'Replace'))) continue;
          bytes = new Uint8Array(await file.arrayBuffer());
          if (name !== asGiven) notes.push(file.name + ' as ' + name + ', a name the File menu can take');
        } else {
          refused.push(file.name);
          continue;
        }
        FS.writeFile(home + '/' + name, bytes);
      }
      $('add-status').textContent = (notes.length ? 'Added: ' + notes.join('; ') + '. ' : '')
        + (refused.length ? 'Not added (raw sounds, WAV, FLAC or Ogg only): ' + refused.join(', ') : '');
      changed();
      await store();
      screen.canvas.focus();
    }

    function setUpPanel() {
      const input = $('add-input');
      $('add-button').addEventListener('click', () => { if (opened && !closed) input.click(); });
      input.addEventListener('change', () => { add(Array.from(input.files)); input.value = ''; });
      // The chooser closed with nothing chosen: the keys are the program's again.
      input.addEventListener('cancel', () => screen.canvas.focus());
      const page = document.body;
      page.addEventListener('dragover', (e) => { e.preventDefault(); page.classList.add('dragging'); });
      // Left for outside the page, or given up (Esc): no more outline.
      page.addEventListener('dragleave', (e) => {
        if (e.target === page || !e.relatedTarget) page.classList.remove('dragging');
      });
      page.addEventListener('dragend', () => page.classList.remove('dragging'));
      page.addEventListener('drop', (e) => {
        e.preventDefault();
        page.classList.remove('dragging');
        if (e.dataTransfer && e.dataTransfer.files.length) add(Array.from(e.dataTransfer.files));
      });
    }

    // The store is a mirror of one tab's directory: a second tab storing its
    // own would delete what the first saved meanwhile. So one tab at a time
    // runs the program; another waits, saying so, until that one is closed
    // or its program has ended. Web Locks where the browser has them, else
    // a lease in localStorage that the running tab renews.
    const turn = (function () {
      const lockName = 'zummarix-files';
      const leaseKey = 'zummarix-turn';
      const leaseMs = 90000;   // outlives the minute a browser may hold a hidden tab's timers
      const renewMs = 15000;
      const me = Math.random().toString(36).slice(2) + Date.now().toString(36);
      let release = () => {};

      function showWaiting(on) {
        $('loading').textContent = on ? 'ZUMMARIX is open in another tab of this browser. '
          + 'It starts here when that tab is closed or its program has ended.' : 'Loading…';
        document.body.classList.toggle('waiting-for-tab', on);
        $('add-status').textContent = on ? 'Sounds can be added once ZUMMARIX runs in this tab.' : '';
      }

      function withLocks() {
        return new Promise((owned) => {
          const hold = () => {
            showWaiting(false);
            owned();
            return new Promise((done) => { release = done; });
          };
          navigator.locks.request(lockName, { ifAvailable: true }, (lock) => {
            if (lock) return hold();
            showWaiting(true);
            return navigator.locks.request(lockName, hold);
          });
        });
      }

      function lease() {
        try { return JSON.parse(localStorage.getItem(leaseKey)); } catch (e) { return null; }
      }

      function withLease() {
        return new Promise((owned) => {
          let retry = 0;
          function attempt() {
            clearTimeout(retry);
            const held = lease();
            if (held && held.owner !== me && held.until > Date.now()) {
              showWaiting(true);
              retry = setTimeout(attempt, held.until - Date.now() + 50);
              return;
            }
            localStorage.setItem(leaseKey, JSON.stringify({ owner: me, until: Date.now() + leaseMs }));
            // Two tabs may have taken it at once: the last write holds.
            retry = setTimeout(() => {
              const now = lease();
              if (!now || now.owner !== me) { attempt(); return; }
              window.removeEventListener('storage', onStorage);
              showWaiting(false);
              const renewal = setInterval(() => {
                localStorage.setItem(leaseKey, JSON.stringify({ owner: me, until: Date.now() + leaseMs }));
              }, renewMs);
              release = () => {
                clearInterval(renewal);
                const last = lease();
                if (last && last.owner === me) localStorage.removeItem(leaseKey);
              };
              window.addEventListener('pagehide', release);
              owned();
            }, 150);
          }
          function onStorage(e) { if (e.key === leaseKey || e.key === null) attempt(); }
          window.addEventListener('storage', onStorage);
          attempt();
        });
      }

      return {
        take() {
          if (navigator.locks) return withLocks();
          try { localStorage.getItem(leaseKey); } catch (e) { return Promise.resolve(); } // neither: one tab assumed
          return withLease();
        },
        giveUp() { release(); },
      };
    })();

    return {
      async open() {
        await turn.take();
        FS.mkdir(home);
        // No IndexedDB at all (some private modes, some embedded browsers):
        // the program runs on files in memory.
        if (typeof indexedDB === 'undefined' || !indexedDB) persistent = false;
        else {
          guardStorage();
          try { FS.mount(IDBFS, {}, home); } catch (e) { persistent = false; }
        }
        if (persistent) await syncFs(true);
        if (!exists(demoGivenMark)) {
          // The first visit: the demo sounds, once; a deleted one stays deleted.
          for (const name of demoSounds) {
            if (!exists(home + '/' + name)) {
              FS.writeFile(home + '/' + name, FS.readFile('/demo/' + name));
              changedNames.add(name);
            }
          }
          FS.writeFile(demoGivenMark, '');
          await store();
        }
        FS.chdir(home);
        watch();
        opened = true;
        $('add-button').disabled = false;
        list();
        marks.filesOpen = performance.now();
        keys.ready();
      },
      setUpPanel,
      store,
      // The program has ended and all is stored: the store is another tab's now.
      close() {
        closed = true;
        turn.giveUp();
        $('add-button').disabled = true;
        for (const button of document.querySelectorAll('#file-list button')) button.disabled = true;
        $('add-status').textContent = 'ZUMMARIX has ended in this tab: start it again to add or delete sounds.';
      },
      stored: () => !saving && !refreshTimer, // everything is in IndexedDB
      names,
      read(name) { return FS.readFile(home + '/' + name); },
      persistent: () => persistent,
      unstored: () => Array.from(unstored).sort(),
    };
  })();

  // ---- The end -------------------------------------------------------------------

  const printed = { out: [], err: [] }; // the program's standard output and error, as bytes
  Module.stdout = (byte) => { if (byte !== null) printed.out.push(byte); };
  Module.stderr = (byte) => { if (byte !== null) printed.err.push(byte); };
  let endedWith = null;

  // The text screen after the program: what it printed, in a box of 80
  // columns like the DOS screen it was written for.
  async function programEnded(status) {
    keys.end();
    await files.store();
    files.close();
    const text = new TextDecoder().decode(new Uint8Array(printed.out));
    const errors = new TextDecoder().decode(new Uint8Array(printed.err));
    const gap = text === '' || text.endsWith('\n') ? '' : '\n'; // the farewell ends its own last line
    $('farewell').textContent = text + (errors ? gap + errors : '');
    document.body.classList.remove('running');
    document.body.classList.add('ended');
    endedWith = status;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    $('again').focus();
  }

  function showFailure(what, canRetry = true) {
    $('farewell').textContent = what;
    $('again').hidden = !canRetry;
    document.body.classList.remove('running');
    document.body.classList.add('ended');
  }

  // Before the program runs, a stop means its code could not be had.
  Module.onAbort = (what) => {
    if (typeof WebAssembly !== 'object') {
      showFailure('This browser cannot run WebAssembly, which ZUMMARIX is made of. '
        + 'A current Chromium, Firefox or Safari can (it may be turned off in this one\'s settings).', false);
    } else if (!marks.runtime) {
      showFailure('zummarix.wasm, the program itself, could not be loaded: it is missing beside this page, '
        + 'or the server or an extension blocked it. Reload when that is mended.\n\n(' + String(what) + ')');
    } else {
      showFailure('ZUMMARIX stopped: ' + String(what));
    }
  };
  Module.preRun = (Module.preRun || []).concat([() => {
    marks.runtime = performance.now();
    if (params.has('machine')) ENV.ZUMMARIX_MACHINE = params.get('machine');
    ENV.ZUMMARIX_LANGUAGE = language;
  }]);

  // The script comes at the end of the page: its elements are there.
  $('fullscreen').addEventListener('click', toggleFullScreen);
  $('language').value = language;
  $('language').addEventListener('change', () => {
    params.set('lang', $('language').value);
    location.search = params.toString();
  });
  $('again').addEventListener('click', () => location.reload());
  files.setUpPanel();
  // Kept for visits without a network (sw.js); a page opened from a file has none.
  if (navigator.serviceWorker && window.isSecureContext) {
    window.addEventListener('load', () => navigator.serviceWorker.register('sw.js').catch(() => {}));
  }
  // The key table: a dialog over the page; its keys are its own.
  $('keys-button').addEventListener('click', () => $('key-table').showModal());
  $('key-table').addEventListener('close', () => screen.canvas.focus());
  screen.canvas.addEventListener('pointerdown', () => screen.canvas.focus());

  // ---- The key pad ------------------------------------------------------------------
  // The program's keys for a touch screen: shown where there is no physical
  // keyboard (a coarse pointer and no fine one), or when asked for. A button
  // acts on touching it and leaves the focus with the canvas; the text line
  // types what is written in it, for the File menu's fields.

  const keypad = (function () {
    const pad = $('keypad');
    const toggle = $('keypad-button');

    function show(on) {
      document.body.classList.toggle('keypad', on);
      toggle.setAttribute('aria-pressed', String(on));
      screen.layout();
    }

    for (const button of pad.querySelectorAll('button[data-key]')) {
      button.tabIndex = -1;
      button.addEventListener('pointerdown', (e) => {
        e.preventDefault(); // no focus for the button, no emulated mouse
        const key = button.dataset.key;
        keys.press(key.length === 1 ? codeOfCharacter(key) : key, key, Number(button.dataset.mods || 0));
        keys.focus();
      });
    }
    $('keypad-form').addEventListener('submit', (e) => {
      e.preventDefault();
      const line = $('keypad-text');
      for (const ch of line.value) keys.press(codeOfCharacter(ch), ch, 0);
      line.value = '';
      keys.focus();
    });
    toggle.addEventListener('click', () => { show(!document.body.classList.contains('keypad')); screen.canvas.focus(); });
    // A click, not a touch: only the end of a touch lets a page go full screen.
    const full = $('keypad-fullscreen');
    full.tabIndex = -1;
    full.addEventListener('pointerdown', (e) => e.preventDefault());
    full.addEventListener('click', toggleFullScreen);
    show(params.get('keypad') === '1' || (touchOnly && params.get('keypad') !== '0'));
    return { show };
  })();

  // ---- Read-outs ---------------------------------------------------------------------

  window.zummarix = {
    // Waiting for a key with none queued, and the canvas shows the framebuffer.
    idle: () => keys.waiting() && Module._zxKeysQueued() === 0 && screen.settled(),
    ended: () => endedWith,
    canvas: () => screen.canvas,
    frame: () => screen.frame,   // the framebuffer as drawn, one pixel each
    shown: () => Object.assign({}, screen.shown),
    files: () => files.names(),
    fileBase64: (name) => {
      const bytes = files.read(name);
      let s = '';
      for (let i = 0; i < bytes.length; ++i) s += String.fromCharCode(bytes[i]);
      return btoa(s);
    },
    persistent: () => files.persistent(),
    unstored: () => files.unstored(),
    stored: () => files.stored(),
    escapeLock,
    waitingForAnotherTab: () => document.body.classList.contains('waiting-for-tab'),
    marks,
    latency,
    audio,
    frames: () => screen.stats.frames,
  };

  return { adapter: () => Number(params.get('adapter')) || 9, screen, keys, audio, capture, files, sleep,
    yieldBriefly, programEnded };
})();
