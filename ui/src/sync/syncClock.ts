// The time the sync status is read at. The status words depend on it ("刚刚" turns into minutes,
// a failure becomes an error after two minutes) while the status record itself may not change
// for minutes, so whatever shows them re-reads the clock every second.
import { useEffect, useState } from 'react';

export const SYNC_CLOCK_TICK_MS = 1000;

export function useSyncClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), SYNC_CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}
