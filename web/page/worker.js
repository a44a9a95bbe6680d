// The machine's worker: runs klvtsk and modconv compiled to WebAssembly, each run in a fresh
// instance with its own memory and file system, as each native run is a fresh process.
// A task worker renders and converts (klv.js); a play worker plays live (klv-live.js), its
// output going to the page's audio worklet through a message port.
'use strict';

// The programs this worker runs: the first ones (klv.js, klv-live.js) from the start, the ones
// with the module library in (klv-lib.js, klv-live-lib.js) once the page hands them over, fetched
// by the page once for every worker.
const programs = { plain: null, library: null };
let live = null; // the play worker's running program

const MUSIC = '/music';

async function init(kind) {
  const script = kind === 'live' ? 'klv-live' : 'klv';
  importScripts(script + '.js');
  let compiled;
  // A server that does not know the .wasm type (so no streaming compile) serves the page as well.
  try {
    compiled = await WebAssembly.compileStreaming(fetch(script + '.wasm'));
  } catch (e) {
    compiled = await WebAssembly.compile(await (await fetch(script + '.wasm')).arrayBuffer());
  }
  programs.plain = { factory: kind === 'live' ? self.createKlvLive : self.createKlv, compiled };
}

// The library's program as the page fetched it: its script's text and its compiled module.
function takeLibrary(part) {
  const url = URL.createObjectURL(new Blob([part.script], { type: 'text/javascript' }));
  try {
    importScripts(url);
  } finally {
    URL.revokeObjectURL(url);
  }
  programs.library = { factory: self[part.exportName], compiled: part.module };
}

// Each name as a plain file name in the program's folder, whatever its characters: a slash or a
// NUL is in no file's name, the program takes * and ? as a pattern and \ as DOS's separator, so
// each becomes _; '.' and '..' are folders, not files; and no two files of a list are alike.
function fileNames(files) {
  const taken = new Set();
  return files.map(f => {
    let name = String(f.name).replace(/[\/\\\0*?]/g, '_');
    if (name === '' || name === '.' || name === '..') name = 'module';
    const plain = name;
    for (let n = 2; taken.has(name); ++n) name = plain.replace(/^(.+?)(\.[^.]*)?$/, `$1(${n})$2`);
    taken.add(name);
    return name;
  });
}

// The word naming a file on the command line: one that would be read as an option or a list file
// ('-', '@') names it through its folder, so that it is only ever that file.
const nameWord = name => (/^[-@]/.test(name) ? './' + name : name);

// The in-memory file system grows a file by an eighth at a time past a megabyte, copying it
// each time: a render's output, megabytes long, then cost more than its rendering. Here a file
// doubles, and an output starts at the size of the one before: a render as long as the last is
// written into storage made once and handed over as it is, without a copy.
const OUTPUT_FOLDER = 'out';
let lastOutputBytes = 0;

function growFilesFaster(FS) {
  const memfs = FS.filesystems.MEMFS;
  memfs.expandFileStorage = (node, wanted) => {
    const had = node.contents ? node.contents.length : 0;
    if (had >= wanted) return;
    const expected = node.parent && node.parent.name === OUTPUT_FOLDER ? lastOutputBytes : 0;
    const bigger = new Uint8Array(Math.max(wanted, had * 2, 65536, expected));
    if (node.usedBytes > 0) bigger.set(node.contents.subarray(0, node.usedBytes));
    node.contents = bigger;
  };
}

// A file's bytes, exactly: its storage when that is the file's size, else a copy.
function takeFile(FS, path) {
  const node = FS.lookupPath(path).node;
  const used = node.usedBytes;
  const contents = node.contents || new Uint8Array(0);
  if (node.parent && node.parent.name === OUTPUT_FOLDER) lastOutputBytes = used;
  node.contents = null;
  node.usedBytes = 0;
  return contents.length === used ? contents : contents.slice(0, used);
}

// One run of the program: resolves to its exit status, standard output and standard error.
async function run(program, args, env, files, host, onOutput, withLibrary = false) {
  const out = [];
  const err = [];
  let finish;
  const exited = new Promise(resolve => (finish = resolve));
  const { factory, compiled } = (withLibrary && programs.library) || programs.plain || programs.library;
  const instance = await factory({
    thisProgram: program,
    instantiateWasm: (imports, done) => {
      WebAssembly.instantiate(compiled, imports).then(i => done(i));
      return {};
    },
    stdin: () => null,
    stdout: c => (onOutput ? onOutput(c) : out.push(c)),
    stderr: c => err.push(c),
    // The program's end: not the return of callMain, which a live program's first wait (Asyncify
    // unwinding to the event loop) also makes.
    onExit: status => finish(status),
    onAbort: what => {
      err.push(...new TextEncoder().encode(String(what)));
      finish(-1);
    },
    quit: (status, toThrow) => {
      throw toThrow;
    },
    preRun: [M => Object.assign(M.ENV, env)],
    klvHost: host,
  });
  growFilesFaster(instance.FS);
  instance.FS.mkdir(MUSIC);
  instance.FS.mkdir('/out');
  instance.FS.chdir(MUSIC);
  for (const f of files) instance.FS.writeFile(MUSIC + '/' + f.name, new Uint8Array(f.bytes));
  try {
    instance.callMain(args);
  } catch (e) {
    if (!(e && e.name === 'ExitStatus')) finish(-1), err.push(...new TextEncoder().encode(String(e)));
  }
  const status = await exited;
  const text = bytes => new TextDecoder().decode(new Uint8Array(bytes));
  return { status, log: text(out), errors: text(err), fs: instance.FS };
}

