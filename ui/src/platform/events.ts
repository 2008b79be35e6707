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

export interface WindowQuestion<T, R> {
  /** The event that asks, and what it carries. */
  event: string;
  payload: unknown;
  /** The event the answer comes by; `pick` gives the answer it holds, or undefined for another's. */
  reply: string;
  pick: (event: ShellEvent<T>) => R | undefined;
  /** How long to wait for the answer, and what stands for it when none comes or none can be sent. */
  waitMs: number;
  fallback: R;
}

/**
 * Asks the other window and waits for its answer. The listener is in place before the question
 * goes out, so a quick answer is not missed; a question that cannot be sent, or gets no answer in
 * time, gives the fallback.
 */
export async function askOtherWindow<T, R>(internals: NoltInternals, question: WindowQuestion<T, R>): Promise<R> {
  let answer!: (value: R) => void;
  const answered = new Promise<R>((resolve) => (answer = resolve));
  const unlisten = await internals
    .listen<T>(question.reply, (event) => {
      const value = question.pick(event);
      if (value !== undefined) answer(value);
    })
    .catch(() => null);
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    await internals.emit(question.event, question.payload);
    const late = new Promise<R>((resolve) => (timer = setTimeout(() => resolve(question.fallback), question.waitMs)));
    return await Promise.race([answered, late]);
  } catch {
    return question.fallback;
  } finally {
    clearTimeout(timer);
    unlisten?.();
  }
}
