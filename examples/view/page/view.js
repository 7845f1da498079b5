// The live view's page script: draws the frames the server streams into the canvas and
// the subtitle cues over them, plays its PCM through the Web Audio API, and keeps the
// event log, the time, the streams' table and the controls (play/pause, also on Space;
// seek; track menus; speed; volume). An error, the run's or a control's, is shown in its
// own alert, apart from the state. Only what current Chromium and Firefox both offer.
// What it has shown and heard is kept in `window.daxView` for whoever drives the page.
//
// Pictures and sound keep together on one timeline: the server stamps each picture with
// when the window showed it and each chunk with when the output played it, on its clock,
// and this page plays both a fixed delay later on its own clock (the offset between the
// two clocks is the smallest seen between a message's sending and its arrival). Pictures
// are decoded off the main thread (createImageBitmap) as they come, acknowledged once
// decoded, and drawn at the animation frame nearest their time; one whose time has passed
// when a newer one is due is dropped, not drawn late. Subtitle cues go on that timeline
// too: each is stamped with when its picture is shown, and drawn and taken away at the
// animation frames of those moments; a cue's end waits while the player is paused.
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
    lastPostedMs: 0, // when the picture drawn last was shown, on the server's clock
    events: [],
    meta: [],
    tracks: null,
    selection: null,
    subtitle: '', // the cue drawn now
    cues: [], // each cue drawn: { text, atMs, pictureMs (the picture's moment as it was drawn) }
    error: '', // what the alert says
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
        queue.push({ bitmap, count, at: due(postedMs), posted: postedMs, size: [w, h] });
        queue.sort((a, b) => a.count - b.count);
      },
      () => {
        ack(ws, count);
        state.framesBad++;
      },
    );
  }

  // Each animation frame draws the newest picture whose moment has come (within half a
  // display frame); older ones due by then are dropped. Then the cues due by then.
  function drawDue(now) {
    requestAnimationFrame(drawDue);
    drawPicture(now);
    showCues(now);
  }

  function drawPicture(now) {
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
    state.lastPostedMs = f.posted;
    state.frameSize = [w, h];
    if (state.framesDrawn % 10 === 1) showStats();
  }
  requestAnimationFrame(drawDue);

  // --- subtitles ---
  const cueQueue = []; // updates waiting for their moment, in the order they came
  let cueEnd = null; // the page moment the cue drawn now ends (null: at the next update)
  let pausedAt = null; // the page moment the player paused, while a cue's end waits
  function onSubtitle(msg) {
    if (msg === null || msg === undefined) return;
    cueQueue.push({ text: msg.text, atMs: msg.at, at: due(msg.at), until: msg.until === null ? null : due(msg.until) });
  }
  function drawCue(text) {
    state.subtitle = text;
    $('subtitle').textContent = text;
    $('subtitle').hidden = text === '';
  }
  function showCues(now) {
    const playing = state.player === null || state.player.state === 'playing';
    if (!playing && pausedAt === null) pausedAt = now;
    if (playing && pausedAt !== null) {
      if (cueEnd !== null) cueEnd += now - pausedAt;
      pausedAt = null;
    }
    while (cueQueue.length > 0 && cueQueue[0].at <= now + 8) {
      const c = cueQueue.shift();
      drawCue(c.text);
      cueEnd = c.until;
      if (c.text !== '') keep(state.cues, { text: c.text, atMs: c.atMs, pictureMs: state.lastPostedMs });
    }
    if (playing && cueEnd !== null && cueEnd <= now + 8) {
      cueEnd = null;
      drawCue('');
    }
  }
  // A seek leaves the cue it was in: the player sends the one it lands in.
  function dropCues() {
    cueQueue.length = 0;
    cueEnd = null;
    drawCue('');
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

  // The streams side by side, where the server has them apart: a column each, a row per
  // key, blank where a stream has no value; the merged map stays hidden then.
  function showTracks(tracks) {
    state.tracks = tracks;
    const table = $('streams');
    const apart = tracks !== null && tracks.length > 0;
    table.hidden = !apart;
    $('meta').hidden = apart;
    table.tHead.replaceChildren();
    table.tBodies[0].replaceChildren();
    if (apart) {
      const head = table.tHead.insertRow();
      head.append(document.createElement('th'));
      for (const t of tracks) {
        const th = document.createElement('th');
        th.textContent = t.kind;
        th.dataset.kind = t.kind;
        head.append(th);
      }
      const keys = [];
      for (const t of tracks) for (const [k] of t.rows) if (!keys.includes(k)) keys.push(k);
      for (const k of keys) {
        const tr = table.tBodies[0].insertRow();
        tr.insertCell().textContent = k;
        for (const t of tracks) {
          const row = t.rows.find(([key]) => key === k);
          tr.insertCell().textContent = row === undefined ? '' : row[1];
        }
      }
    }
    showMenus();
  }

  // A menu for the audio tracks when there are several, and for the subtitles when there
  // are any (with "Off"): each choice a player call.
  const OFF = 'off';
  function trackLabel(t) {
    const get = (k) => (t.rows.find(([key]) => key === k) || [])[1];
    const lang = get('language');
    const mime = get('codec_mime');
    return [`#${t.index}`, lang && lang !== 'und' ? lang : '', mime ? `(${mime})` : ''].filter((x) => x !== '').join(' ');
  }
  function showMenus() {
    const tracks = state.tracks || [];
    const of = (kind) => tracks.filter((t) => t.kind === kind && Number.isInteger(t.index));
    const fill = (id, list, off) => {
      const select = $(id);
      select.replaceChildren();
      if (off) select.append(new Option('Off', OFF));
      for (const t of list) select.append(new Option(trackLabel(t), String(t.index)));
    };
    const audio = of('audio');
    const subtitles = of('subtitle');
    $('audio-menu').hidden = audio.length < 2;
    $('subtitle-menu').hidden = subtitles.length === 0;
    fill('audio-track', audio, false);
    fill('subtitle-track', subtitles, true);
    showSelection(state.selection);
  }
  function showSelection(which) {
    if (which === undefined) return;
    state.selection = which;
    if (which === null) return;
    const pick = (id, index) => {
      const select = $(id);
      const value = index >= 0 ? String(index) : OFF;
      if ([...select.options].some((o) => o.value === value)) select.value = value;
    };
    pick('audio-track', which.audio);
    pick('subtitle-track', which.subtitle);
  }

  // --- controls: each a message the server checks and makes a player call of ---
  let seeking = false; // the seek bar is held: progress does not move it
  function control(op, value) {
    const msg = value === undefined ? { type: 'control', op } : { type: 'control', op, value };
    if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
  }
  const ACTIVE = new Set(['prepared', 'playing', 'paused', 'completed']);
  const CONTROL_IDS = ['playpause', 'seek', 'audio-track', 'subtitle-track', 'speed', 'volume'];
  function showPlayer(p) {
    state.player = p;
    if (state.end === null) $('status').textContent = p.state;
    const on = state.controls !== null && state.end === null && ACTIVE.has(p.state);
    for (const id of CONTROL_IDS) $(id).disabled = !on;
    // A stream of unknown length has nowhere to seek to.
    if (!(p.duration > 0)) $('seek').disabled = true;
    $('playpause').textContent = p.state === 'playing' ? 'Pause' : 'Play';
    showTime(p.position, p.duration);
    $('speed').value = String(p.speed);
    $('volume').value = String(p.volume);
  }
  // m:ss, or h:mm:ss from an hour.
  function clock(ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    const mm = Math.floor(s / 60);
    const ss = String(s % 60).padStart(2, '0');
    return mm < 60 ? `${mm}:${ss}` : `${Math.floor(mm / 60)}:${String(mm % 60).padStart(2, '0')}:${ss}`;
  }
  function showTime(position, duration) {
    if (!(typeof position === 'number' && Number.isFinite(position))) return;
    if (duration > 0) $('seek').max = String(duration);
    if (!seeking) $('seek').value = String(position);
    $('time').textContent = `${clock(position)} / ${duration > 0 ? clock(duration) : 'live'}`;
  }
  // The alert: the run's error stays; a control's goes with the next control that works.
  let runError = false;
  function showError(text, ofRun) {
    if (runError && !ofRun) return;
    runError = runError || ofRun;
    state.error = text;
    $('error').textContent = text;
    $('error').hidden = text === '';
  }
  function onAnswer(msg) {
    state.answers.push(msg);
    if (msg.type === 'refused') showError(`refused: ${msg.reason}`, false);
    else showError(msg.error ? `${msg.op}: ${msg.error}` : '', false);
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
  const playOrPause = () => control(state.player && state.player.state === 'playing' ? 'pause' : 'play');
  $('playpause').addEventListener('click', playOrPause);
  // Space plays and pauses, as in a player, except where it has a meaning of its own: a
  // button (which it presses), a menu (which it opens) or a field.
  document.addEventListener('keydown', (e) => {
    if (e.key !== ' ' || e.repeat || e.ctrlKey || e.altKey || e.metaKey) return;
    const t = e.target;
    if (t instanceof HTMLButtonElement || t instanceof HTMLSelectElement) return;
    if (t instanceof HTMLInputElement && t.type !== 'range') return;
    e.preventDefault();
    if (!$('playpause').disabled) playOrPause();
  });
  $('seek').addEventListener('input', () => (seeking = true));
  $('seek').addEventListener('change', () => {
    seeking = false;
    dropCues();
    control('seek', Math.round(Number($('seek').value)));
  });
  $('audio-track').addEventListener('change', () => control('selectTrack', Number($('audio-track').value)));
  $('subtitle-track').addEventListener('change', () => {
    const v = $('subtitle-track').value;
    const now = state.selection === null ? -1 : state.selection.subtitle;
    if (v !== OFF) control('selectTrack', Number(v));
    else if (now >= 0) control('deselectTrack', now);
    if (v === OFF) dropCues();
  });
  $('speed').addEventListener('change', () => control('speed', Number($('speed').value)));
  $('volume').addEventListener('change', () => control('volume', Number($('volume').value)));

  function showProgress(p) {
    if (p === null) return;
    state.progress = p;
    showTime(p.position, p.duration);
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
        showSelection(msg.selection);
        if (msg.player) showPlayer(msg.player);
        onSubtitle(msg.subtitle);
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
      case 'selection':
        showSelection({ audio: msg.audio, subtitle: msg.subtitle });
        break;
      case 'subtitle':
        onSubtitle(msg);
        break;
      case 'player':
        showPlayer(msg);
        break;
      case 'done':
      case 'refused':
        onAnswer(msg);
        break;
      case 'progress':
        showProgress(msg);
        break;
      case 'end':
        // The run is over: the state line says so; what went wrong, the alert.
        state.end = { status: msg.status, text: msg.text };
        $('status').textContent = msg.status === 0 ? msg.text || 'ended' : 'ended with an error';
        if (msg.status !== 0) showError(msg.text || `the run ended with status ${msg.status}`, true);
        for (const id of CONTROL_IDS) $(id).disabled = true;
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
    $('status').textContent = 'connected';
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