const renderHost = { terminal: false, keys: [], inputEnded: true };

// Which of the files (plain names) the player would hand to the module library: a line each.
async function probe(files) {
  if (!files.length) return [];
  const r = await run('klvprobe', files.map(f => nameWord(f.name)), {}, files, renderHost);
  const lines = r.log.split('\n');
  return files.map((f, i) => lines[i] === 'library');
}

// What a page without the library says where the player would have played a file through it.
const WITHOUT_LIBRARY = 'this page could not load its module library: it plays MOD, STM and ZTR files';

// Whether a render or conversion runs the library's program: the page fetches it only for a file
// that needs it (or a setting, m.library), so this asks first; null when the page must give it.
async function wantsLibrary(m, files) {
  const wanted = m.library || (await probe(files))[0];
  return wanted && !programs.library && !m.withoutLibrary ? null : wanted;
}

// m.words: the options' command-line words (klv-api.js); with --stems the voices' files are
// out-01.wav ... beside the output.
async function render(m) {
  const [name] = fileNames([m]);
  const files = [{ name, bytes: m.bytes }];
  const wanted = await wantsLibrary(m, files);
  if (wanted === null) return { needsLibrary: true };
  const env = { KLV_OUTPUT: '/out/out.wav', KLV_CARD: m.card || 'sbpro' };
  if (m.seconds !== undefined && m.seconds !== null) env.KLV_SECONDS = String(m.seconds);
  const args = ['-l', ...(m.words || []), nameWord(name)];
  const r = await run('klvtsk', args, env, files, renderHost, null, wanted);
  let wav = null;
  try {
    wav = takeFile(r.fs, '/out/out.wav');
  } catch (e) {}
  const stems = m.stems ? r.fs.readdir('/out').filter(n => /^out-\d+\.wav$/.test(n)).sort().map(n => takeFile(r.fs, '/out/' + n)) : undefined;
  const errors = wanted && !programs.library ? r.errors + WITHOUT_LIBRARY + '\n' : r.errors;
  return { wav, stems, log: r.log, errors, status: r.status };
}

async function convert(m) {
  const [name] = fileNames([m]);
  const files = [{ name, bytes: m.bytes }];
  // The converter asks the library what a file of its formats is, to say why it refuses it.
  const wanted = await wantsLibrary(m, files);
  if (wanted === null) return { needsLibrary: true };
  const r = await run('modconv', [nameWord(name)], {}, files, renderHost, null, wanted);
  let ztr = null;
  if (r.status === 0) {
    const made = r.fs.readdir(MUSIC).filter(n => /\.ztr$/i.test(n) && n !== name);
    if (made.length) ztr = takeFile(r.fs, MUSIC + '/' + made[0]);
  }
  const errors = wanted && !programs.library ? r.errors + WITHOUT_LIBRARY + '\n' : r.errors;
  return { ztr, log: r.log, errors, status: r.status };
}

