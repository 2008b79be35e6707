// The building blocks every settings page is made of: groups of rows in a card, a row with its
// title, texts and control, a fixed value, and a row of choice buttons.
import type { ComponentType, ReactNode, Ref } from 'react';
import { Pill } from '../kit';

export function SettingsGroup({ title, note, children }: { title: string; note?: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h4 className="px-1 text-[11.5px] font-semibold uppercase tracking-[0.12em] text-sub">
        {title}
        {note && <span className="ml-2 font-normal normal-case tracking-normal text-faint">{note}</span>}
      </h4>
      <div className="divide-y divide-line rounded-xl border border-line bg-bg">{children}</div>
    </section>
  );
}

export interface SettingsRowProps {
  title: ReactNode;
  desc?: ReactNode;
  note?: ReactNode;
  warn?: ReactNode;
  right?: ReactNode;
  rootRef?: Ref<HTMLDivElement>;
  testId?: string;
}

export function SettingsRow({ title, desc, note, warn, right, rootRef, testId }: SettingsRowProps) {
  const texts = (
    <div className="min-w-0 flex-1">
      <div className="text-[13.5px] font-medium text-ink">{title}</div>
      {desc !== undefined && desc !== null && desc !== '' && <div className="mt-0.5 text-[12px] text-sub">{desc}</div>}
      {note !== undefined && note !== null && note !== '' && (
        <div data-testid="row-note" className="mt-0.5 text-[12px] text-warn-ink">
          {note}
        </div>
      )}
    </div>
  );
  if (warn !== undefined && warn !== null && warn !== '') {
    return (
      <div ref={rootRef} data-testid={testId} className="flex flex-col gap-2.5 px-4 py-3">
        {texts}
        <div data-testid="row-warn" className="rounded-lg border border-warn bg-warn-soft px-3 py-2 text-[12px] text-warn-ink">
          {warn}
        </div>
        {right !== undefined && <div className="flex flex-wrap items-center justify-end gap-2">{right}</div>}
      </div>
    );
  }
  return (
    <div ref={rootRef} data-testid={testId} className="flex items-center gap-4 px-4 py-3">
      {texts}
      {right !== undefined && <div className="flex shrink-0 items-center gap-2">{right}</div>}
    </div>
  );
}

export function StaticValue({ children }: { children: ReactNode }) {
  return <Pill>{children}</Pill>;
}

export interface ChoiceOption<V> {
  v: V;
  label: string;
  icon?: ComponentType<{ size?: number }>;
}

export function SegmentedChoice<V extends string | number>({
  value,
  onPick,
  options,
}: {
  value: V;
  onPick: (v: V) => void;
  options: readonly ChoiceOption<V>[];
}) {
  return (
    <div role="radiogroup" className="inline-flex rounded-lg border border-line-control bg-raised p-0.5">
      {options.map(({ v, label, icon: Icon }) => (
        <button
          key={String(v)}
          type="button"
          role="radio"
          aria-checked={v === value}
          onClick={() => onPick(v)}
          className={
            't-press inline-flex h-7 items-center gap-1 rounded-md px-2.5 text-[12.5px] ' +
            (v === value ? 'bg-bg font-medium text-ink shadow-card' : 'text-sub hover:text-ink')
          }
        >
          {Icon && <Icon size={13} />}
          {label}
        </button>
      ))}
    </div>
  );
}
