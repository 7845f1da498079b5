// What the device's ArkTS runtime offers every script and the package uses, declared for
// ohos-typescript's checks off the device (its standard library has no timers).
declare function setInterval(handler: () => void, delay: number): number;
declare function clearInterval(id: number): void;
