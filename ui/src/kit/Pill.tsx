import type { ReactNode } from 'react';

export type PillTone = 'gray' | 'accent' | 'warn' | 'success';

const TONES: Record<PillTone, string> = {
  gray: 'bg-raised text-sub',
  accent: 'bg-accent-soft text-accent-deep',
  warn: 'bg-warn-soft text-warn-ink',
  success: 'bg-success-soft text-success-ink',
};

export function Pill({ children, tone = 'gray' }: { children: ReactNode; tone?: PillTone }) {
  return (
    <span
      data-tone={tone}
      className={'inline-flex h-[22px] items-center rounded-full px-2 text-[12px] font-medium ' + TONES[tone]}
    >
      {children}
    </span>
  );
}
