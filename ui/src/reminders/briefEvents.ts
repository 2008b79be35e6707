// The briefs the reminders show, told to whoever keeps a record of them (the chat puts a brief card
// into its active session). The reminders know nothing of who listens.

export type BriefKind = 'morning' | 'review';
export type BriefListener = (kind: BriefKind, time: string) => void;

const listeners = new Set<BriefListener>();

/** Listens to every brief shown from now on; gives the function that stops listening. */
export function onBriefShown(listener: BriefListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Tells every listener that the brief of this kind was shown for the time it is set to. */
export function briefShown(kind: BriefKind, time: string): void {
  for (const listener of [...listeners]) listener(kind, time);
}
