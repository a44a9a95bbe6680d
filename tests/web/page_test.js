// The web page in a real browser: Debian's chromium, headless, driven by puppeteer-core, the page
// served by a plain static file server. Its renders and conversions are compared byte for byte
// with the native programs'; playing is checked through the page's own file input and controls.
//   node page_test.js PAGE_DIR NATIVE_BUILD_DIR CORPUS_DIR
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, serve, nativeRun } = require('./browser');

const [pageDir, nativeDir, corpusDir] = process.argv.slice(2).map(p => path.resolve(p));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures += 1;
}

const sleep = ms => new Promise(r => setTimeout(r, ms));
const time = seconds => {
  const h = Math.floor(seconds * 100 + 1e-6);
  return `${Math.floor(h / 6000)}:${String(Math.floor(h / 100) % 60).padStart(2, '0')}.${String(h % 100).padStart(2, '0')}`;
};

// klv.render in the page: the file, its stems (when asked for), the log, the errors, the exit code.
async function webRender(page, name, bytes, options) {
  const r = await page.evaluate(
    async (name, data, options) => {
      const r = await klv.render(name, Uint8Array.from(atob(data), ch => ch.charCodeAt(0)), options);
      const base64 = bytes => {
        let text = '';
        for (const b of bytes) text += String.fromCharCode(b);
        return btoa(text);
      };
      return { wav: r.wav ? base64(r.wav) : null, stems: r.stems && r.stems.map(base64), log: r.log, errors: r.errors, exitCode: r.exitCode };
    },
    name, Buffer.from(bytes).toString('base64'), options);
  return { ...r, wav: r.wav === null ? null : Buffer.from(r.wav, 'base64'), stems: r.stems && r.stems.map(b => Buffer.from(b, 'base64')) };
}

// Renders a file in the page: the WAV as base64, the log, the errors and the exit code.
function pageRender(page, name, bytes, options) {
  return page.evaluate(
    async (name, data, options) => {
      const r = await klv.render(name, Uint8Array.from(atob(data), ch => ch.charCodeAt(0)), options);
      let text = '';
      for (const b of r.wav || []) text += String.fromCharCode(b);
      return { wav: btoa(text), log: r.log, errors: r.errors, exitCode: r.exitCode };
    },
    name, bytes.toString('base64'), options);
}

const LIBRARY_PARTS = ['klv-lib.js', 'klv-lib.wasm', 'klv-live-lib.js', 'klv-live-lib.wasm'];
const libraryRequests = served => served.filter(r => LIBRARY_PARTS.includes(r));

// The S3M, XM and IT files of the corpus (its s3m-xm-it folder), which only the library plays.
function libraryFiles() {
  const dir = corpusDir && path.join(corpusDir, 's3m-xm-it');
  if (!dir || !fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).filter(n => /\.(s3m|xm|it)$/i.test(n)).sort().map(n => path.join(dir, n));
}

