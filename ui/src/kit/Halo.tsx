export type HaloState = 'idle' | 'listening' | 'thinking' | 'pulse';

/** The animated orb that stands for the assistant. */
export function Halo({ size = 36, state = 'idle', className = '' }: { size?: number; state?: HaloState; className?: string }) {
  return (
    <span
      aria-hidden="true"
      className={('halo ' + className).trim()}
      data-state={state}
      style={{ width: size, height: size }}
    >
      <span className="halo-glow" />
      <span className="halo-core" />
      <span className="halo-ring" />
    </span>
  );
}
