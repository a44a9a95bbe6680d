// The page around the player: the file list, the controls, what the status line shows, a meter
// per voice, the pattern being played and the player's own text.
'use strict';

(() => {
  const $ = id => document.getElementById(id);
  const entries = []; // {name, bytes}
  let playing = []; // the list as the player was given it
  let running = false; // a player runs (from a play until it ends)
  const time = s => {
    if (s === null || s === undefined) return '?';
    const h = Math.floor(s * 100 + 1e-6);
    return `${Math.floor(h / 6000)}:${String(Math.floor(h / 100) % 60).padStart(2, '0')}.${String(h % 100).padStart(2, '0')}`;
  };
  const settings = () => ({ card: $('card').value, rate: Number($('rate').value) });

  function showList() {
    const list = $('list');
    list.textContent = '';
    const current = running ? currentEntry() : null;
    entries.forEach((e, i) => {
      const li = document.createElement('li');
      li.textContent = '\u25B6 ' + e.name;
      if (e === current) li.className = 'playing';
      li.onclick = () => playFrom(i);
      list.appendChild(li);
    });
  }

  // The whole list, from the chosen entry on, as klvtsk plays a list. options: more of klv.play's.
  function playFrom(index, options = {}) {
    playing = entries.slice(index).concat(entries.slice(0, index));
    $('message').textContent = '';
    newRun();
    running = true;
    klv.play(playing, { ...settings(), ...options });
  }

  async function add(files, play) {
    const first = entries.length;
    for (const f of files) entries.push({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) });
    showList();
    if (play && entries.length > first) playFrom(first);
  }

  $('files').onchange = e => add(e.target.files, true);
  const drop = $('drop');
  document.addEventListener('dragover', e => {
    e.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', e => {
    e.preventDefault();
    drop.classList.remove('over');
    add(e.dataTransfer.files, true);
  });

  const buttons = { prev: 'P', next: 'N', restart: 'R', back: 'LEFT', fwd: 'RIGHT', voldown: '-', volup: '+', stereobtn: 'S', engine: 'E' };
  for (const [id, key] of Object.entries(buttons)) $(id).onclick = () => klv.key(key);
  // Before anything plays, play starts the list (the demo on a fresh page).
  $('pause').onclick = () => (running ? klv.key('SPACE') : entries.length && playFrom(0));
  // A new card or rate is a new run of the player: the song goes on where it was, as it was set
  // (also when the run before has not got there yet).
  let restoring = null;
  $('card').onchange = $('rate').onchange = () => {
    if (!running) return;
    const s = restoring || klv.status();
    restoring = s;
    const at = Math.max(0, entries.indexOf(currentEntry()));
    playFrom(at, s && s.muted.length ? { mute: s.muted } : {});
    if (!s) return;
    if (s.subsongs > 1) klv.subsong(s.subsong);
    klv.seek(s.elapsedSeconds);
    klv.volume(s.volume);
    if (s.stereo === false) klv.stereo(false);
  };
  $('gain').oninput = e => klv.setGain(Number(e.target.value));
  klv.setGain(Number($('gain').value));
  klv.on('ended', () => {
    running = false;
    restoring = null;
    showNothing();
    if (!$('message').textContent) $('message').textContent = 'The player has ended: press a file to play again.';
  });

  const keyNames = { Escape: 'ESC', Enter: 'ENTER', ' ': 'SPACE', ArrowLeft: 'LEFT', ArrowRight: 'RIGHT', ArrowUp: 'UP', ArrowDown: 'DOWN', Delete: 'DEL' };
  document.addEventListener('keydown', e => {
    if (e.target.tagName === 'SELECT' || e.target.tagName === 'INPUT' || e.ctrlKey || e.metaKey || e.altKey) return;
    const name = keyNames[e.key] || (e.key.length === 1 ? e.key : null);
    if (!name) return;
    e.preventDefault();
    klv.key(name);
  });

  // The list entry that plays, by its place in the list the player was given (a name may hold
  // characters the player shows otherwise).
  function currentEntry() {
    const s = klv.status();
    return (s && playing[s.index]) || playing[0] || entries[0];
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes]));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  // A download's name: the browser keeps no folder in it and drops a hidden file's leading dot.
  const stem = name => name.replace(/\.[^.]*$/, '').replace(/[\/\\]/g, '_').replace(/^\./, '_') || 'module';
  $('wav').onclick = async () => {
    const e = currentEntry();
    if (!e) return;
    $('message').textContent = 'Rendering ' + e.name + ' . . .';
    // What is heard: the voices muted now stay muted in the file.
    const s = running && klv.status();
    const r = await klv.render(e.name, e.bytes, { ...settings(), ...(s && s.muted.length ? { mute: s.muted } : {}) });
    if (r.wav && r.wav.length > 44) {
      download(r.wav, stem(e.name) + '.wav');
      $('message').textContent = '';
    } else {
      $('message').textContent = lastLine(r.log);
    }
  };
  $('ztr').onclick = async () => {
    const e = currentEntry();
    if (!e) return;
    const r = await klv.convert(e.name, e.bytes);
    if (r.ztr) download(r.ztr, stem(e.name) + '.ZTR');
    $('message').textContent = r.ztr ? '' : r.log.trim().split('\n').slice(-2).join(' ');
  };
  const lastLine = text => text.trim().split('\n').pop();

  // The player's text as a terminal shows it: a carriage return goes back to the start of the
  // line and an erasure clears it, so the status line stays one line at the bottom.
  const log = { lines: [''], column: 0 };
  // Each run's text from a line of its own, below the last status line of the run before.
  function newRun() {
    if (log.lines[log.lines.length - 1] !== '') log.lines.push('');
    log.column = 0;
  }
  // The player asks whether to go on after a file that does not load; the page goes on by itself.
  const shownLine = line => !/^Press <ENTER> to continue/.test(line);
  function write(text) {
    const parts = text.split(/(\r|\n|\x1b\[K)/);
    for (const p of parts) {
      const last = log.lines.length - 1;
      if (p === '\r') log.column = 0;
      else if (p === '\n') log.lines.push(''), (log.column = 0);
      else if (p === '\x1b[K') log.lines[last] = log.lines[last].slice(0, log.column);
      else if (p) {
        const line = log.lines[last];
        log.lines[last] = line.slice(0, log.column) + p + line.slice(log.column + p.length);
        log.column += p.length;
      }
    }
    if (log.lines.length > 400) log.lines.splice(0, log.lines.length - 400);
    const pre = $('log');
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    pre.textContent = log.lines.filter(shownLine).join('\n');
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }
  klv.on('output', write);
  klv.on('started', newRun);
  klv.on('message', text => ($('message').textContent = text));

  let shownRows = null;
  let shownRow = -1;
  function showPattern(rows, row) {
    const view = $('pattern-view');
    if (rows !== shownRows) {
      view.textContent = '';
      rows.forEach((cells, i) => {
        const div = document.createElement('div');
        div.className = 'row';
        const num = document.createElement('span');
        num.className = 'num';
        num.textContent = String(i).padStart(2, '0') + ' ';
        div.append(num);
        cells.forEach((cell, c) => {
          if (c) {
            const sep = document.createElement('span');
            sep.className = 'sep';
            sep.textContent = '\u2502';
            div.append(sep);
          }
          div.append(cell);
        });
        view.appendChild(div);
      });
      shownRows = rows;
      shownRow = -1;
    }
    if (row === shownRow) return;
    const children = view.children;
    if (children[shownRow]) children[shownRow].classList.remove('now');
    if (children[row]) {
      children[row].classList.add('now');
      view.scrollTop = children[row].offsetTop - view.clientHeight / 2 + children[row].offsetHeight / 2;
    }
    shownRow = row;
  }

  // The seek bar follows the song, except while it is dragged; the time under it is the bar's.
  const seek = $('seek');
  let seeking = false;
  seek.oninput = () => {
    seeking = true;
    $('seekat').textContent = time(Number(seek.value));
  };
  seek.onchange = () => {
    klv.seek(Number(seek.value));
    seeking = false;
  };
  function showSeek(s) {
    const total = s ? s.totalSeconds : null;
    seek.disabled = !s || !total;
    seek.max = String(total || 0);
    if (seeking) return;
    seek.value = String(s ? s.elapsedSeconds : 0);
    $('seekat').textContent = time(s ? s.elapsedSeconds : 0);
  }

  // A click on a voice's meter mutes it, a second plays it alone, a third plays them all again;
  // with shift (or ctrl, alt) it plays alone at once, or all again.
  function voiceClick(voice, event) {
    const s = klv.status();
    if (!s) return;
    const muted = s.muted.includes(voice);
    const alone = !muted && s.meters.length > 1 && s.muted.length === s.meters.length - 1;
    if (alone) klv.solo(0);
    else if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey || muted) klv.solo(voice);
    else klv.mute(voice, true);
  }
  function showMeters(s) {
    const meters = $('meters');
    const count = s ? s.meters.length : 0;
    while (meters.children.length < count) {
      const voice = meters.children.length + 1;
      const button = document.createElement('button');
      button.className = 'voice';
      button.title = `voice ${voice}: click mutes, again plays it alone, again plays all (shift-click: alone)`;
      button.innerHTML = '<div class="bar"></div><span class="num"></span>';
      button.lastChild.textContent = voice;
      button.onclick = e => voiceClick(voice, e);
      meters.appendChild(button);
    }
    while (meters.children.length > count) meters.lastChild.remove();
    for (let i = 0; i < count; ++i) {
      const button = meters.children[i];
      button.firstChild.style.height = (100 * s.meters[i]) / 64 + '%';
      button.classList.toggle('muted', s.muted.includes(i + 1));
    }
  }

  function showSubsongs(s) {
    const box = $('subsongbox');
    const select = $('subsong');
    box.hidden = !s || s.subsongs <= 1;
    if (box.hidden) return;
    while (select.options.length < s.subsongs) select.add(new Option(String(select.options.length + 1)));
    while (select.options.length > s.subsongs) select.remove(select.options.length - 1);
    if (document.activeElement !== select) select.value = String(s.subsong);
  }
  $('subsong').onchange = e => klv.subsong(Number(e.target.value));

  // A file that both engines play shows the switch, named by the engine that plays it now.
  function showEngine(s) {
    const button = $('engine');
    button.hidden = !s || !s.engines || s.engines.length < 2;
    if (!button.hidden) button.textContent = 'engine: ' + s.engine;
  }

  let shownFile = null; // the list entry last shown as playing
  // Nothing plays: the fields, the meters and the bar as on a fresh page.
  function showNothing() {
    $('file').textContent = 'Nothing playing';
    $('title').textContent = '';
    $('elapsed').textContent = $('total').textContent = time(0);
    for (const id of ['order', 'pattern', 'row', 'speed', 'volume']) $(id).textContent = '-';
    $('stereo').textContent = $('paused').textContent = '';
    showMeters(null);
    showSeek(null);
    showSubsongs(null);
    showEngine(null);
    showPattern([], -1);
    shownFile = null;
    showList();
  }

  klv.on('status', () => {
    const s = klv.status();
    if (!s) return;
    if (restoring && (s.index !== 0 || s.elapsedSeconds >= restoring.elapsedSeconds)) restoring = null;
    $('file').textContent = s.file;
    $('title').textContent = s.title;
    $('elapsed').textContent = time(s.elapsedSeconds);
    $('total').textContent = time(s.totalSeconds);
    $('order').textContent = `${s.order}/${s.orders}`;
    $('pattern').textContent = s.pattern === null ? '-' : s.pattern;
    $('row').textContent = s.row;
    $('speed').textContent = s.speed;
    $('volume').textContent = s.volume;
    $('stereo').textContent = s.stereo === null ? '' : s.stereo ? 'stereo on' : 'stereo off';
    $('paused').textContent = s.paused ? 'paused' : '';
    showMeters(s);
    showSeek(s);
    showSubsongs(s);
    showEngine(s);
    showPattern(klv.patternRows(), s.row);
    const playingNow = `${s.index} ${s.file}`;
    if (playingNow !== shownFile) (shownFile = playingNow), showList();
  });

  klv.ready.then(async () => {
    const demo = await fetch('demo.mod');
    if (demo.ok) entries.push({ name: 'demo.mod', bytes: new Uint8Array(await demo.arrayBuffer()) });
    showList();
    $('message').textContent = 'The demo module is ready: press \u25B6 demo.mod, or choose your own.';
  });
})();
