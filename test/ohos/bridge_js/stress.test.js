'use strict';
// Eight players' message threads queue 100,000 events each at once, half of them with a
// text, while the script thread keeps replacing the listener: every event arrives once,
// in its player's order, each at the listener that was registered when it was queued.
const test = require('node:test');
const assert = require('node:assert');
const { host, openPlayer, closeAll, until } = require('./helpers');

const PLAYERS = 8;
const PER_PLAYER = 100000;
const REPLACE_EVERY = 25000;

test.after(closeAll);

test('eight message threads, listener replaced while they run', async () => {
  const opened = Array.from({ length: PLAYERS }, (_, k) => openPlayer(`stress-${k}`));
  const next = new Map(opened.map((o) => [o.player, 0]));
  const problems = [];
  const problem = (text) => {
    if (problems.length < 20) problems.push(text);
  };
  let delivered = 0;
  let registered = 0; // listeners registered so far, the first being number 1
  let newestCalled = 0; // the newest listener that has been called

  const register = () => {
    registered += 1;
    opened[registered % PLAYERS].ctx._setMessageListener(listenerNumber(registered));
  };
  function listenerNumber(k) {
    return function (what, arg1, arg2, text) {
      // One queue keeps the queueing order: once a newer listener has been called, no
      // event queued under an older one can follow.
      if (k < newestCalled) problem(`listener ${k} called after listener ${newestCalled}`);
      newestCalled = Math.max(newestCalled, k);
      let player;
      let i;
      if (what === 99 && arguments.length === 4) {
        [player, i] = text.split(':').map(Number);
      } else if (what === 3 && arguments.length === 3) {
        [player, i] = [arg1, arg2];
      } else {
        problem(`unexpected event ${JSON.stringify([...arguments])}`);
        return;
      }
      if (next.get(player) !== i) problem(`player ${player}: event ${i} where ${next.get(player)} was due`);
      next.set(player, i + 1);
      delivered += 1;
      if (delivered % REPLACE_EVERY === 0) register();
    };
  }

  host().log.setMode('drop');
  const timer = setInterval(register, 3);
  try {
    register();
    for (const o of opened) host().core.burst(o.player, PER_PLAYER);
    // The script thread waits here while all eight threads queue everything: queueing
    // never waits for delivery or for room.
    host().core.burstJoin();
    await until(() => delivered >= PLAYERS * PER_PLAYER || problems.length > 0, 'every event', 240000);
    await new Promise((resolve) => setImmediate(resolve));
  } finally {
    clearInterval(timer);
    host().log.setMode('capture');
  }

  assert.deepStrictEqual(problems, []);
  assert.strictEqual(delivered, PLAYERS * PER_PLAYER);
  for (const o of opened) assert.strictEqual(next.get(o.player), PER_PLAYER, `player ${o.player}`);
  assert.ok(registered > PLAYERS * PER_PLAYER / REPLACE_EVERY, `only ${registered} registrations`);
});
