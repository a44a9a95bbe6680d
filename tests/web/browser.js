// What the page's tests and benchmark share: a plain static server for the page, Debian's
// chromium driven by puppeteer-core, and a native run of the programs to compare with.
'use strict';

const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

// Python's own static server: no special headers, as any plain server would serve the page.
async function serve(dir) {
  const port = await freePort();
  const child = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', dir], { stdio: ['ignore', 'ignore', 'pipe'] });
  // What the server served, by file name, in order: the requests of the page and of its workers alike.
  const served = [];
  let log = '';
  child.stderr.on('data', d => {
    log += d;
    const lines = log.split('\n');
    log = lines.pop();
    for (const line of lines) {
      const m = /"GET ([^ ?]*)[^"]*" (\d+)/.exec(line);
      if (m) served.push(m[1].replace(/^.*\//, ''));
    }
  });
  const url = `http://127.0.0.1:${port}/`;
  for (let i = 0; i < 100; ++i) {
    const up = await new Promise(resolve => {
      const c = net.connect(port, '127.0.0.1', () => (c.end(), resolve(true)));
      c.on('error', () => resolve(false));
    });
    if (up) break;
    await new Promise(r => setTimeout(r, 50));
  }
  return { url, served, close: () => child.kill() };
}

async function launch(url) {
  const args = ['--headless=new', '--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--mute-audio'];
  // The sandbox cannot start for root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.KLV_CHROMIUM || '/usr/bin/chromium', headless: 'new', args });
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  const errors = [];
  page.on('console', m => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', e => errors.push(String(e)));
  page.on('requestfailed', r => errors.push('request failed: ' + r.url()));
  page.on('response', r => r.status() >= 400 && errors.push(`${r.status()} ${r.url()}`));
  // Long tasks on the page's own thread, kept from the start so that a test can look at a stretch.
  await page.evaluateOnNewDocument(() => {
    window.klvLongTasks = [];
    new PerformanceObserver(list => window.klvLongTasks.push(...list.getEntries().map(e => e.duration))).observe({ entryTypes: ['longtask'] });
  });
  await page.goto(url, { waitUntil: 'load' });
  return { browser, page, errors };
}

// The native options as klv.render's options name them: start in seconds, subsong from 1, the
// voices as a list or an array, the engine, stems.
function nativeOptions(options) {
  const words = options.rate ? ['-s' + options.rate] : [];
  if (options.start !== undefined) words.push(`--start=${options.start}`);
  if (options.subsong !== undefined) words.push(`--subsong=${options.subsong}`);
  for (const name of ['mute', 'solo']) if (options[name] !== undefined) words.push(`--${name}=${[].concat(options[name]).join(',')}`);
  if (options.engine !== undefined) words.push(`--engine=${options.engine}`);
  if (options.stems) words.push('--stems');
  return words;
}

// klvtsk as klv.render runs it (KLV_OUTPUT=out.wav KLV_CARD=card [KLV_SECONDS=s] klvtsk -l [-sRATE]
// [--start=...] name), or modconv name, in a fresh folder: its standard output and error, the file
// it wrote, and its stems (out-01.wav ...), if any.
function nativeRun(buildDir, program, name, bytes, options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'klv-native-'));
  try {
    fs.writeFileSync(path.join(dir, name), bytes);
    const env = { ...process.env };
    for (const k of Object.keys(env)) if (k.startsWith('KLV_')) delete env[k];
    // A name that would read as an option or a list file is named through its folder, as the page does.
    const word = /^[-@]/.test(name) ? './' + name : name;
    let args = [word];
    if (program === 'klvtsk') {
      env.KLV_OUTPUT = path.join(dir, 'out', 'out.wav');
      fs.mkdirSync(path.join(dir, 'out'));
      env.KLV_CARD = options.card || 'sbpro';
      if (options.seconds !== undefined) env.KLV_SECONDS = String(options.seconds);
      args = ['-l', ...nativeOptions(options), word];
    }
    const r = spawnSync(path.join(buildDir, program), args, { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = null;
    let stems = [];
    if (program === 'klvtsk') {
      output = fs.existsSync(env.KLV_OUTPUT) ? fs.readFileSync(env.KLV_OUTPUT) : null;
      const out = path.join(dir, 'out');
      stems = fs.readdirSync(out).filter(n => /^out-\d+\.wav$/.test(n)).sort().map(n => fs.readFileSync(path.join(out, n)));
    } else {
      const made = fs.readdirSync(dir).filter(n => /\.ztr$/i.test(n) && n !== name);
      output = r.status === 0 && made.length ? fs.readFileSync(path.join(dir, made[0])) : null;
    }
    const inMusic = text => text.toString().replaceAll(dir.toUpperCase(), '/MUSIC');
    return { status: r.status, stdout: inMusic(r.stdout), stderr: inMusic(r.stderr), output, stems };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { serve, launch, nativeRun };
