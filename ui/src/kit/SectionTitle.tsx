import type { ReactNode } from 'react';

export function SectionTitle({ children, extra }: { children: ReactNode; extra?: ReactNode }) {
  return (
    <div className="flex items-center justify-between">
      <h3 className="text-[13px] font-semibold tracking-wide text-sub">{children}</h3>
      {extra !== undefined && <div>{extra}</div>}
    </div>
  );
}