// The module library in the page: none of it in the first load; the first file that needs it
// fetches its render program once, which then renders as natively; live play fetches the live one.
async function libraryChecks(page, served) {
  // The server's log lines come a moment after the responses.
  const requests = async () => (await new Promise(r => setTimeout(r, 300)), served);
  const demo = fs.readFileSync(path.join(pageDir, 'demo.mod'));
  const demoNative = nativeRun(nativeDir, 'klvtsk', 'demo.mod', demo, { card: 'sbpro' });
  const demoWeb = await pageRender(page, 'demo.mod', demo, { card: 'sbpro' });
  check(Buffer.from(demoWeb.wav, 'base64').equals(demoNative.output), 'the demo renders in the page as natively');
  const firstLoadServed = await requests();
  const firstLoad = libraryRequests(firstLoadServed);
  check(firstLoad.length === 0 && firstLoadServed.includes("klv.wasm") && firstLoadServed.includes("demo.mod"),
    `the first load (page, programs, demo) fetches no part of the library (${firstLoadServed.join(', ')})`);

  const files = libraryFiles();
  if (!files.length) {
    console.log('skip: no corpus/s3m-xm-it: the library\'s renders and live play are not checked');
    return;
  }
  if (!fs.existsSync(path.join(pageDir, 'klv-lib.wasm'))) {
    console.log('skip: the page was built without the module library (scripts/web said why): only the page without it is checked');
    return;
  }
  const bytesOf = f => fs.readFileSync(f);
  const xm = files.find(f => /\.xm$/i.test(f)) || files[0];
  let same = 0;
  const cases = [];
  for (const file of [xm, ...files.filter(f => f !== xm)]) for (const card of ['sbpro', 'sb']) cases.push({ file, card });
  for (const c of cases) {
    const name = path.basename(c.file);
    const native = nativeRun(nativeDir, 'klvtsk', name, bytesOf(c.file), c);
    const web = await pageRender(page, name, bytesOf(c.file), { card: c.card });
    const ok = native.output && Buffer.from(web.wav, 'base64').equals(native.output) && web.log === native.stdout &&
      web.exitCode === native.status;
    if (!ok) check(false, `render ${name} on ${c.card}: the page's bytes, log or exit code differ from klvtsk's`);
    same += ok ? 1 : 0;
  }
  check(same === cases.length, `S3M, XM and IT files render in the page byte for byte as klvtsk writes them, both cards (${same}/${cases.length})`);
  // The converter refuses them, naming each file's format as the library reads it.
  let converted = 0;
  for (const file of files) {
    const name = path.basename(file);
    const native = nativeRun(nativeDir, 'modconv', name, bytesOf(file), {});
    const web = await page.evaluate(async (name, data) => {
      const r = await klv.convert(name, Uint8Array.from(atob(data), ch => ch.charCodeAt(0)));
      return { ztr: r.ztr, log: r.log, errors: r.errors, exitCode: r.exitCode };
    }, name, bytesOf(file).toString('base64'));
    const ok = web.ztr === null && native.output === null && web.log === native.stdout && web.errors === native.stderr &&
      web.exitCode === native.status;
    if (!ok) check(false, `convert ${name}: the page's refusal differs from modconv's (${JSON.stringify(web.errors)} / ${JSON.stringify(native.stderr)})`);
    converted += ok ? 1 : 0;
  }
  check(converted === files.length, `klv.convert of S3M, XM and IT files says what modconv says (${converted}/${files.length})`);
  const afterRenders = libraryRequests(await requests());
  check(afterRenders.filter(r => r === 'klv-lib.js').length === 1 && afterRenders.filter(r => r === 'klv-lib.wasm').length === 1 &&
    !afterRenders.some(r => /live/.test(r)), `the first XM fetches the library's render program once, for every render after it (${afterRenders.join(', ')})`);

  // Live: an XM plays with its time and meters moving; the pattern view is empty (the library's
  // songs have no tracks of the own formats to show), and the row of the status moves.
  const status = () => page.evaluate(() => klv.status());
  const until = async (test, ms = 8000) => {
    const end = Date.now() + ms;
    for (;;) {
      const s = await status();
      if (s && test(s)) return s;
      if (Date.now() > end) return null;
      await new Promise(r => setTimeout(r, 50));
    }
  };
  const live = path.join(corpusDir, 's3m-xm-it', 'mario_is_a_weenie.xm');
  const liveFile = fs.existsSync(live) ? live : xm;
  const liveName = path.basename(liveFile).toUpperCase();
  const playList = list => page.evaluate(files => klv.play(files.map(([name, data]) => ({ name, bytes: Uint8Array.from(atob(data), ch => ch.charCodeAt(0)) }))),
    list.map(f => [path.basename(f), bytesOf(f).toString('base64')]));
  await playList([liveFile]);
  const first = await until(s => s.file === liveName && s.elapsedSeconds > 0.5);
  const meterSets = [];
  for (let i = 0; i < 10; ++i) {
    const s = await status();
    meterSets.push(JSON.stringify(s && s.meters));
    await new Promise(r => setTimeout(r, 100));
  }
  const later = await status();
  check(!!first && later.elapsedSeconds > first.elapsedSeconds + 0.5, `an XM plays live and its time advances (${first && first.elapsedSeconds} -> ${later.elapsedSeconds})`);
  check(new Set(meterSets).size > 2 && later.meters.length > 0 && later.meters.some(l => l > 0),
    `its meters move (${new Set(meterSets).size} different sets of ${later.meters.length})`);
  check(!!first && (later.row !== first.row || later.order !== first.order), 'its row moves in the status');
  const shown = () => page.evaluate(() => ({ rows: klv.patternRows().length, view: document.querySelectorAll('#pattern-view .row').length }));
  const xmShown = await shown();
  check(xmShown.rows === 0 && xmShown.view === 0, `the pattern view shows nothing for a song of the library (${xmShown.rows} rows, ${xmShown.view} shown)`);
  // After a MOD's pattern, the library's song that follows it clears the view.
  await playList([path.join(pageDir, 'demo.mod'), liveFile]);
  const mod = await until(s => s.file === 'DEMO.MOD' && s.elapsedSeconds > 0.3);
  const modShown = await shown();
  await page.evaluate(() => klv.key('N'));
  const next = await until(s => s.file === liveName && s.elapsedSeconds > 0.3);
  const nextShown = await shown();
  check(!!mod && !!next && modShown.rows > 0 && nextShown.rows === 0 && nextShown.view === 0,
    `a MOD's pattern view is cleared when the XM after it plays (${modShown.rows} rows, then ${nextShown.rows})`);
  await page.evaluate(() => klv.stop());
  const all = libraryRequests(await requests());
  check(LIBRARY_PARTS.every(p => all.filter(r => r === p).length === 1),
    `each part of the library is fetched once, however often it is needed (${all.join(', ')})`);
}

