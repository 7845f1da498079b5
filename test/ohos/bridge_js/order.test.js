'use strict';
// One script thread, two XComponents (each load has an environment of its own), one
// player's events flowing: registering the listener through one context and then the
// other must not change the order in which the events arrive.
const test = require('node:test');
const assert = require('node:assert');
const { host, openPlayer, closeAll, until } = require('./helpers');

const EVENTS = 40000;
const REGISTER_EVERY = 50;

test.after(closeAll);

test('registrations alternating between two contexts keep the queueing order', async () => {
  const a = openPlayer('order-a');
  const b = openPlayer('order-b');
  const contexts = [a.ctx, b.ctx];
  const problems = [];
  const problem = (text) => {
    if (problems.length < 20) problems.push(text);
  };
  let next = 0;
  let registered = 0;
  let newestCalled = 0;

  const register = () => {
    registered += 1;
    contexts[registered % 2]._setMessageListener(listenerNumber(registered));
  };
  function listenerNumber(k) {
    return (what, arg1, arg2, text) => {
      if (k < newestCalled) problem(`listener ${k} called after listener ${newestCalled}`);
      newestCalled = Math.max(newestCalled, k);
      const i = what === 99 ? Number(text.split(':')[1]) : arg2;
      if (i !== next) problem(`event ${i} where ${next} was due`);
      next = i + 1;
      if (next % REGISTER_EVERY === 0) register();
    };
  }

  host().log.setMode('drop');
  const timer = setInterval(register, 1);
  try {
    register();
    host().core.burst(a.player, EVENTS);
    await until(() => next >= EVENTS || problems.length > 0, 'every event', 120000);
  } finally {
    clearInterval(timer);
    host().core.burstJoin();
    host().log.setMode('capture');
  }

  assert.deepStrictEqual(problems, []);
  assert.strictEqual(next, EVENTS);
  assert.ok(registered > EVENTS / REGISTER_EVERY, `only ${registered} registrations`);
});
