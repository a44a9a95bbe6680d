// The page's render speed: klv.render of the longest whole 4-channel corpus song in the page (after a
// first render warmed it), against the CPU time (user + system) of the native klvtsk for the same
// render; the best of several runs each. Also the page's download size, gzip-compressed.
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

async function main() {
  const candidates = fs.readdirSync(corpusDir).map(n => path.join(corpusDir, n)).filter(f => fs.statSync(f).isFile() && fourChannel(fs.readFileSync(f)));
  if (!candidates.length) {
    console.log('bench-web: no 4-channel module in the corpus');
    return;
  }
  let song = null;
  for (const f of candidates) {
    const r = nativeRun(nativeDir, 'klvtsk', path.basename(f), fs.readFileSync(f), { card });
    const bytes = r.output ? r.output.length : 0;
    if (!song || bytes > song.bytes) song = { file: f, bytes };
  }
  const seconds = (song.bytes - 44) / 2 / 16129;
  const native = nativeCpuSeconds(song.file);

  const server = await serve(pageDir);
  const { browser, page } = await launch(server.url);
  let pageBest;
  try {
    await page.evaluate(() => window.klv.ready);
    const data = fs.readFileSync(song.file).toString('base64');
    pageBest = await page.evaluate(async (name, data, runs, card) => {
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
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`song: ${path.basename(song.file)}, ${seconds.toFixed(1)} s of music, card ${card}, best of ${runs}`);
  console.log(`native klvtsk CPU: ${(native * 1000).toFixed(1)} ms`);
  console.log(`page klv.render:   ${(pageBest * 1000).toFixed(1)} ms`);
  console.log(`page / native:     ${(pageBest / Math.max(native, 0.001)).toFixed(2)}x (target at most 3x)`);

  let total = 0;
  const sizes = [];
  for (const f of fs.readdirSync(pageDir).sort()) {
    if (!/\.(html|js|css|svg|wasm|mod)$/.test(f)) continue;
    const gz = zlib.gzipSync(fs.readFileSync(path.join(pageDir, f)), { level: 9 }).length;
    total += gz;
    sizes.push(`${f} ${(gz / 1024).toFixed(1)}`);
  }
  console.log(`download (gzip -9, KiB): ${sizes.join(', ')}`);
  console.log(`download total: ${(total / 1024).toFixed(1)} KiB gzip`);
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
