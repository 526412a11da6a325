// The page around the program: the browser's side of the web back end
// (platform/web/page.h says what the C++ side asks of it). Put in front of the
// compiled script (--pre-js); it sets up Module before the runtime starts.
//
//   screen   the canvas: the 1-bit framebuffer drawn at most once an animation
//            frame, and only when it changed; a 4:3 picture with sharp pixels
//   keys     keydown events to zxKeyDown, the await for the next key
//   audio    Web Audio: an AudioWorklet playing the DAC's samples in order
//   files    the program's directory, kept in IndexedDB; the list beside the
//            canvas with download links, adding by button or drag and drop
//   farewell the text the program prints at the end, in a box like a DOS screen
//
// window.zummarix gives a few read-outs of the page's state (tests use them).

/* global Module, FS, IDBFS, ENV, HEAPU8, HEAP16 */

var zx = Module.zx = (function () {
  'use strict';

  const home = '/zummarix';              // the program's current directory
  const demoSounds = ['hello.raw', 'chord.raw', 'drum.raw'];
  const demoGivenMark = home + '/.demo-sounds-given';
  const slotBytes = 65535;               // the most a slot holds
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
    const canvas = $('screen');
    const context = canvas.getContext('2d', { alpha: false });
    let image = null;
    let words = null;            // image's pixels as 32-bit RGBA words
    let offered = null;          // the framebuffer as the program left it at its last yield
    let drawnVersion = -1;
    let framePending = false;
    let open = false;
    const stats = { frames: 0, lastDrawMs: 0 };

    // The smallest stretch by whole numbers per axis that looks 4:3 within 5%
    // (the window's rule, platform/sdl/geometry.h): 2x5 for 640x200.
    function baseSize(w, h) {
      let best = null;
      for (let sy = 1; sy <= 16; ++sy) {
        for (let sx = 1; sx <= 16; ++sx) {
          const bw = w * sx, bh = h * sy;
          const ratio = (bw * 3) / (bh * 4);
          if (Math.abs(ratio - 1) > 0.05) continue;
          if (!best || bw * bh < best.w * best.h) best = { w: bw, h: bh };
        }
      }
      return best || { w: Math.round((h * 4) / 3), h: h };
    }

    // The picture's size in device pixels inside `availW` x `availH`: whole
    // multiples of the base stretch where one fits nearly as large as the
    // plain 4:3 fit, then a whole horizontal stretch with the height made 4:3,
    // else the plain fit (pixelated, the pixels then a little uneven).
    function pictureSize(availW, availH, w, h) {
      const fitW = Math.min(availW, (availH * 4) / 3);
      const fit = { w: Math.floor(fitW), h: Math.floor((fitW * 3) / 4) };
      const base = baseSize(w, h);
      const k = Math.floor(Math.min(availW / base.w, availH / base.h));
      if (k >= 1 && base.w * k >= 0.8 * fit.w) return { w: base.w * k, h: base.h * k };
      for (let sx = Math.floor(availW / w); sx >= 1; --sx) {
        const sw = w * sx, sh = Math.round((sw * 3) / 4);
        if (sh <= availH) {
          if (sw >= 0.8 * fit.w) return { w: sw, h: sh };
          break;
        }
      }
      return fit;
    }

    function layout() {
      if (!open) return;
      const stage = $('stage');
      const ratio = window.devicePixelRatio || 1;
      const availW = Math.max(1, stage.clientWidth - 16) * ratio;
      const availH = Math.max(1, stage.clientHeight - 16) * ratio;
      const size = pictureSize(availW, availH, canvas.width, canvas.height);
      canvas.style.width = size.w / ratio + 'px';
      canvas.style.height = size.h / ratio + 'px';
    }

    function draw() {
      framePending = false;
      if (!offered || !open) return;
      // (No destructuring here: emscripten's JS optimizer of this version loses it.)
      const version = offered.version;
      if (version === drawnVersion) return;
      const source = HEAPU8.subarray(offered.pixels, offered.pixels + offered.width * offered.height);
      for (let i = 0; i < source.length; ++i) words[i] = source[i] ? 0xffffffff : 0xff000000;
      context.putImageData(image, 0, 0);
      drawnVersion = version;
      stats.frames += 1;
      stats.lastDrawMs = performance.now();
      if (!marks.firstFrame) marks.firstFrame = stats.lastDrawMs;
      latency.drawn(stats.lastDrawMs);
    }

    return {
      stats,
      open(width, height) {
        canvas.width = width;
        canvas.height = height;
        image = context.createImageData(width, height);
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
        if (!open || width !== canvas.width || height !== canvas.height) return;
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
    };
  })();

  window.addEventListener('resize', () => screen.layout());
  document.addEventListener('fullscreenchange', () => screen.layout());

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else $('stage').requestFullscreen().catch(() => {});
    screen.canvas.focus();
  }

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

  // ---- Keys --------------------------------------------------------------------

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
      return target && target.closest && target.closest('#files, #farewell-box, #question');
    }

    function onKeyDown(e) {
      if (ended || inPanel(e.target)) return;
      audio.start();
      if (!ready) {
        // Mapped once the program runs; until then the page keeps nothing for itself.
        if (!e.metaKey && e.key !== 'F11' && e.key !== 'F12') e.preventDefault();
        early.push({ code: e.code, key: e.key, mods: modifiers(e) });
        return;
      }
      const result = deliver(e.code, e.key, modifiers(e));
      if (!(result & 2)) e.preventDefault();
      if ((result & 4) && !e.repeat) toggleFullScreen();
      if (result & 1) {
        latency.pressed(performance.now());
        resume();
      }
    }

    window.addEventListener('keydown', onKeyDown, true);

    return {
      ready() {
        ready = true;
        for (const press of early) deliver(press.code, press.key, press.mods);
        early = [];
        resume();
      },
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

  // ---- Audio -----------------------------------------------------------------------

  // The worklet renders the DAC itself, on the audio thread: its own small
  // module (zummarix-dac.wasm: the DAC and its stream, platform/backend/dacstream)
  // takes each sound's port writes as the program makes them and renders them
  // as the audio asks, so the page's thread may stall without a gap. Until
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
          } else if (d.dac) this.load(d.dac);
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
      // Its system imports: no environment, no clock it needs, exit is a fault.
      load(bytes) {
        try {
          const module = new WebAssembly.Module(bytes);
          let memory = null;
          const view = () => new DataView(memory.buffer);
          const imports = {};
          for (const i of WebAssembly.Module.imports(module)) {
            imports[i.module] = imports[i.module] || {};
            imports[i.module][i.name] = () => 0;
          }
          const wasi = imports.wasi_snapshot_preview1 || {};
          wasi.environ_sizes_get = (count, size) => { view().setUint32(count, 0, true); view().setUint32(size, 0, true); return 0; };
          wasi.clock_time_get = (id, precision, time) => { view().setBigUint64(time, 0n, true); return 0; };
          wasi.proc_exit = (code) => { throw new Error('the DAC module stopped (' + code + ')'); };
          const dac = new WebAssembly.Instance(module, imports).exports;
          memory = dac.memory;
          if (dac._initialize) dac._initialize();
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

    // The worklet's DAC module, fetched beside the page.
    function loadDac() {
      fetch('zummarix-dac.wasm')
        .then((r) => { if (!r.ok) throw new Error('HTTP ' + r.status); return r.arrayBuffer(); })
        .then((bytes) => node.port.postMessage({ dac: bytes }, [bytes]),
              (error) => onMessage({ data: { failed: String(error) } }));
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
        try {
          context = new Context({ sampleRate: preferredRate, latencyHint: 'interactive' });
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
    };
  })();

  window.addEventListener('pointerdown', () => audio.start(), true);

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

    // The file system hands these calls absolute paths.
    function under(path) { return typeof path === 'string' && path.startsWith(home + '/'); }

    function syncFs(populate) {
      return new Promise((resolve) => FS.syncfs(populate, (err) => {
        if (err) persistent = false;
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
    function changed() {
      clearTimeout(refreshTimer);
      refreshTimer = setTimeout(() => { refreshTimer = 0; store(); list(); }, 0);
    }

    // The program's writes all pass through these.
    function watch() {
      const close = FS.close, rename = FS.rename, unlink = FS.unlink;
      FS.close = function (stream) {
        const wrote = stream && (stream.flags & 3) !== 0 && under(stream.path);
        const result = close.apply(this, arguments);
        if (wrote) changed();
        return result;
      };
      FS.rename = function (from, to) {
        const result = rename.apply(this, arguments);
        if (under(from) || under(to)) changed();
        return result;
      };
      FS.unlink = function (path) {
        const result = unlink.apply(this, arguments);
        if (under(path)) changed();
        return result;
      };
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
        remove.addEventListener('click', async () => {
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
    }

    // A name for the program: no directories, nothing hidden.
    function cleanName(name) {
      return name.replace(/^.*[\\/]/, '').replace(/^\.+/, '');
    }

    const audioFile = /\.(wav|flac|ogg|oga|opus|mp3)$/i;

    // An audio file as the converter would import it: decoded and resampled
    // by the browser to the byte rate of the current tuning, one channel (the
    // mean of them all), at most a slot's worth, then the converter's bytes.
    async function importAudio(file) {
      const rate = Module._zxImportRate();
      // Browsers resample only to rates from 3,000 to 768,000 a second: a
      // slower byte rate is reached by averaging whole groups of samples.
      const group = Math.max(1, Math.ceil(3000 / rate));
      if (rate * group > 768000) throw new Error('the tuning is too fast to import at');
      const decoded = await new OfflineAudioContext(1, 1, rate * group).decodeAudioData(await file.arrayBuffer());
      const channels = [];
      for (let c = 0; c < decoded.numberOfChannels; ++c) channels.push(decoded.getChannelData(c));
      const whole = Math.floor(decoded.length / group);
      const count = Math.min(whole, slotBytes);
      const mono = new Float32Array(count);
      for (let i = 0; i < count; ++i) {
        let sum = 0;
        for (let k = i * group; k < (i + 1) * group; ++k) for (const data of channels) sum += data[k];
        mono[i] = sum / (group * channels.length);
      }
      const pointer = Module._malloc(Math.max(4, count * 4));
      HEAPF32.set(mono, pointer >> 2);
      const made = Module._zxImportSamples(pointer, count);
      const bytes = HEAPU8.slice(made, made + count);
      Module._free(pointer);
      return { bytes: bytes, cut: whole > slotBytes };
    }

    async function add(fileList) {
      const refused = [];
      const notes = [];
      for (const file of fileList) {
        let name = cleanName(file.name);
        let bytes;
        if (audioFile.test(name)) {
          name = name.replace(audioFile, '.raw');
          if (exists(home + '/' + name) && !(await ask('Replace the stored ' + name + ' with ' + file.name + '?', 'Replace'))) continue;
          try {
            const result = await importAudio(file);
            bytes = result.bytes;
            notes.push(file.name + ' as ' + name + ' at tuning ' + Module._zxImportTuning()
              + (result.cut ? ', cut at 65,535 bytes' : ''));
          } catch (e) {
            refused.push(file.name + ' (' + (e && e.message ? e.message : 'cannot be decoded here') + ')');
            continue;
          }
        } else if (/\.raw$/i.test(name)) {
          if (exists(home + '/' + name) && !(await ask('Replace the stored ' + name + ' with the one added?', 'Replace'))) continue;
          bytes = new Uint8Array(await file.arrayBuffer());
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
      $('add-button').addEventListener('click', () => input.click());
      input.addEventListener('change', () => { add(Array.from(input.files)); input.value = ''; });
      const page = document.body;
      page.addEventListener('dragover', (e) => { e.preventDefault(); page.classList.add('dragging'); });
      page.addEventListener('dragleave', (e) => { if (e.target === page) page.classList.remove('dragging'); });
      page.addEventListener('drop', (e) => {
        e.preventDefault();
        page.classList.remove('dragging');
        if (e.dataTransfer && e.dataTransfer.files.length) add(Array.from(e.dataTransfer.files));
      });
    }

    // The store is a mirror of one tab's directory: a second tab storing its
    // own would delete what the first saved meanwhile. So one tab at a time
    // runs the program; another waits, saying so, until that one is closed.
    function ownTheStore() {
      if (!navigator.locks) return Promise.resolve();
      return new Promise((owned) => {
        const holdForever = () => { owned(); return new Promise(() => {}); };
        navigator.locks.request('zummarix-files', { ifAvailable: true }, (lock) => {
          if (lock) return holdForever();
          $('loading').textContent = 'ZUMMARIX is open in another tab of this browser. '
            + 'It starts here when that tab is closed.';
          document.body.classList.add('waiting-for-tab');
          return navigator.locks.request('zummarix-files', () => {
            $('loading').textContent = 'Loading…';
            document.body.classList.remove('waiting-for-tab');
            return holdForever();
          });
        });
      });
    }

    return {
      async open() {
        await ownTheStore();
        FS.mkdir(home);
        try { FS.mount(IDBFS, {}, home); } catch (e) { persistent = false; }
        if (persistent) await syncFs(true);
        if (!exists(demoGivenMark)) {
          // The first visit: the demo sounds, once; a deleted one stays deleted.
          for (const name of demoSounds) {
            if (!exists(home + '/' + name)) FS.writeFile(home + '/' + name, FS.readFile('/demo/' + name));
          }
          FS.writeFile(demoGivenMark, '');
          await store();
        }
        FS.chdir(home);
        watch();
        setUpPanel();
        list();
        marks.filesOpen = performance.now();
        keys.ready();
      },
      store,
      stored: () => !saving && !refreshTimer, // everything is in IndexedDB
      names,
      read(name) { return FS.readFile(home + '/' + name); },
      persistent: () => persistent,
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
    const text = new TextDecoder().decode(new Uint8Array(printed.out));
    const errors = new TextDecoder().decode(new Uint8Array(printed.err));
    $('farewell').textContent = text + (errors ? '\n' + errors : '');
    document.body.classList.remove('running');
    document.body.classList.add('ended');
    endedWith = status;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    $('again').focus();
  }

  function showFailure(what) {
    $('farewell').textContent = 'ZUMMARIX stopped: ' + what;
    document.body.classList.remove('running');
    document.body.classList.add('ended');
  }

  Module.onAbort = (what) => showFailure(String(what));
  Module.preRun = (Module.preRun || []).concat([() => {
    marks.runtime = performance.now();
    if (params.has('machine')) ENV.ZUMMARIX_MACHINE = params.get('machine');
  }]);

  // The script comes at the end of the page: its elements are there.
  $('fullscreen').addEventListener('click', toggleFullScreen);
  $('again').addEventListener('click', () => location.reload());
  screen.canvas.addEventListener('pointerdown', () => screen.canvas.focus());

  // ---- Read-outs ---------------------------------------------------------------------

  window.zummarix = {
    // Waiting for a key with none queued, and the canvas shows the framebuffer.
    idle: () => keys.waiting() && Module._zxKeysQueued() === 0 && screen.settled(),
    ended: () => endedWith,
    canvas: () => screen.canvas,
    files: () => files.names(),
    fileBase64: (name) => {
      const bytes = files.read(name);
      let s = '';
      for (let i = 0; i < bytes.length; ++i) s += String.fromCharCode(bytes[i]);
      return btoa(s);
    },
    persistent: () => files.persistent(),
    stored: () => files.stored(),
    waitingForAnotherTab: () => document.body.classList.contains('waiting-for-tab'),
    marks,
    latency,
    audio,
    frames: () => screen.stats.frames,
  };

  return { adapter: () => Number(params.get('adapter')) || 9, screen, keys, audio, files, sleep, yieldBriefly,
    programEnded };
})();
