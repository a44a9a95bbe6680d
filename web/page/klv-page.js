// The page around the player: the file list, the controls, what the status line shows, a meter
// per voice, the pattern being played and the player's own text.
'use strict';

(() => {
  const $ = id => document.getElementById(id);
  const entries = []; // {name, bytes}
  let playing = []; // the list as the player was given it
  const time = s => {
    if (s === null || s === undefined) return '?';
    const h = Math.floor(s * 100 + 1e-6);
    return `${Math.floor(h / 6000)}:${String(Math.floor(h / 100) % 60).padStart(2, '0')}.${String(h % 100).padStart(2, '0')}`;
  };
  const settings = () => ({ card: $('card').value, rate: Number($('rate').value) });

  function showList() {
    const list = $('list');
    list.textContent = '';
    const current = klv.status() && klv.status().file;
    entries.forEach((e, i) => {
      const li = document.createElement('li');
      li.textContent = '\u25B6 ' + e.name;
      if (current && current === upperName(e.name)) li.className = 'playing';
      li.onclick = () => playFrom(i);
      list.appendChild(li);
    });
  }
  const upperName = name => String(name).toUpperCase();

  // The whole list, from the chosen entry on, as klvtsk plays a list.
  function playFrom(index) {
    playing = entries.slice(index).concat(entries.slice(0, index));
    $('message').textContent = '';
    klv.play(playing, settings());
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

  const buttons = { prev: 'P', pause: 'SPACE', next: 'N', restart: 'R', back: 'LEFT', fwd: 'RIGHT', voldown: '-', volup: '+', stereobtn: 'S' };
  for (const [id, key] of Object.entries(buttons)) $(id).onclick = () => klv.key(key);
  $('card').onchange = $('rate').onchange = () => {
    if (!playing.length) return;
    const current = currentEntry();
    const at = Math.max(0, entries.indexOf(current));
    playFrom(at);
  };
  $('gain').oninput = e => klv.setGain(Number(e.target.value));
  klv.setGain(Number($('gain').value));
  klv.on('ended', () => {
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

  function currentEntry() {
    const s = klv.status();
    const file = s && s.file;
    return playing.find(e => upperName(e.name) === file) || playing[0] || entries[0];
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes]));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  const stem = name => name.replace(/\.[^.]*$/, '');
  $('wav').onclick = async () => {
    const e = currentEntry();
    if (!e) return;
    $('message').textContent = 'Rendering ' + e.name + ' . . .';
    const r = await klv.render(e.name, e.bytes, settings());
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
    pre.textContent = log.lines.join('\n');
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }
  klv.on('output', write);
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
        div.append(num, cells.join(' \u2502 '));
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

  let shownFile = null;
  klv.on('status', () => {
    const s = klv.status();
    if (!s) return;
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
    const meters = $('meters');
    while (meters.children.length < s.meters.length) meters.appendChild(document.createElement('div'));
    while (meters.children.length > s.meters.length) meters.lastChild.remove();
    s.meters.forEach((level, i) => (meters.children[i].style.height = (100 * level) / 64 + '%'));
    showPattern(klv.patternRows(), s.row);
    if (s.file !== shownFile) (shownFile = s.file), showList();
  });

  klv.ready.then(async () => {
    const demo = await fetch('demo.mod');
    if (demo.ok) entries.push({ name: 'demo.mod', bytes: new Uint8Array(await demo.arrayBuffer()) });
    showList();
    $('message').textContent = 'The demo module is ready: press \u25B6 demo.mod, or choose your own.';
  });
})();
