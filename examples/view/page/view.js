// The live view's page script: draws the frames the server streams into the canvas,
// plays its PCM through the Web Audio API, and keeps the event log, the progress and the
// metadata table. Only what current Chromium and Firefox both offer. What it has shown
// and heard is kept in `window.daxView` for whoever drives the page.
//
// Pictures and sound keep together on one timeline: the server stamps each picture with
// when the window showed it and each chunk with when the output played it, on its clock,
// and this page plays both a fixed delay later on its own clock (the offset between the
// two clocks is the smallest seen between a message's sending and its arrival). Pictures
// are decoded off the main thread (createImageBitmap) as they come, acknowledged once
// decoded, and drawn at the animation frame nearest their time; one whose time has passed
// when a newer one is due is dropped, not drawn late.
'use strict';

(() => {
  const MSG_FRAME = 1;
  const MSG_AUDIO = 2;
  const FRAME_HEADER = 32;
  const AUDIO_HEADER = 40;
  const ENCODING_JPEG = 1;
  const DELAY_MS = 150; // from the server's moment to this page's: room to send and decode
  const AUDIO_SLACK_S = 0.015; // a chunk this close to where the last one ends follows on seamlessly
  const KEEP = 600; // timing samples kept

  const state = {
    connected: false,
    closed: false,
    title: '',
    framesDrawn: 0,
    framesReceived: 0,
    framesSkipped: 0, // decoded, but a newer one was due first
    framesBad: 0,
    bytesReceived: 0,
    firstDrawnAt: 0,
    lastDrawnAt: 0,
    pictureErrorMs: [], // drawn less due, per picture drawn
    audioErrorMs: [], // started less due, per chunk played
    clockOffsetMs: null,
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
    tracks: null,
    player: null,
    controls: null,
    answers: [], // what the server said of each control: { type: 'done' | 'refused', ... }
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

  // --- the timeline ---
  function heardOn(sentMs) {
    const offset = performance.now() - sentMs;
    if (state.clockOffsetMs === null || offset < state.clockOffsetMs) state.clockOffsetMs = offset;
  }
  // The page's moment for a server's moment.
  const due = (serverMs) => serverMs + state.clockOffsetMs + DELAY_MS;
  function keep(list, v) {
    list.push(v);
    if (list.length > KEEP) list.shift();
  }

  // The audio context's time that is heard at page moment `pageMs`.
  function contextTimeAt(pageMs) {
    const ts = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (ts && ts.performanceTime > 0) return ts.contextTime + (pageMs - ts.performanceTime) / 1000;
    return audio.currentTime + (pageMs - performance.now()) / 1000 - (audio.outputLatency || audio.baseLatency || 0);
  }

  function onAudio(buf) {
    const dv = new DataView(buf);
    heardOn(dv.getFloat64(32, true));
    const channels = dv.getUint8(1);
    const format = dv.getUint8(2);
    const rate = dv.getUint32(4, true);
    const speed = dv.getFloat32(16, true);
    const frames = dv.getUint32(20, true);
    const heardMs = dv.getFloat64(24, true);
    const samples =
      format === 2 ? new Float32Array(buf, AUDIO_HEADER, frames * channels) : new Int16Array(buf, AUDIO_HEADER, frames * channels);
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
    const want = contextTimeAt(due(heardMs));
    let at = Math.abs(want - nextTime) <= AUDIO_SLACK_S ? nextTime : want;
    if (at < audio.currentTime) at = audio.currentTime; // late: heard at once, the error kept
    src.start(at);
    nextTime = at + frames / rate / rateScale;
    keep(state.audioErrorMs, (at - want) * 1000);
    state.audioScheduled++;
  }

  // --- frames ---
  const queue = []; // decoded pictures waiting for their moment, oldest first

  function ack(ws, count) {
    if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ type: 'ack', frame: count }));
  }

  function onFrame(buf, ws) {
    const dv = new DataView(buf);
    const encoding = dv.getUint8(1);
    const w = dv.getUint32(4, true);
    const h = dv.getUint32(8, true);
    const count = dv.getUint32(12, true);
    const postedMs = dv.getFloat64(16, true);
    heardOn(dv.getFloat64(24, true));
    state.framesReceived++;
    const source =
      encoding === ENCODING_JPEG
        ? new Blob([new Uint8Array(buf, FRAME_HEADER)], { type: 'image/jpeg' })
        : new ImageData(new Uint8ClampedArray(buf, FRAME_HEADER, w * h * 4), w, h);
    createImageBitmap(source).then(
      (bitmap) => {
        ack(ws, count);
        queue.push({ bitmap, count, at: due(postedMs), size: [w, h] });
        queue.sort((a, b) => a.count - b.count);
      },
      () => {
        ack(ws, count);
        state.framesBad++;
      },
    );
  }

  // Each animation frame draws the newest picture whose moment has come (within half a
  // display frame); older ones due by then are dropped.
  function drawDue(now) {
    requestAnimationFrame(drawDue);
    let pick = -1;
    for (let i = 0; i < queue.length; i++) if (queue[i].at <= now + 8) pick = i;
    if (pick < 0) return;
    const shown = queue.splice(0, pick + 1);
    const f = shown.pop();
    for (const old of shown) old.bitmap.close();
    state.framesSkipped += shown.length;
    const [w, h] = f.size;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    g.drawImage(f.bitmap, 0, 0);
    f.bitmap.close();
    state.framesDrawn++;
    if (state.firstDrawnAt === 0) state.firstDrawnAt = now;
    state.lastDrawnAt = now;
    keep(state.pictureErrorMs, now - f.at);
    state.lastFrame = f.count;
    state.frameSize = [w, h];
    if (state.framesDrawn % 10 === 1) showStats();
  }
  requestAnimationFrame(drawDue);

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

  // Each stream's own table, where the server has them apart; the merged map stays hidden then.
  function showTracks(tracks) {
    state.tracks = tracks;
    const box = $('tracks');
    box.replaceChildren();
    $('meta').hidden = tracks !== null && tracks.length > 0;
    if (tracks === null) return;
    for (const t of tracks) {
      const h = document.createElement('h3');
      h.textContent = t.kind;
      const table = document.createElement('table');
      table.dataset.kind = t.kind;
      for (const [k, v] of t.rows) {
        const tr = table.insertRow();
        tr.insertCell().textContent = k;
        tr.insertCell().textContent = v;
      }
      box.append(h, table);
    }
  }

  // --- controls: each a message the server checks and makes a player call of ---
  let seeking = false; // the seek bar is held: progress does not move it
  function control(op, value) {
    const msg = value === undefined ? { type: 'control', op } : { type: 'control', op, value };
    if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
  }
  const ACTIVE = new Set(['prepared', 'playing', 'paused', 'completed']);
  function showPlayer(p) {
    state.player = p;
    if (state.end === null) $('status').textContent = p.state;
    const on = state.controls !== null && state.end === null && ACTIVE.has(p.state);
    for (const id of ['playpause', 'seek', 'speed', 'volume']) $(id).disabled = !on;
    $('playpause').textContent = p.state === 'playing' ? 'Pause' : 'Play';
    if (p.duration > 0) $('seek').max = String(p.duration);
    if (!seeking) $('seek').value = String(p.position);
    $('speed').value = String(p.speed);
    $('volume').value = String(p.volume);
  }
  function setUpControls(c) {
    state.controls = c;
    if (c === null) return;
    const select = $('speed');
    select.replaceChildren();
    for (const s of c.speeds) {
      const o = document.createElement('option');
      o.value = String(s);
      o.textContent = `${s}x`;
      select.append(o);
    }
  }
  $('playpause').addEventListener('click', () => control(state.player && state.player.state === 'playing' ? 'pause' : 'play'));
  $('seek').addEventListener('input', () => (seeking = true));
  $('seek').addEventListener('change', () => {
    seeking = false;
    control('seek', Math.round(Number($('seek').value)));
  });
  $('speed').addEventListener('change', () => control('speed', Number($('speed').value)));
  $('volume').addEventListener('change', () => control('volume', Number($('volume').value)));

  function showProgress(p) {
    if (p === null) return;
    state.progress = p;
    if (p.duration > 0) $('seek').max = String(p.duration);
    if (!seeking) $('seek').value = String(p.position);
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
        setUpControls(msg.controls);
        showTracks(msg.tracks);
        if (msg.player) showPlayer(msg.player);
        showProgress(msg.progress);
        if (msg.end) onText({ type: 'end', ...msg.end });
        break;
      case 'event':
        addEvent(msg);
        break;
      case 'meta':
        showMeta(msg.rows);
        break;
      case 'tracks':
        showTracks(msg.tracks);
        break;
      case 'player':
        showPlayer(msg);
        break;
      case 'done':
      case 'refused':
        state.answers.push(msg);
        break;
      case 'progress':
        showProgress(msg);
        break;
      case 'end':
        state.end = { status: msg.status, text: msg.text };
        $('status').textContent = msg.text;
        for (const id of ['playpause', 'seek', 'speed', 'volume']) $(id).disabled = true;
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
      state.bytesReceived += ev.data.length;
      onText(JSON.parse(ev.data));
      return;
    }
    state.bytesReceived += ev.data.byteLength;
    const type = new DataView(ev.data).getUint8(0);
    if (type === MSG_FRAME) onFrame(ev.data, ws);
    else if (type === MSG_AUDIO) onAudio(ev.data);
  };
})();
