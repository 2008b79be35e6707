export interface ToggleProps {
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  'aria-label'?: string;
}

export function Toggle({ on, onChange, disabled = false, ...rest }: ToggleProps) {
  return (
    <button
      type="button"
      aria-pressed={on}
      aria-label={rest['aria-label']}
      disabled={disabled}
      onClick={() => onChange(!on)}
      className={
        't-press relative h-[22px] w-10 shrink-0 rounded-full ' +
        (on ? 'bg-accent' : 'bg-line-strong') +
        (disabled ? ' cursor-not-allowed opacity-50' : '')
      }
    >
      <span
        aria-hidden="true"
        data-knob
        className="t-press absolute top-[3px] h-4 w-4 rounded-full bg-white"
        style={{ left: on ? 21 : 3 }}
      />
    </button>
  );
}
