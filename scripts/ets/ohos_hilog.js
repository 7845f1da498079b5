'use strict';
// The device's script log module (@ohos.hilog) off the device, for the compiled package:
// each record goes to the platform log stand-in through the engine host, as native code
// writes it (priority, tag, text), so that tests read it in the same capture. Only the
// levels the package uses. Script thread of whichever script logs.
const path = require('node:path');

// The platform's priorities (hilog's LogLevel).
const ERROR = 6;

let host = null;
function print(prio, tag, format, args) {
  host ??= require(path.join(__dirname, '..', '..', 'platform', 'host'));
  let next = 0;
  // hilog's formats: %{public}s, %{private}s, %s, %d; the values in order.
  const text = format.replace(/%(?:\{(?:public|private)\})?[sdif]/g, () => String(args[next++]));
  host.log.print(prio, tag, text);
}

const hilog = {
  error: (domain, tag, format, ...args) => print(ERROR, tag, format, args),
};

module.exports = { __esModule: true, default: hilog };
