// A repeating timer that knows whether it runs: started once however often it is asked,
// stopped at most once. It owns its interval handle; the player's units (the timeUpdate
// timeline, the track selector's polls) each own one.
//
// Script thread only: the timers run there.

export class Ticker {
  private readonly periodMs: number;
  private handle: number = 0;
  private running: boolean = false;

  constructor(periodMs: number) {
    this.periodMs = periodMs;
  }

  /** Calls `tick` every period from now on; nothing where it runs already. */
  start(tick: () => void): void {
    if (this.running) {
      return;
    }
    this.running = true;
    this.handle = setInterval(tick, this.periodMs);
  }

  stop(): void {
    if (!this.running) {
      return;
    }
    this.running = false;
    clearInterval(this.handle);
  }
}
