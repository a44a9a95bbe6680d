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

    // Conversions: modconv's file, or its refusal and messages.
    let convertSame = 0;
    const converts = sources.map(f => ({ name: path.basename(f), bytes: fs.readFileSync(f) }));
    converts.push({ name: 'notes.txt', bytes: notModule });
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
    const status = () => page.evaluate(() => klv.status());
    const until = async (test, what, ms = 8000) => {
      const end = Date.now() + ms;
      for (;;) {
        const s = await status();
        if (s && test(s)) return s;
        if (Date.now() > end) return null;
        await new Promise(r => setTimeout(r, 50));
      }
    };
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

    check(fs.statSync(shot).size > 0, `screenshot written to ${shot}`);
    await page.setViewport({ width: 390, height: 844 });
    await page.screenshot({ path: path.join(pageDir, 'screenshot-phone.png'), fullPage: true });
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
