// What the device's ArkTS runtime offers every script and the package uses, declared for
// ohos-typescript's checks off the device (its standard library has no timers, console
// or platform log). The platform log module is stood in for at run time by
// ohos_hilog.js, which the compile step puts where the compiled package finds it;
// '@ohos.base' holds types only, which the compiled files do not require.
declare function setInterval(handler: () => void, delay: number): number;
declare function clearInterval(id: number): void;
declare function setTimeout(handler: () => void, delay: number): number;
declare namespace console {
  function error(message: string): void;
}
declare module '@ohos.hilog' {
  namespace hilog {
    function error(domain: number, tag: string, format: string, ...args: string[]): void;
  }
  export default hilog;
}
declare module '@ohos.base' {
  /** The platform's error of an API call: its code, and data of the call's own. */
  export interface BusinessError<T = void> extends Error {
    code: number;
    data?: T;
  }
  /** The platform's callback of an asynchronous call: an error or none, and the result. */
  export interface AsyncCallback<T, E = void> {
    (err: BusinessError<E>, data: T): void;
  }
}
