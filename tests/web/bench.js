// The page's render speed: klv.render of the longest whole 4-channel corpus song, and of the longest
// of the library's songs (corpus/s3m-xm-it), in the page (after a first render warmed it), against
// the CPU time (user + system) of the native klvtsk for the same render; the best of several runs
// each. Also the page's download size, gzip-compressed: the first load's, and the library's part.
//   node bench.js PAGE_DIR NATIVE_BUILD_DIR CORPUS_DIR [RUNS]
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { launch, serve, nativeRun } = require('./browser');

const [pageDir, nativeDir, corpusDir] = process.argv.slice(2, 5).map(p => path.resolve(p));
const runs = Number(process.argv[5] || 7);
const card = 'sbpro';

function fourChannel(bytes) {
  const tag = bytes.length > 1084 ? bytes.toString('latin1', 1080, 1084) : '';
  return ['M.K.', 'M!K!', 'FLT4', '4CHN'].includes(tag) || (bytes.length > 30 && bytes[28] === 0x1a && bytes[29] === 2);
}

// User + system CPU of each run, from the children's resource usage (microseconds, where
// /usr/bin/time gives hundredths).
function nativeCpuSeconds(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'klv-bench-'));
  try {
    const name = path.basename(file);
    fs.copyFileSync(file, path.join(dir, name));
    const script = `
import os, resource, subprocess, sys
best = None
for i in range(int(sys.argv[3])):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([sys.argv[1], '-l', sys.argv[2]], stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    best = cpu if best is None else min(best, cpu)
print(best)`;
    const r = spawnSync('python3', ['-c', script, path.join(nativeDir, 'klvtsk'), name, String(runs)], {
      cwd: dir, env: { ...process.env, KLV_OUTPUT: path.join(dir, 'out.wav'), KLV_CARD: card } });
    if (r.status !== 0) throw new Error('native run failed: ' + r.stderr);
    return Number(r.stdout.toString().trim());
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The longest whole render among files, by the native program's output.
function longest(files) {
  let song = null;
  for (const f of files) {
    const r = nativeRun(nativeDir, 'klvtsk', path.basename(f), fs.readFileSync(f), { card });
    const bytes = r.output ? r.output.length : 0;
    if (!song || bytes > song.bytes) song = { file: f, bytes };
  }
  return song;
}

// The best of runs renders in the page, after a first one that warmed it (and, for a song of the
// library's, fetched the library's program).
function pageSeconds(page, song) {
  const data = fs.readFileSync(song.file).toString('base64');
  return page.evaluate(async (name, data, runs, card) => {
    const bytes = Uint8Array.from(atob(data), c => c.charCodeAt(0));
    await klv.render(name, bytes, { card });
    let best = Infinity;
    for (let i = 0; i < runs; ++i) {
      const t0 = performance.now();
      await klv.render(name, bytes, { card });
      best = Math.min(best, performance.now() - t0);
    }
    return best / 1000;
  }, path.basename(song.file), data, runs, card);
}

async function main() {
  const candidates = fs.readdirSync(corpusDir).map(n => path.join(corpusDir, n)).filter(f => fs.statSync(f).isFile() && fourChannel(fs.readFileSync(f)));
  if (!candidates.length) {
    console.log('bench-web: no 4-channel module in the corpus');
    return;
  }
  // The library's songs: the corpus's S3M, XM and IT files.
  const laterDir = path.join(corpusDir, 's3m-xm-it');
  const later = fs.existsSync(laterDir) ? fs.readdirSync(laterDir).filter(n => /\.(s3m|xm|it)$/i.test(n)).map(n => path.join(laterDir, n)) : [];
  const songs = [{ song: longest(candidates), target: 3 }];
  if (later.length) songs.push({ song: longest(later), target: 2 });
  else console.log('bench-web: no corpus/s3m-xm-it: the library\'s render speed is not measured');
  for (const s of songs) s.native = nativeCpuSeconds(s.song.file);

  const server = await serve(pageDir);
  const { browser, page } = await launch(server.url);
  try {
    await page.evaluate(() => window.klv.ready);
    for (const s of songs) s.page = await pageSeconds(page, s.song);
  } finally {
    await browser.close();
    server.close();
  }
  for (const { song, native, page: pageBest, target } of songs) {
    const seconds = (song.bytes - 44) / 2 / 16129;
    console.log(`song: ${path.basename(song.file)}, ${seconds.toFixed(1)} s of music, card ${card}, best of ${runs}`);
    console.log(`native klvtsk CPU: ${(native * 1000).toFixed(1)} ms`);
    console.log(`page klv.render:   ${(pageBest * 1000).toFixed(1)} ms`);
    console.log(`page / native:     ${(pageBest / Math.max(native, 0.001)).toFixed(2)}x (target at most ${target}x)`);
  }

  // The first load: everything but the library's programs, which are fetched only when needed.
  const library = /^klv(-live)?-lib\./;
  let total = 0;
  let libraryTotal = 0;
  const sizes = [];
  for (const f of fs.readdirSync(pageDir).sort()) {
    if (!/\.(html|js|css|svg|wasm|mod)$/.test(f)) continue;
    const gz = zlib.gzipSync(fs.readFileSync(path.join(pageDir, f)), { level: 9 }).length;
    if (library.test(f)) libraryTotal += gz;
    else total += gz;
    sizes.push(`${f} ${(gz / 1024).toFixed(1)}`);
  }
  console.log(`download (gzip -9, KiB): ${sizes.join(', ')}`);
  console.log(`download total: ${(total / 1024).toFixed(1)} KiB gzip, the library's programs ${(libraryTotal / 1024).toFixed(1)} KiB more when needed`);
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
