// A stand-in for the shell's page interface: an event bus shared by several fake windows, each
// sending with its own label as the host does, and a table of command answers.
import type { NoltInternals, ShellEvent } from './internals';

type Handler = (event: ShellEvent) => void;

export class FakeHost {
  private readonly listeners = new Map<string, Set<{ label: string; handler: Handler }>>();
  /** Every invoke, in order: [window label, name, args]. */
  readonly calls: Array<[string, string, unknown]> = [];
  readonly emitted: Array<[string, string, unknown]> = [];
  /** Answer per command name: a value, or a function of the args (throw to reject). */
  readonly answers = new Map<string, unknown | ((args: unknown) => unknown)>();
  /** Registration of listeners completes only when this is released (null: at once). */
  listenGate: Promise<void> | null = null;

  window(label: string, extra: Partial<NoltInternals> = {}): NoltInternals {
    const host = this;
    return Object.freeze({
      shell: true as const,
      label,
      os: 'linux',
      version: '0.0.0-test',
      async invoke(name: string, args?: unknown) {
        host.calls.push([label, name, args]);
        if (!host.answers.has(name)) return null;
        const answer = host.answers.get(name);
        return typeof answer === 'function' ? await (answer as (a: unknown) => unknown)(args) : answer;
      },
      async listen<T>(event: string, handler: (e: ShellEvent<T>) => void) {
        if (host.listenGate) await host.listenGate;
        const entry = { label, handler: handler as Handler };
        const set = host.listeners.get(event) ?? new Set();
        set.add(entry);
        host.listeners.set(event, set);
        return () => {
          set.delete(entry);
        };
      },
      async emit(event: string, payload?: unknown) {
        host.deliver(event, payload, label);
      },
      async emitTo(target: string, event: string, payload?: unknown) {
        host.deliver(event, payload, label, target);
      },
      ...extra,
    });
  }

  deliver(event: string, payload: unknown, source: string, target?: string): void {
    this.emitted.push([source, event, payload]);
    for (const { label, handler } of [...(this.listeners.get(event) ?? [])]) {
      if (target === undefined || target === label) handler({ event, payload, source });
    }
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}
