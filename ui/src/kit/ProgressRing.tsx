// A ring with an arc that starts at the top and runs clockwise: the focus timer and goal progress.
import type { ReactNode } from 'react';

export interface ProgressRingProps {
  size: number;
  radius: number;
  stroke: number;
  /** 0 to 1; null draws the track alone. */
  ratio: number | null;
  arcColor: string;
  trackColor?: string;
  dashedTrack?: boolean;
  arcTestId?: string;
  children?: ReactNode;
}

export function ProgressRing({ size, radius, stroke, ratio, arcColor, trackColor = 'var(--color-line)', dashedTrack, arcTestId, children }: ProgressRingProps) {
  const c = size / 2;
  const length = 2 * Math.PI * radius;
  const shown = ratio === null ? null : Math.min(1, Math.max(0, ratio));
  return (
    <div className="relative shrink-0" style={{ width: size, height: size }}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle cx={c} cy={c} r={radius} fill="none" stroke={trackColor} strokeWidth={stroke} strokeDasharray={dashedTrack ? '4 4' : undefined} />
        {shown !== null && shown > 0 && (
          <circle
            data-testid={arcTestId}
            data-ratio={shown}
            cx={c}
            cy={c}
            r={radius}
            fill="none"
            stroke={arcColor}
            strokeWidth={stroke}
            strokeLinecap="round"
            strokeDasharray={`${shown * length} ${length}`}
            transform={`rotate(-90 ${c} ${c})`}
          />
        )}
      </svg>
      <div className="absolute inset-0 flex items-center justify-center">{children}</div>
    </div>
  );
}
