// A repository held in memory for the stores' tests, with switches to make reads or writes fail
// and to hold writes until the test lets them through.
import { toJsonText, type KvEntry, type KvRepo } from './kvRepo';

export class MemoryRepo implements KvRepo {
  readonly data = new Map<string, string>();
  /** Every write in the order it reached the repository: [key, JSON text]. */
  readonly writes: Array<[string, string]> = [];
  failGet: unknown = null;
  failSet: unknown = null;
  private gate: Promise<void> | null = null;

  /** Writes wait until the returned function is called. */
  holdSets(): () => void {
    let release!: () => void;
    this.gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    return () => {
      this.gate = null;
      release();
    };
  }

  async get(key: string): Promise<unknown> {
    if (this.failGet) throw this.failGet;
    const text = this.data.get(key);
    return text === undefined ? null : JSON.parse(text);
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.setMany([[key, value]]);
  }

  async setMany(entries: readonly KvEntry[]): Promise<void> {
    if (this.gate) await this.gate;
    if (this.failSet) throw this.failSet;
    for (const [key, value] of entries) {
      const text = toJsonText(key, value);
      this.data.set(key, text);
      this.writes.push([key, text]);
    }
  }

  async clear(): Promise<void> {
    this.data.clear();
  }

  async keys(): Promise<string[]> {
    return [...this.data.keys()];
  }
}
