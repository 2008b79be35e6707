/** A thin track; a negative percent means the amount is not known yet and shows a pulsing bar. */
export function ProgressBar({ percent, className = '' }: { percent: number; className?: string }) {
  const indeterminate = percent < 0;
  const width = indeterminate ? 100 / 3 : Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 0));
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : width}
      className={'h-1.5 overflow-hidden rounded-full bg-line ' + className}
    >
      <div
        data-bar
        className={'t-fast h-full rounded-full bg-accent' + (indeterminate ? ' animate-pulse' : '')}
        style={{ width: width + '%' }}
      />
    </div>
  );
}
