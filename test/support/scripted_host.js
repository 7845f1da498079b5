'use strict';
// The engine host for tests that script the player core: new players get the scripted
// engine (the core's own default and its reset give the engine that really plays).
// Script thread of the test process.

function useScriptedCore(host) {
  host.core.setDefaultEngine('scripted');
  return host;
}

// The core's reset, which also brings back the playing engine, then the scripted one again.
function resetScriptedCore(host) {
  host.core.reset();
  useScriptedCore(host);
}

module.exports = { useScriptedCore, resetScriptedCore };