// The live host: keys from the page, output bytes to the page's log, frames to the worklet.
function liveHost(port, fileCount, withoutLibrary) {
  const host = {
    terminal: true,
    columns: 100,
    keys: [],
    requests: [], // [code, value, on], taken by the program once a pass of its loop (web/requests.cpp)
    inputEnded: false,
    rate: 0,
    bytesPerSecond: 0,
    written: 0,
    heard: 0,
    realClock: true,
    lastLook: performance.now(),
    pending: [],
    pendingBytes: 0,
    lines: '',
    prompts: 0,
    text: [],
    decoder: new TextDecoder(),
    // Output bytes as text, line by line and at each wait, so the status line (drawn without
    // a line end) shows as soon as it is drawn.
    print(c) {
      host.text.push(c);
      if (c === 10 || host.text.length > 512) host.flushText();
    },
    flushText() {
      if (!host.text.length) return;
      const text = host.decoder.decode(new Uint8Array(host.text), { stream: true });
      host.text = [];
      host.output(text);
    },
    audioBegin(rate, channels) {
      host.flush();
      host.rate = rate;
      host.bytesPerSecond = rate * channels;
      host.written = host.heard = 0;
      port.postMessage({ begin: { rate, channels } });
    },
    audioWrite(bytes) {
      host.pending.push(bytes.slice());
      host.pendingBytes += bytes.length;
      host.written += bytes.length;
      if (host.pendingBytes >= 8192) host.flush();
    },
    flush() {
      if (!host.pendingBytes) return;
      const all = new Uint8Array(host.pendingBytes);
      let at = 0;
      for (const p of host.pending) all.set(p, at), (at += p.length);
      host.pending = [];
      host.pendingBytes = 0;
      port.postMessage({ frames: all }, [all.buffer]);
    },
    audioQueuedMicros() {
      host.flush();
      host.flushText();
      const now = performance.now();
      // Without a running audio context nothing is heard: the output counts as heard in real time.
      if (host.realClock) host.heard = Math.min(host.written, host.heard + ((now - host.lastLook) * host.bytesPerSecond) / 1000);
      host.lastLook = now;
      if (!host.bytesPerSecond) return 0;
      return (Math.max(0, host.written - host.heard) * 1e6) / host.bytesPerSecond;
    },
    report(json) {
      host.flush();
      host.flushText();
      postMessage({ status: JSON.parse(json) });
    },
    output(text) {
      postMessage({ out: text });
      host.lines += text;
      // The load-error prompt: the page shows the message, and the next file plays (or, when no
      // file of the list plays, the player ends as ESC there ends it).
      const prompt = host.lines.indexOf('Press <ENTER> to continue');
      if (prompt >= 0) {
        const before = host.lines.slice(0, prompt).replace(/\x1b\[[0-9;]*[A-Za-z]/g, '').split('\n').filter(l => l.trim());
        const message = (before[before.length - 1] || '').replace(/\r/g, '').replace(/^.*\. \. \./, '');
        // A file that only the library would have played: the page says what it plays instead.
        const lacking = withoutLibrary.some(name => message.toUpperCase().includes(name.toUpperCase()));
        postMessage({ message: lacking ? `${message} (${WITHOUT_LIBRARY})` : message });
        host.prompts += 1;
        host.keys.push(host.prompts >= fileCount ? 27 : 13);
        host.lines = '';
      } else if (host.lines.includes('Playing ')) {
        host.prompts = 0;
        host.lines = host.lines.slice(host.lines.lastIndexOf('\n') + 1);
      } else if (host.lines.length > 4096) {
        host.lines = host.lines.slice(-1024);
      }
    },
  };
  return host;
}

async function play(m) {
  const port = m.port;
  const names = fileNames(m.files);
  const files = m.files.map((f, i) => ({ name: names[i], bytes: f.bytes }));
  // Where the page could not load the library, the files it would have played (m.lacking: their
  // indexes in the list) are refused by the player as it refuses any file it cannot play.
  const host = liveHost(port, files.length, (m.lacking || []).map(i => names[i]));
  live = host;
  port.onmessage = e => {
    if (e.data.heard !== undefined) host.heard = Math.min(host.written, host.heard + e.data.heard);
  };
  // Requests made before the program started apply to the first song it plays.
  host.requests.push(...(m.requests || []));
  const env = { KLV_CARD: m.card || 'sbpro' };
  const args = [...(m.words || []), ...names.map(nameWord)];
  const r = await run('klvtsk', args, env, files, host, host.print, !!programs.library);
  host.flushText();
  host.flush();
  postMessage({ ended: r.status, errors: r.errors });
}

onmessage = async e => {
  const m = e.data;
  try {
    if (m.op === 'init') {
      await init(m.kind);
      postMessage({ id: m.id, result: true });
    } else if (m.op === 'library') {
      takeLibrary(m.part);
      postMessage({ id: m.id, result: true });
    } else if (m.op === 'probe') {
      const names = fileNames(m.files);
      postMessage({ id: m.id, result: await probe(m.files.map((f, i) => ({ name: names[i], bytes: f.bytes }))) });
    } else if (m.op === 'render') {
      const result = await render(m);
      postMessage({ id: m.id, result }, [result.wav, ...(result.stems || [])].filter(Boolean).map(b => b.buffer));
    } else if (m.op === 'convert') {
      const result = await convert(m);
      postMessage({ id: m.id, result }, result.ztr ? [result.ztr.buffer] : []);
    } else if (m.op === 'play') {
      play(m);
    } else if (m.op === 'key' && live) {
      live.keys.push(...m.bytes);
    } else if (m.op === 'request' && live) {
      live.requests.push(m.request);
    } else if (m.op === 'clock' && live) {
      live.realClock = m.real;
      live.lastLook = performance.now();
    }
  } catch (error) {
    postMessage({ id: m.id, error: String((error && error.stack) || error) });
  }
};