// A copy of the page without the library's programs (as scripts/web builds it where the library
// cannot be fetched): a file only the library plays is refused with words saying what the page plays.
async function withoutLibraryChecks() {
  const xm = libraryFiles().find(f => /\.xm$/i.test(f));
  if (!xm) return;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'klv-web-nolib-'));
  for (const f of fs.readdirSync(pageDir)) if (fs.statSync(path.join(pageDir, f)).isFile() && !LIBRARY_PARTS.includes(f)) fs.copyFileSync(path.join(pageDir, f), path.join(dir, f));
  const server = await serve(dir);
  const { browser, page } = await launch(server.url);
  try {
    await page.evaluate(() => window.klv.ready);
    const name = path.basename(xm);
    const web = await pageRender(page, name, fs.readFileSync(xm), { card: 'sbpro' });
    check(web.wav === '' && /is not a valid module file/.test(web.log) && /plays MOD, STM and ZTR files/.test(web.errors),
      `without the library a render of an XM says what the page plays (${web.errors.trim().split('\n').pop()})`);
    const demo = fs.readFileSync(path.join(pageDir, 'demo.mod'));
    await page.evaluate((name, data, demo) => {
      const bytes = d => Uint8Array.from(atob(d), ch => ch.charCodeAt(0));
      window.klvMessages = [];
      klv.on('message', m => window.klvMessages.push(m));
      klv.play([{ name, bytes: bytes(data) }, { name: 'demo.mod', bytes: bytes(demo) }]);
    }, name, fs.readFileSync(xm).toString('base64'), demo.toString('base64'));
    const message = await page.waitForFunction(() => window.klvMessages.length > 0, { timeout: 8000 })
      .then(() => page.evaluate(() => window.klvMessages[0])).catch(() => '');
    check(/not a valid module file/.test(message) && /plays MOD, STM and ZTR files/.test(message),
      `without the library playing an XM says what the page plays (${message})`);
    const played = await page.waitForFunction(() => klv.status() && klv.status().file === 'DEMO.MOD', { timeout: 8000 }).then(() => true, () => false);
    check(played, 'and the next file of the list plays');
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function corpusFiles() {
  if (!corpusDir || !fs.existsSync(corpusDir)) return [];
  return fs.readdirSync(corpusDir).filter(n => /\.(mod|stm|ztr)$/i.test(n)).sort();
}

async function main() {
  const server = await serve(pageDir);
  const { browser, page, errors } = await launch(server.url);
  try {
    await page.evaluate(() => window.klv.ready);
    const status = () => page.evaluate(() => klv.status());
    const until = async (test, what, ms = 8000) => {
      const end = Date.now() + ms;
      for (;;) {
        const s = await status();
        if (s && test(s)) return s;
        if (Date.now() > end) return null;
        await sleep(50);
      }
    };

    // A fresh page: play / pause plays the demo module; after ESC nothing shows as playing any more.
    await page.waitForFunction(() => document.querySelectorAll('#list li').length > 0, { timeout: 5000 });
    await page.click('#pause');
    const fresh = await until(s => s.file === 'DEMO.MOD' && s.elapsedSeconds > 0.3, 'demo');
    check(!!fresh, 'play / pause on a fresh page plays the demo module');
    if (!fresh) await page.click('#list li');
    await until(s => s.elapsedSeconds > 0.3, 'playing');
    await page.evaluate(() => {
      window.klvEnded = null;
      klv.on('ended', e => (window.klvEnded = e.status));
    });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.klvEnded !== null, { timeout: 5000 }).catch(() => {});
    await sleep(300);
    const cleared = await page.evaluate(() => ({
      meters: Array.from(document.querySelectorAll('#meters *'), e => parseFloat(e.style.height)).filter(h => h > 0).length, elapsed: document.getElementById('elapsed').textContent,
      file: document.getElementById('file').textContent, row: document.getElementById('row').textContent,
      seek: !document.getElementById('seek') || document.getElementById('seek').disabled, rows: document.querySelectorAll('#pattern-view .row').length,
      status: klv.status(),
    }));
    check(cleared.meters === 0 && cleared.elapsed === '0:00.00' && cleared.file === 'Nothing playing' && cleared.row === '-' &&
      cleared.seek && cleared.rows === 0 && cleared.status === null,
      `after ESC the meters, the time, the fields and the pattern clear (${JSON.stringify(cleared)})`);

    await libraryChecks(page, server.served);
    const files = corpusFiles();
    if (!files.length) console.log('skip: no corpus (../shared/corpus or KLV_CORPUS): renders compared on the demo module only');

    // Renders: every corpus module, whole, on both cards; a few at other rates and with seconds.
    const cases = [];
    const sources = files.length ? files.map(f => path.join(corpusDir, f)) : [path.join(pageDir, 'demo.mod')];
    for (const file of sources) for (const card of ['sbpro', 'sb']) cases.push({ file, card });
    cases.push({ file: sources[0], card: 'sbpro', rate: 22050 }, { file: sources[0], card: 'sb', rate: 8000, seconds: 3.5 });
    // Files the player refuses: not a module, and a module cut short.
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'klv-web-cases-'));
    const notModule = Buffer.from('These are notes, not a module.\n');
    fs.writeFileSync(path.join(scratch, 'notes.txt'), notModule);
    fs.writeFileSync(path.join(scratch, 'short.mod'), fs.readFileSync(sources[0]).subarray(0, 1500));
    cases.push({ file: path.join(scratch, 'notes.txt'), card: 'sbpro' }, { file: path.join(scratch, 'short.mod'), card: 'sb' });
    let renderSame = 0;
    let lacking = 0;
    for (const c of cases) {
      const name = path.basename(c.file);
      const bytes = fs.readFileSync(c.file);
      const native = nativeRun(nativeDir, 'klvtsk', name, bytes, c);
      const web = await page.evaluate(
        async (name, data, options) => {
          const r = await klv.render(name, Uint8Array.from(atob(data), ch => ch.charCodeAt(0)), options);
          let text = '';
          for (const b of r.wav || []) text += String.fromCharCode(b);
          return { wav: btoa(text), log: r.log, errors: r.errors, exitCode: r.exitCode };
        },
        name, bytes.toString('base64'), { card: c.card, rate: c.rate, seconds: c.seconds });
      const same = Buffer.from(web.wav, 'base64').equals(native.output || Buffer.alloc(0)) && web.log === native.stdout &&
        web.exitCode === native.status;
      // A format the native build plays through a library it loads at run time is not in the page,
      // which refuses the file as the player refuses any it cannot play.
      if (!same && /\nPlaying /.test(native.stdout) && /is not a valid module file/.test(web.log)) {
        console.log(`skip render ${name}: klvtsk played it through a library the page lacks (${web.errors.trim()})`);
        lacking += 1;
        continue;
      }
      if (!same) check(false, `render ${name} ${JSON.stringify(c)}: the page's bytes or log differ from klvtsk's`);
      renderSame += same ? 1 : 0;
    }
    fs.rmSync(scratch, { recursive: true, force: true });
    check(renderSame + lacking === cases.length && renderSame > 0,
      `klv.render equals klvtsk's file, output and exit code (${renderSame}/${cases.length - lacking} cases)`);

    // The native options: each render byte for byte klvtsk's with the same options, its stems, its
    // messages and its exit code too; malformed values end both alike.
    const optionCases = [];
    for (const file of sources.slice(0, 2)) {
      optionCases.push({ file, start: 2.5 }, { file, card: 'sb', start: '0:01.75', seconds: 5 }, { file, subsong: 1, seconds: 3 },
        { file, subsong: 2 }, { file, mute: [2, 3] }, { file, card: 'sb', rate: 22050, mute: '1,3-4', seconds: 4 },
        { file, solo: '2' }, { file, card: 'sb', solo: [1, 4], start: 1, seconds: 4 }, { file, engine: 'own', seconds: 3 },
        { file, engine: 'library', seconds: 3 });
    }
    // The library's formats with the options too, where the page has the library.
    if (fs.existsSync(path.join(pageDir, 'klv-lib.wasm'))) {
      for (const file of libraryFiles().slice(0, 3))
        optionCases.push({ file, start: 2.5, seconds: 6 }, { file, subsong: 1, seconds: 4 }, { file, card: 'sb', solo: '2', seconds: 4 },
          { file, start: 1, mute: [1], seconds: 4 });
    }
    optionCases.push({ file: sources[0], stems: true, seconds: 3 }, { file: sources[0], card: 'sb', stems: true, solo: [1], seconds: 2 },
      { file: sources[0], start: -3 }, { file: sources[0], start: '1:75' }, { file: sources[0], mute: '2,,3' }, { file: sources[0], subsong: 0 },
      { file: sources[0], engine: 'neither' });
    let optionSame = 0;
    let optionLacking = 0;
    for (const c of optionCases) {
      const { file, ...options } = c;
      const name = path.basename(file);
      const bytes = fs.readFileSync(file);
      const native = nativeRun(nativeDir, 'klvtsk', name, bytes, options);
      const web = await webRender(page, name, bytes, options);
      const sameStems = !options.stems || (web.stems && web.stems.length === native.stems.length && native.stems.length > 0 &&
        web.stems.every((b, i) => b.equals(native.stems[i])));
      const same = (web.wav === null ? native.output === null : native.output && web.wav.equals(native.output)) && sameStems &&
        web.log === native.stdout && web.errors === native.stderr && web.exitCode === native.status;
      if (!same && /\nPlaying /.test(native.stdout) && /need(s)? libopenmpt/.test(web.errors)) {
        optionLacking += 1;
        continue;
      }
      if (!same) check(false, `render ${name} ${JSON.stringify(options)}: the page differs from klvtsk (exit ${web.exitCode} vs ${native.status}; ${web.errors.trim()} | ${native.stderr.trim()})`);
      optionSame += same ? 1 : 0;
    }
    if (optionLacking) console.log(`skip ${optionLacking} option render(s): klvtsk played them through a library the page lacks`);
    check(optionSame + optionLacking === optionCases.length && optionSame > 0,
      `klv.render with start, subsong, mute, solo, engine and stems equals klvtsk (${optionSame}/${optionCases.length - optionLacking} cases)`);

    // Any name reaches the program as a plain file name in its folder: neither an option, nor a
    // list file, nor a pattern, nor a path out of it.
    let namesSame = 0;
    const demoBytes = fs.readFileSync(path.join(pageDir, 'demo.mod'));
    const oddNames = ['-dash.mod', '@at.mod', '.hidden.mod', 'sp ace.mod', 'm\u00fcsik.mod'];
    for (const name of oddNames) {
      const native = nativeRun(nativeDir, 'klvtsk', name, demoBytes, { seconds: 2 });
      const web = await webRender(page, name, demoBytes, { seconds: 2 });
      const same = native.output && web.wav && web.wav.equals(native.output) && web.log === native.stdout;
      if (!same) check(false, `render of a file named ${name}: the page differs from klvtsk ./${name} (${web.log.trim().split('\n').pop()})`);
      namesSame += same ? 1 : 0;
    }
    const escapes = [];
    for (const [name, plain] of [['../up.mod', '.._up.mod'], ['a/../../b.mod', 'a_.._.._b.mod'], ['..', 'module'], ['*.mod', '_.mod'], ['-l', './-l']]) {
      const web = await webRender(page, name, demoBytes, { seconds: 1 });
      const shown = plain.replace(/^\.\//, '').toUpperCase();
      if (!(web.wav && web.wav.length > 44 && web.log.includes(`Loading ${shown} . . .`))) escapes.push(`${name}: ${web.log.trim().split('\n').pop()}`);
    }
    check(namesSame === oddNames.length && escapes.length === 0,
      `files named -, @, ., with blanks, accents, slashes or wildcards render as plain files of the folder${escapes.length ? ': ' + escapes.join(' | ') : ''}`);

    // Conversions: modconv's file, or its refusal and messages.
    let convertSame = 0;
    const converts = sources.map(f => ({ name: path.basename(f), bytes: fs.readFileSync(f) }));
    converts.push({ name: 'notes.txt', bytes: notModule }, { name: '-dash.mod', bytes: fs.readFileSync(sources[0]) });
    for (const c of converts) {
      const native = nativeRun(nativeDir, 'modconv', c.name, c.bytes, {});
      const web = await page.evaluate(async (name, data) => {
        const r = await klv.convert(name, Uint8Array.from(atob(data), ch => ch.charCodeAt(0)));
        let text = '';
        for (const b of r.ztr || []) text += String.fromCharCode(b);
        return { ztr: r.ztr ? btoa(text) : null, log: r.log, exitCode: r.exitCode };
      }, c.name, c.bytes.toString('base64'));
      const same = (web.ztr === null ? native.output === null : native.output && Buffer.from(web.ztr, 'base64').equals(native.output)) &&
        web.log === native.stdout && web.exitCode === native.status;
      if (!same) check(false, `convert ${c.name}: the page's result differs from modconv's`);
      convertSame += same ? 1 : 0;
    }
    check(convertSame === converts.length, `klv.convert equals modconv's file, output and exit code (${convertSame}/${converts.length} files)`);

    // Playing through the page's file input: a module, a file that is not one, another module.
    const first = sources[0];
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'klv-web-'));
    const notes = path.join(tmp, 'notes.txt');
    fs.writeFileSync(notes, notModule);
    const next = path.join(tmp, 'next.mod');
    fs.copyFileSync(path.join(pageDir, 'demo.mod'), next);
    const input = await page.$('#files');
    await input.uploadFile(first, notes, next);
    const firstName = path.basename(first).toUpperCase();
    const started = await until(s => s.file === firstName && s.elapsedSeconds > 0.5, 'first');
    check(!!started, `a file given through the page's file input plays (${firstName})`);
    await page.evaluate(() => (window.klvLongTasks.length = 0));
    const markedRow = () => page.evaluate(() => {
      const now = document.querySelector('#pattern-view .row.now');
      return now ? Array.prototype.indexOf.call(now.parentNode.children, now) : -1;
    });
    const rowA = await markedRow();
    await new Promise(r => setTimeout(r, 700));
    const rowB = await markedRow();
    const later = await status();
    check(later && started && later.elapsedSeconds > started.elapsedSeconds, 'the elapsed time advances while playing');
    check(rowA >= 0 && rowB >= 0 && rowA !== rowB, `the pattern view's marked row moves (${rowA} -> ${rowB})`);
    const meters = await page.$$eval('#meters div', divs => divs.length);
    check(meters === (later ? later.meters.length : -1) && meters > 0, `a meter per voice (${meters})`);

    await page.click('#pause');
    const paused = await until(s => s.paused, 'paused', 3000);
    await new Promise(r => setTimeout(r, 600));
    const stillPaused = await status();
    check(paused && stillPaused.paused && Math.abs(stillPaused.elapsedSeconds - paused.elapsedSeconds) < 1e-9, 'pause stops the elapsed time');
    await page.click('#pause');
    check(!!(await until(s => !s.paused, 'resumed', 3000)), 'pause again resumes');

    await page.click('#next');
    const message = await page.waitForFunction(() => /not a valid module file/.test(document.getElementById('message').textContent), { timeout: 8000 })
      .then(() => page.$eval('#message', m => m.textContent)).catch(() => '');
    check(/NOTES\.TXT is not a valid module file/.test(message), `a file that is not a module shows the player's message (${message})`);
    check(!!(await until(s => s.file === 'NEXT.MOD' && s.elapsedSeconds > 0.2, 'next')), 'next goes on to the next file that plays');

    const logText = () => page.$eval('#log', p => p.textContent);
    const prompt = (await logText()).includes('Press <ENTER>');
    check(!prompt && (await logText()).includes('NOTES.TXT is not a valid module file'),
      "the log shows the file that did not load, not the player's prompt, which the page answers itself");

    const longTasks = await page.evaluate(() => window.klvLongTasks.filter(d => d > 50));
    check(longTasks.length === 0, `no long task above 50 ms on the page while playing${longTasks.length ? ': ' + longTasks.join(', ') : ''}`);

    // Keys when the page has focus: S switches stereo on the Pro.
    const before = await status();
    await page.keyboard.press('s');
    check(!!(await until(s => s.stereo === !before.stereo, 'stereo', 3000)), 'a key typed in the page reaches the player (S: stereo)');
    // The voice keys: 2 mutes voice 2 and the report names it; ! turns every voice on again.
    check(!!(await until(s => Array.isArray(s.muted) && s.muted.length === 0, 'nothing muted', 3000)), 'no voice muted at first');
    await page.keyboard.press('2');
    check(!!(await until(s => s.muted.length === 1 && s.muted[0] === 2, 'voice 2 muted', 3000)), 'the key 2 mutes voice 2 (muted: [2])');
    await page.keyboard.type('!');
    check(!!(await until(s => s.muted.length === 0, 'every voice on', 3000)), 'the key ! turns every voice on again');

    const { totalSeconds: total, meters: levels } = await status();
    const voices = levels.length;
    const others = v => Array.from({ length: voices }, (_, i) => i + 1).filter(n => n !== v).join();
    try {
      // Live calls beyond the keys: an exact time, voices by number, the volume and stereo.
      await page.evaluate(() => klv.seek(20.5));
      const sought = await until(s => s.elapsedSeconds >= 20.5 && s.elapsedSeconds < 22, 'seek', 3000);
      check(!!sought, `klv.seek(20.5) moves to 0:20.50 (${sought ? sought.elapsedSeconds : (await status()).elapsedSeconds})`);
      await page.evaluate(() => klv.mute(3, true));
      check(!!(await until(s => s.muted.join() === '3', 'mute 3', 3000)), 'klv.mute(3, true) mutes voice 3');
      await page.evaluate(() => klv.mute(3, false));
      check(!!(await until(s => s.muted.length === 0, 'mute 3 off', 3000)), 'klv.mute(3, false) turns it on again');
      await page.evaluate(() => klv.solo(2));
      check(!!(await until(s => s.muted.join() === others(2), 'solo 2', 3000)), `klv.solo(2) mutes every voice but 2 (${others(2)})`);
      await page.evaluate(() => klv.solo(0));
      check(!!(await until(s => s.muted.length === 0, 'solo off', 3000)), 'klv.solo(0) turns every voice on');
      await page.evaluate(v => klv.mute(v + 7, true), voices);
      await sleep(300);
      check((await status()).muted.length === 0, 'muting a voice the song does not have changes nothing');
      const own = await status();
      const fields = ['file', 'index', 'title', 'paused', 'elapsedSeconds', 'totalSeconds', 'order', 'orders', 'pattern', 'row', 'speed',
        'subsong', 'subsongs', 'volume', 'stereo', 'meters', 'muted', 'engine', 'engines'];
      check(fields.every(f => own[f] !== undefined), `the status has every field (${fields.filter(f => own[f] === undefined).join(', ') || 'all there'})`);
      check(own.subsong === 1 && own.subsongs === 1 && own.engine === 'own' && Array.isArray(own.engines) && own.index === 2,
        `the status names the subsong (1 of 1), the engine (own) and the list entry (2) (${JSON.stringify({ subsong: own.subsong, subsongs: own.subsongs, engine: own.engine, engines: own.engines, index: own.index })})`);
      check(await page.$eval('#subsongbox', b => b.hidden), 'no subsong choice for a file of one subsong');
      if (own.engines.length > 1) {
        await page.click('#engine');
        check(!!(await until(s => s.engine === 'library', 'library', 3000)), 'the engine switch plays a MOD through the library');
        await page.click('#engine');
        await until(s => s.engine === 'own', 'own', 3000);
      } else {
        check(await page.$eval('#engine', b => b.hidden), 'no engine switch where the library is not there');
      }

    } catch (e) {
      check(false, `the live calls: ${e.message}`);
    }

    try {
      // The seek bar: a click moves the song there; while dragged it shows the time under it and
      // the song moves only when it is let go.
      const bar = await page.$eval('#seek', e => {
        const r = e.getBoundingClientRect();
        return { x: r.x, y: r.y + r.height / 2, width: r.width };
      });
      const near = (s, fraction) => Math.abs(s.elapsedSeconds - fraction * total) < 0.06 * total;
      await page.mouse.click(bar.x + 0.25 * bar.width, bar.y);
      const clicked = await until(s => near(s, 0.25), 'click seek', 3000);
      check(!!clicked, `a click on the seek bar at a quarter moves near ${time(total / 4)} (${time((await status()).elapsedSeconds)})`);
      await page.mouse.move(bar.x + 0.25 * bar.width, bar.y);
      await page.mouse.down();
      await page.mouse.move(bar.x + 0.7 * bar.width, bar.y, { steps: 8 });
      await sleep(400);
      const dragging = await page.$eval('#seekat', e => e.textContent);
      const during = await status();
      await page.mouse.up();
      const dropped = await until(s => near(s, 0.7), 'drag seek', 3000);
      const shownAt = await page.$eval('#seekat', e => e.textContent);
      const [m, sec] = dragging.split(':').map(Number);
      check(Math.abs(m * 60 + sec - 0.7 * total) < 0.06 * total && !near(during, 0.7) && !!dropped && /^\d+:\d\d\.\d\d$/.test(shownAt),
        `dragging the seek bar shows the time under it (${dragging}) and moves the song when let go (${dropped ? time(dropped.elapsedSeconds) : 'no'})`);

    } catch (e) {
      check(false, `the seek bar: ${e.message}`);
    }

    try {
      // A click on a voice's meter mutes it, the second plays it alone, the third plays all; a
      // shift-click plays it alone at once.
      const meter = n => `#meters .voice:nth-child(${n})`;
      await page.click(meter(1));
      const clickMuted = await until(s => s.muted.join() === '1', 'click mutes', 3000);
      const shownMuted = await page.$eval(meter(1), e => e.classList.contains('muted'));
      await page.click(meter(1));
      const clickAlone = await until(s => s.muted.join() === others(1), 'click solos', 3000);
      await page.click(meter(1));
      const clickAll = await until(s => s.muted.length === 0, 'click all', 3000);
      check(!!clickMuted && shownMuted && !!clickAlone && !!clickAll, "clicks on a voice's meter mute it, play it alone, then play all");
      await page.keyboard.down('Shift');
      await page.click(meter(voices));
      await page.keyboard.up('Shift');
      check(!!(await until(s => s.muted.join() === others(voices), 'shift solos', 3000)), `a shift-click on voice ${voices} plays it alone`);

    } catch (e) {
      check(false, `the meters' clicks: ${e.message}`);
    }

    try {
      // A new card or rate goes on where the song was, as it was set: volume, stereo, muted voices.
      // Set with the keys: back to the start and on 20 s, the volume down to 40, stereo off, voice 2 muted.
      await page.keyboard.type(`!{]]------${(await status()).stereo ? 's' : ''}2`);
      const set = await until(s => s.volume === 40 && s.stereo === false && s.muted.join() === '2' && s.elapsedSeconds >= 20, 'set', 5000);
      check(!!set, 'the keys set the place, the volume, stereo and a muted voice');
      const place = set ? set.elapsedSeconds : 20;
      await page.select('#rate', '22050');
      await until(s => s.elapsedSeconds < place - 0.5 || s.elapsedSeconds > place + 3, 'restarted', 3000);
      const kept = await until(s => s.file === 'NEXT.MOD' && s.elapsedSeconds >= place, 'kept', 8000);
      check(!!kept && kept.volume === 40 && kept.stereo === false && kept.muted.join() === '2',
        `a new rate keeps the place (${kept ? time(kept.elapsedSeconds) : 'lost'}), the volume, stereo off and the muted voice`);
      const banner = 'KLV for Multitaskers version 1.00';
      const glued = (await logText()).split('\n').filter(l => l.includes(banner) && !l.startsWith(banner));
      check(glued.length === 0 && (await logText()).split(banner).length >= 3, `each run's banner starts a line of the log${glued.length ? ': ' + glued[0] : ''}`);
      await page.select('#card', 'sb');
      const onSb = await until(s => s.stereo === null && s.elapsedSeconds >= place, 'sb', 8000);
      check(!!onSb && onSb.volume === 40, 'a new card keeps the place and the volume');
      await page.select('#card', 'sbpro');
      await page.select('#rate', '16000');
      const twice = await until(s => s.stereo !== null && s.file === 'NEXT.MOD' && s.elapsedSeconds >= place, 'pro again', 8000);
      check(!!twice && twice.volume === 40, `two changes at once keep the place too (${twice ? time(twice.elapsedSeconds) : 'lost'})`);

    } catch (e) {
      check(false, `a new card or rate: ${e.message}`);
    }

    try {
      // At a phone's width the pattern view shows four voices whole.
      await page.setViewport({ width: 390, height: 844 });
      await sleep(300);
      const fit = await page.$eval('#pattern-view', v => ({
        view: v.clientWidth, widest: Math.max(0, ...Array.from(v.querySelectorAll('.row'), r => r.scrollWidth)), cells: v.querySelector('.row') ? v.querySelector('.row').textContent : '',
      }));
      check(fit.widest > 0 && fit.widest <= fit.view && fit.cells.split('\u2502').length === 4, `at 390 px the pattern view's rows fit (${fit.widest} of ${fit.view} px): ${fit.cells}`);
      await page.screenshot({ path: path.join(pageDir, 'screenshot-phone.png'), fullPage: true });
      await page.setViewport({ width: 1280, height: 900 });
      await sleep(300);

    } catch (e) {
      check(false, `the pattern view at 390 px: ${e.message}`);
    }

    const shot = path.join(pageDir, 'screenshot.png');
    await page.screenshot({ path: shot, fullPage: true });

    // ESC ends the player, as on a terminal: its farewell, and the page is told.
    await page.evaluate(() => {
      window.klvEnded = null;
      klv.on('ended', e => (window.klvEnded = e.status));
      klv.key('ESC');
    });
    const ended = await page.waitForFunction(() => window.klvEnded !== null, { timeout: 5000 }).then(() => page.evaluate(() => window.klvEnded)).catch(() => null);
    const farewell = await page.$eval('#log', p => p.textContent.includes('Thank you for using KLV for Multitaskers!'));
    check(ended === 0 && farewell, `ESC ends the player with its farewell (exit code ${ended})`);

    try {
      // Files of any name through the page: each plays when chosen, shows as the one playing, and
      // saves as the WAV file klvtsk writes of it.
      const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'klv-web-downloads-'));
      const cdp = await browser.target().createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
      const saved = new Map();
      cdp.on('Browser.downloadWillBegin', e => saved.set(e.guid, { name: e.suggestedFilename, state: 'begun' }));
      cdp.on('Browser.downloadProgress', e => saved.has(e.guid) && (saved.get(e.guid).state = e.state));
      const named = ['-dash.mod', '@at.mod', '.hidden.mod', 'sp ace.mod', 'a*b?.mod'];
      for (const name of named) fs.writeFileSync(path.join(tmp, name), demoBytes);
      const listed = await page.$$eval('#list li', l => l.length);
      await (await page.$('#files')).uploadFile(...named.map(n => path.join(tmp, n)));
      await page.waitForFunction(n => document.querySelectorAll('#list li').length === n, { timeout: 5000 }, listed + named.length).catch(() => {});
      const native = nativeRun(nativeDir, 'klvtsk', 'demo.mod', demoBytes, { rate: 16000 }).output;
      const nameFaults = [];
      for (let i = 0; i < named.length; ++i) {
        await page.click(`#list li:nth-child(${listed + i + 1})`);
        const on = await until(s => s.index === 0 && s.elapsedSeconds > 0.2 && s.file === named[i].replace(/[*?]/g, '_').toUpperCase(), named[i], 5000);
        await sleep(100);
        const marked = await page.$$eval('#list li.playing', l => l.map(e => e.textContent));
        if (!on || marked.length !== 1 || marked[0] !== '\u25B6 ' + named[i]) nameFaults.push(`${named[i]} plays as ${on ? on.file : '-'}, marked ${marked}`);
        saved.clear();
        await page.click('#wav');
        const end = Date.now() + 10000;
        while (Date.now() < end && ![...saved.values()].some(d => d.state === 'completed' || d.state === 'canceled')) await sleep(50);
        const [guid, d] = [...saved.entries()][0] || [];
        const bytes = d && d.state === 'completed' ? fs.readFileSync(path.join(downloads, guid)) : null;
        const message = await page.$eval('#message', m => m.textContent);
        if (!bytes || !bytes.equals(native) || !/\.wav$/.test(d.name) || message)
          nameFaults.push(`${named[i]} saves ${d ? d.name + ' ' + d.state : 'nothing'}${bytes ? ` (${bytes.length} bytes, klvtsk ${native.length})` : ''}${message ? ': ' + message : ''}`);
      }
      check(nameFaults.length === 0, `files named -, @, ., with a blank or wildcards play and save as WAV${nameFaults.length ? ': ' + nameFaults.join(' | ') : ''}`);
      await page.evaluate(() => klv.key('ESC'));
      fs.rmSync(downloads, { recursive: true, force: true });

    } catch (e) {
      check(false, `files of any name: ${e.message}`);
    }

    check(fs.statSync(shot).size > 0, `screenshots written: ${shot} (1280 px) and screenshot-phone.png (390 px) beside it`);
    await page.setViewport({ width: 390, height: 844 });
    const fits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1);
    check(fits, "the page fits a phone's width");

    // A page built without the library answers a file that needs it with the library's fetch failing.
    const expected = fs.existsSync(path.join(pageDir, 'klv-lib.wasm')) ? [] : [/^404 .*\/klv(-live)?-lib\./, /^Failed to load resource: .* 404 /];
    const unexpected = errors.filter(e => !expected.some(x => x.test(e)));
    check(unexpected.length === 0, `no error in the console${unexpected.length ? ': ' + unexpected.join(' | ') : ''}`);
    fs.rmSync(tmp, { recursive: true, force: true });
  } finally {
    await browser.close();
    server.close();
  }
  await withoutLibraryChecks();
  console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
  process.exit(failures ? 1 : 0);
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
