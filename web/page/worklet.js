// The page's audio output: the card's 8-bit unsigned frames at the card's rate, resampled to the
// context's rate here, at the last step, by linear interpolation. Says how many bytes it has
// played, so that the machine keeps its output a little ahead of what is heard.
'use strict';

class KlvOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.at = 0; // byte position in the first chunk
    this.channels = 1;
    this.step = 0; // input frames per output frame
    this.phase = 0; // between the previous frame (0) and the next (1)
    this.previous = [0, 0];
    this.next = [0, 0];
    this.heard = 0;
    this.queued = 0;
    this.sinceReport = 0;
    this.port.onmessage = e => {
      const m = e.data;
      if (m.port) {
        this.machine = m.port;
        this.machine.onmessage = e2 => this.take(e2.data);
      } else {
        this.take(m);
      }
    };
  }

  take(m) {
    if (m.begin) {
      this.queued = 0;
      this.chunks = [];
      this.at = 0;
      this.channels = m.begin.channels;
      this.step = m.begin.rate / sampleRate;
      this.phase = 1;
    } else if (m.frames) {
      this.chunks.push(m.frames);
      this.queued += m.frames.length;
      // A context that was not running kept the frames: more than half a second behind is
      // dropped rather than played late.
      const limit = this.step * sampleRate * this.channels * 0.5;
      while (this.chunks.length > 1 && this.queued - this.chunks[0].length > limit) {
        this.queued -= this.chunks[0].length;
        this.heard += this.chunks[0].length - this.at;
        this.chunks.shift();
        this.at = 0;
      }
    } else if (m.reset) {
      this.queued = 0;
      this.chunks = [];
      this.at = 0;
    }
  }

  // The next input frame into this.next; false when none is queued.
  advance() {
    while (this.chunks.length && this.at + this.channels > this.chunks[0].length) {
      this.queued -= this.chunks[0].length;
      this.chunks.shift();
      this.at = 0;
    }
    if (!this.chunks.length) return false;
    const c = this.chunks[0];
    this.previous[0] = this.next[0];
    this.previous[1] = this.next[1];
    this.next[0] = (c[this.at] - 128) / 128;
    this.next[1] = this.channels > 1 ? (c[this.at + 1] - 128) / 128 : this.next[0];
    this.at += this.channels;
    this.heard += this.channels;
    return true;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    for (let i = 0; i < left.length; ++i) {
      this.phase += this.step;
      let dry = false;
      while (this.phase >= 1) {
        if (!this.advance()) {
          dry = true;
          this.phase = 1;
          break;
        }
        this.phase -= 1;
      }
      if (dry || !this.step) {
        left[i] = right[i] = 0;
        continue;
      }
      const p = this.phase;
      left[i] = this.previous[0] + (this.next[0] - this.previous[0]) * p;
      right[i] = this.previous[1] + (this.next[1] - this.previous[1]) * p;
    }
    this.sinceReport += left.length;
    if (this.machine && this.sinceReport >= sampleRate / 100) {
      this.machine.postMessage({ heard: this.heard });
      this.heard = 0;
      this.sinceReport = 0;
    }
    return true;
  }
}

registerProcessor('klv-output', KlvOutput);
