// The page's script interface, window.klv (web/README.md): renders and conversions run in a task
// worker, live play in a play worker whose frames reach an audio worklet. Nothing here blocks.
'use strict';

(() => {
  const KEYS = {
    ESC: [27], ENTER: [13], SPACE: [32], SCROLL: [32],
    UP: [27, 91, 65], DOWN: [27, 91, 66], RIGHT: [27, 91, 67], LEFT: [27, 91, 68], DEL: [27, 91, 51, 126],
    PLUS: [43], MINUS: [45],
  };

  // The native options' command-line words for the script interface's options (web/README.md).
  const decimal = value => {
    if (typeof value !== 'number' || !Number.isFinite(value)) return String(value);
    const text = value.toFixed(6);
    return text.replace(/0+$/, '').replace(/\.$/, '');
  };
  const voiceList = value => (Array.isArray(value) ? value.join(',') : String(value));
  const given = value => value !== undefined && value !== null && !(Array.isArray(value) && value.length === 0);
  function optionWords(options) {
    const words = [];
    if (options.rate) words.push('-s' + options.rate);
    if (given(options.start)) words.push('--start=' + decimal(options.start));
    if (given(options.subsong)) words.push('--subsong=' + options.subsong);
    if (given(options.mute)) words.push('--mute=' + voiceList(options.mute));
    if (given(options.solo)) words.push('--solo=' + voiceList(options.solo));
    if (given(options.engine)) words.push('--engine=' + options.engine);
    if (options.stems) words.push('--stems');
    return words;
  }
  const runOptions = options => ({ card: options.card, seconds: options.seconds, stems: !!options.stems, words: optionWords(options) });

  // The page's requests beyond the keys (web/requests.cpp): [code, value, on].
  const REQUEST = { seek: 1, subsong: 2, mute: 3, solo: 4, volume: 5, stereo: 6 };

  const listeners = { status: [], output: [], message: [], ended: [], started: [] };
  const emit = (kind, value) => listeners[kind].forEach(f => f(value));

  let nextId = 1;
  const waiting = new Map();
  function startWorker(kind) {
    const worker = new Worker('worker.js');
    worker.onmessage = e => {
      const m = e.data;
      // What a player that a new play replaced still had on its way is no longer news.
      if (kind === 'live' && worker !== state.player) return;
      if (m.id && waiting.has(m.id)) {
        const { resolve, reject } = waiting.get(m.id);
        waiting.delete(m.id);
        m.error ? reject(new Error(m.error)) : resolve(m.result);
      } else if (m.status) {
        state.status = m.status;
        if (m.status.rows) state.rows = m.status.rows;
        emit('status', m.status);
      } else if (m.out !== undefined) {
        emit('output', m.out);
      } else if (m.message !== undefined) {
        emit('message', m.message);
      } else if (m.ended !== undefined) {
        state.status = null;
        state.rows = [];
        emit('ended', { status: m.ended, errors: m.errors });
      }
    };
    return worker;
  }
  function ask(worker, message, transfer = []) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ ...message, id }, transfer);
    });
  }

  const state = {
    task: startWorker('task'), player: null, status: null, rows: [], audio: null, node: null, gainValue: 1,
    // A play on its way (its files being read, its worker starting): requests wait for it.
    starting: null, pending: [],
  };
  function request(code, value = 0, on = false) {
    const r = [code, Number(value), !!on];
    if (state.starting) state.pending.push(r);
    else if (state.player) state.player.postMessage({ op: 'request', request: r });
  }
  function stopPlayer() {
    if (state.player) state.player.terminate();
    state.player = null;
    if (state.node) state.node.port.postMessage({ reset: true });
  }
  const ready = ask(state.task, { op: 'init', kind: 'task' });

  // The programs with the module library in (klv-lib for renders, klv-live-lib for live play):
  // fetched the first time a file or setting needs them, once (a failure too is kept), then
  // handed to each worker that runs them, so the first load stays without them.
  const LIBRARY = { task: ['klv-lib', 'createKlvLib'], live: ['klv-live-lib', 'createKlvLiveLib'] };
  const libraryParts = {};
  async function fetched(url, take) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return take(response);
  }
  function libraryPart(kind) {
    const [name, exportName] = LIBRARY[kind];
    if (!libraryParts[kind]) {
      libraryParts[kind] = Promise.all([
        fetched(name + '.js', r => r.text()),
        fetched(name + '.wasm', r => r.arrayBuffer()).then(b => WebAssembly.compile(b)),
      ]).then(([script, module]) => ({ script, module, exportName }));
    }
    return libraryParts[kind];
  }
  // Resolves to whether the worker has the library's program now.
  function giveLibrary(worker, kind) {
    return libraryPart(kind).then(part => ask(worker, { op: 'library', part })).then(() => true, () => false);
  }
  // A setting that only the library's engine plays.
  const needsLibrary = options => options.engine === 'library';
  let taskLibrary = null;
  // A render or conversion: the task worker answers needsLibrary for a file that only the library
  // plays while it lacks the library's program; it is then given it (or told it cannot be had).
  async function taskWithLibrary(message, bytes) {
    const once = more => {
      const copy = new Uint8Array(bytes);
      return ask(state.task, { ...message, ...more, bytes: copy }, [copy.buffer]);
    };
    const r = await once({});
    if (!r.needsLibrary) return r;
    taskLibrary = taskLibrary || giveLibrary(state.task, 'task');
    return once({ withoutLibrary: !(await taskLibrary) });
  }

  async function bytesOf(file) {
    if (file instanceof Blob) return { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    return { name: file.name, bytes: new Uint8Array(file.bytes) };
  }

  async function audioNode() {
    if (!state.audio) {
      state.audio = new AudioContext();
      await state.audio.audioWorklet.addModule('worklet.js');
      state.node = new AudioWorkletNode(state.audio, 'klv-output', { outputChannelCount: [2] });
      state.gain = state.audio.createGain();
      state.gain.gain.value = state.gainValue;
      state.node.connect(state.gain).connect(state.audio.destination);
      state.audio.onstatechange = () => tellClock();
    }
    if (state.audio.state !== 'running') state.audio.resume().catch(() => {});
    return state.node;
  }
  function tellClock() {
    if (state.player) state.player.postMessage({ op: 'clock', real: !state.audio || state.audio.state !== 'running' });
  }

  const klv = {
    ready: ready.then(() => klv),

    async render(name, bytes, options = {}) {
      await ready;
      const message = { op: 'render', name, ...runOptions(options), library: needsLibrary(options) };
      const r = await taskWithLibrary(message, bytes);
      const result = { wav: r.wav, log: r.log, errors: r.errors, exitCode: r.status };
      if (options.stems) result.stems = r.stems;
      return result;
    },

    async convert(name, bytes) {
      await ready;
      const r = await taskWithLibrary({ op: 'convert', name }, bytes);
      return { ztr: r.ztr, log: r.log, errors: r.errors, exitCode: r.status };
    },

    // Plays the files as klvtsk plays its list (again from the top when it ends): a new play
    // replaces the one before. options: card, rate and the native long options. The live calls
    // made before it has started (seek, subsong, mute, ...) apply to the first song it plays.
    async play(files, options = {}) {
      const token = {};
      state.starting = token;
      state.pending = [];
      const list = await Promise.all(Array.from(files, bytesOf));
      if (state.starting !== token) return;
      stopPlayer();
      // A new run's text begins below the last one's, however the play was asked for.
      emit('started', list.length);
      const node = await audioNode();
      if (state.starting !== token) return;
      const worker = startWorker('live');
      state.player = worker;
      state.status = null;
      state.rows = [];
      await ask(worker, { op: 'init', kind: 'live' });
      if (worker !== state.player || state.starting !== token) return;
      // The library's live program only for a list that needs it; without it those files are refused.
      const wanted = needsLibrary(options) ? list.map(() => true) : await ask(worker, { op: 'probe', files: list });
      let lacking = [];
      if (wanted.includes(true) && !(await giveLibrary(worker, 'live'))) lacking = list.map((f, i) => i).filter(i => wanted[i]);
      if (worker !== state.player || state.starting !== token) return;
      const channel = new MessageChannel();
      node.port.postMessage({ port: channel.port1 }, [channel.port1]);
      const requests = state.pending;
      state.starting = null;
      state.pending = [];
      worker.postMessage({ op: 'play', files: list, ...runOptions(options), lacking, port: channel.port2, requests }, [channel.port2]);
      tellClock();
    },

    stop() {
      state.starting = null;
      state.pending = [];
      state.status = null;
      state.rows = [];
      stopPlayer();
    },

    // Live, beside the keys: to a time of the song (seconds from its start), to a subsong (from
    // 1), a voice (from 1) muted or on again, a voice alone (0: every voice on), the volume (0 to
    // 64) and stereo on or off, as the player's keys do them.
    seek(seconds) {
      request(REQUEST.seek, seconds);
    },
    subsong(n) {
      request(REQUEST.subsong, n);
    },
    mute(voice, on = true) {
      request(REQUEST.mute, voice, on);
    },
    solo(voice) {
      request(REQUEST.solo, voice || 0);
    },
    volume(level) {
      request(REQUEST.volume, level);
    },
    stereo(on) {
      request(REQUEST.stereo, 0, on);
    },

    // A key as the terminal gives it: 'ESC', 'ENTER', 'SPACE', 'LEFT', 'RIGHT', 'UP', 'DOWN',
    // 'DEL', or one character ('N', 'b', '+', ...).
    key(name) {
      const upper = String(name).toUpperCase();
      const bytes = KEYS[upper] || (String(name).length === 1 ? [String(name).charCodeAt(0)] : null);
      if (!bytes) throw new Error('klv.key: unknown key ' + name);
      if (state.player) state.player.postMessage({ op: 'key', bytes });
    },

    status() {
      const s = state.status;
      if (!s || !s.file) return null;
      return {
        file: s.file, index: s.index, title: s.title, paused: s.paused, elapsedSeconds: s.elapsedSeconds,
        totalSeconds: s.totalSeconds, order: s.order, orders: s.orders, pattern: s.pattern, row: s.row, speed: s.speed,
        subsong: s.subsong, subsongs: s.subsongs, volume: s.volume, stereo: s.stereo, meters: s.meters, muted: s.muted,
        engine: s.engine, engines: s.engines,
      };
    },

    // The rows of the pattern being played: for each row, one "note instrument command" per voice.
    patternRows() {
      return state.rows;
    },

    // Listeners: 'status' (each report), 'output' (text the player prints, with the terminal's
    // carriage returns and line erasures), 'message' (a file that did not load), 'ended'.
    on(kind, listener) {
      listeners[kind].push(listener);
    },

    // The output level of the page (0 to 1), after the player's own volume.
    setGain(value) {
      state.gainValue = value;
      if (state.gain) state.gain.gain.value = value;
    },
  };
  window.klv = klv;
})();
