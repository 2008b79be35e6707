// One gate for the whole page that can hold every serial writer back while another part of the
// system rewrites stored data. A save queued while the gate is held waits for that hold's
// release; a save queued before the hold does not wait for it.

interface Hold {
  released: Promise<void>;
  release: () => void;
}

let gate: Hold | null = null;

export function holdWrites(): void {
  if (gate) return;
  let release!: () => void;
  const released = new Promise<void>((resolve) => {
    release = resolve;
  });
  gate = { released, release };
}

export function releaseWrites(): void {
  if (!gate) return;
  const { release } = gate;
  gate = null;
  release();
}

/** The release of the hold in force now, or null when the gate is open. */
export function currentHold(): Promise<void> | null {
  return gate ? gate.released : null;
}
