// What the device's ArkTS runtime offers every script and the package uses, declared for
// ohos-typescript's checks off the device (its standard library has no timers, console
// or platform log). The platform log module is stood in for at run time by
// ohos_hilog.js, which the compile step puts where the compiled package finds it.
declare function setInterval(handler: () => void, delay: number): number;
declare function clearInterval(id: number): void;
declare namespace console {
  function error(message: string): void;
}
declare module '@ohos.hilog' {
  namespace hilog {
    function error(domain: number, tag: string, format: string, ...args: string[]): void;
  }
  export default hilog;
}
