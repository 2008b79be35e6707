// The clock as a panel reads it: the current time, refreshed every 30 s while the panel is shown.
import { useEffect, useState } from 'react';
import { nowMs } from './clock';

export const NOW_REFRESH_MS = 30_000;

export function useNow(every: number = NOW_REFRESH_MS): number {
  const [now, setNow] = useState(nowMs);
  useEffect(() => {
    const timer = setInterval(() => setNow(nowMs()), every);
    return () => clearInterval(timer);
  }, [every]);
  return now;
}
