// The live view's page script: draws the frames the server streams into the canvas,
// plays its PCM through the Web Audio API, and keeps the event log, the progress and the
// metadata table. Only what current Chromium and Firefox both offer. What it has shown
// and heard is kept in `window.daxView` for whoever drives the page.
'use strict';

(() => {
  const MSG_FRAME = 1;
  const MSG_AUDIO = 2;
  const HEADER = 24;
  const MAX_AUDIO_AHEAD_S = 1.0; // past this much scheduled audio, catch up instead of lagging

  const state = {
    connected: false,
    closed: false,
    title: '',
    framesDrawn: 0,
    lastFrame: 0,
    frameSize: [0, 0],
    audioChunks: 0,
    audioFrames: 0,
    audioPeak: 0,
    audioRate: 0,
    audioChannels: 0,
    audioScheduled: 0,
    audioState: 'none',
    events: [],
    meta: [],
    progress: null,
    end: null,
  };
  window.daxView = state;

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const g = canvas.getContext('2d');

  // --- audio ---
  let audio = null;
  let gain = null;
  let nextTime = 0;
  try {
    audio = new AudioContext({ latencyHint: 'interactive' });
    gain = audio.createGain();
    gain.connect(audio.destination);
    state.audioState = audio.state;
    audio.onstatechange = () => {
      state.audioState = audio.state;
      $('sound').hidden = audio.state === 'running';
    };
  } catch (e) {
    state.audioState = 'unavailable';
  }
  $('sound').hidden = audio === null || audio.state === 'running';
  $('sound').addEventListener('click', () => {
    if (audio !== null) audio.resume();
  });

  function toFloat(view, format, frames, channels) {
    const out = [];
    for (let ch = 0; ch < channels; ch++) out.push(new Float32Array(frames));
    let peak = state.audioPeak;
    for (let i = 0; i < frames; i++) {
      for (let ch = 0; ch < channels; ch++) {
        const v = format === 2 ? view[i * channels + ch] : view[i * channels + ch] / 32768;
        out[ch][i] = v;
        if (Math.abs(v) > peak) peak = Math.abs(v);
      }
    }
    state.audioPeak = peak;
    return out;
  }

  function onAudio(buf) {
    const dv = new DataView(buf);
    const channels = dv.getUint8(1);
    const format = dv.getUint8(2);
    const rate = dv.getUint32(4, true);
    const speed = dv.getFloat32(16, true);
    const frames = dv.getUint32(20, true);
    const samples = format === 2 ? new Float32Array(buf, HEADER, frames * channels) : new Int16Array(buf, HEADER, frames * channels);
    const planes = toFloat(samples, format, frames, channels);
    state.audioChunks++;
    state.audioFrames += frames;
    state.audioRate = rate;
    state.audioChannels = channels;
    if (state.audioChunks % 10 === 0) showStats();
    if (audio === null || audio.state !== 'running' || frames === 0) return;
    // The output renders faster at a higher speed, so its pitch rises: play it so too.
    const rateScale = speed > 0 ? speed : 1;
    const b = audio.createBuffer(channels, frames, rate);
    planes.forEach((p, ch) => b.copyToChannel(p, ch));
    const src = audio.createBufferSource();
    src.buffer = b;
    src.playbackRate.value = rateScale;
    src.connect(gain);
    const now = audio.currentTime;
    if (nextTime < now + 0.05 || nextTime > now + MAX_AUDIO_AHEAD_S) nextTime = now + 0.1;
    src.start(nextTime);
    nextTime += frames / rate / rateScale;
    state.audioScheduled++;
  }

  // --- frames ---
  function onFrame(buf, ws) {
    const dv = new DataView(buf);
    const w = dv.getUint32(4, true);
    const h = dv.getUint32(8, true);
    const count = dv.getUint32(12, true);
    if (w > 0 && h > 0) {
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      g.putImageData(new ImageData(new Uint8ClampedArray(buf, HEADER, w * h * 4), w, h), 0, 0);
    }
    state.framesDrawn++;
    state.lastFrame = count;
    state.frameSize = [w, h];
    // Ready for the next frame once this one has had its turn on the screen.
    requestAnimationFrame(() => {
      if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ type: 'ack', frame: count }));
    });
    showStats();
  }

  // --- the rest ---
  function addEvent(e) {
    state.events.push(e.text);
    const li = document.createElement('li');
    li.textContent = e.text;
    const list = $('events');
    list.appendChild(li);
    list.scrollTop = list.scrollHeight;
  }

  function showMeta(rows) {
    state.meta = rows;
    const body = $('meta').tBodies[0];
    body.replaceChildren();
    for (const [k, v] of [...rows].sort((a, b) => a[0].localeCompare(b[0]))) {
      const tr = body.insertRow();
      tr.insertCell().textContent = k;
      tr.insertCell().textContent = v;
    }
  }

  function showProgress(p) {
    if (p === null) return;
    state.progress = p;
    const pct = p.duration > 0 ? Math.min(100, (100 * p.position) / p.duration) : 0;
    $('progress-bar').style.width = `${pct}%`;
    $('progress-text').textContent = `${(p.position / 1000).toFixed(2)} s / ${(p.duration / 1000).toFixed(2)} s, ${p.frames} frames shown`;
  }

  function showStats() {
    $('stats').textContent =
      `${state.framesDrawn} frames drawn, ${(state.audioFrames / (state.audioRate || 1)).toFixed(2)} s of audio received` +
      (state.audioState === 'running' ? '' : ` (sound ${state.audioState})`);
  }

  function onText(msg) {
    switch (msg.type) {
      case 'hello':
        state.title = msg.title;
        $('title').textContent = msg.title;
        document.title = `${msg.title}: daxplayer live view`;
        msg.events.forEach(addEvent);
        showMeta(msg.meta);
        showProgress(msg.progress);
        if (msg.end) onText({ type: 'end', ...msg.end });
        break;
      case 'event':
        addEvent(msg);
        break;
      case 'meta':
        showMeta(msg.rows);
        break;
      case 'progress':
        showProgress(msg);
        break;
      case 'end':
        state.end = { status: msg.status, text: msg.text };
        $('status').textContent = msg.text;
        break;
      default:
        break;
    }
  }

  // The socket sits beside the page, below the run's token, as the page itself does.
  const ws = new WebSocket(`ws://${location.host}${location.pathname.replace(/[^/]*$/, '')}ws`);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => {
    state.connected = true;
    $('status').textContent = 'playing';
  };
  ws.onclose = () => {
    state.closed = true;
    if (state.end === null) $('status').textContent = 'disconnected';
  };
  ws.onmessage = (ev) => {
    if (typeof ev.data === 'string') {
      onText(JSON.parse(ev.data));
      return;
    }
    const type = new DataView(ev.data).getUint8(0);
    if (type === MSG_FRAME) onFrame(ev.data, ws);
    else if (type === MSG_AUDIO) onAudio(ev.data);
  };
})();
