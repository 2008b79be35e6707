// Event listeners over the shell's page interface. Every "on" member returns its unsubscribe
// function at once while the registration completes later; unsubscribing before that still
// removes the listener as soon as the registration completes.
import type { NoltInternals, ShellEvent } from './internals';
import type { Unsubscribe } from './types';

export function subscribe<T>(
  internals: NoltInternals,
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Unsubscribe {
  let cancelled = false;
  let unlisten: (() => void) | undefined;
  internals
    .listen<T>(event, (e) => {
      if (!cancelled) handler(e);
    })
    .then(
      (stop) => {
        if (cancelled) stop();
        else unlisten = stop;
      },
      (error) => console.warn('[platform] 监听失败', event, error),
    );
  return () => {
    if (cancelled) return;
    cancelled = true;
    unlisten?.();
  };
}
