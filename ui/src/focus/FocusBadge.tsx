// The rail's focus badge: a running session's minutes on every page, or the break's "歇"; a click
// opens the focus page. Only this badge follows the one-second tick.
import { useEffect, useState } from 'react';
import { usePrefs } from '../prefs';
import { nowMs } from '../schedule/clock';
import { breakRemainingMs } from './focusRecords';
import { breakBadgeTitle, focusBadge } from './focusView';
import { useFocus } from './useFocus';

const BADGE_CLASS = 't-fast flex h-7 min-w-10 items-center justify-center rounded-lg px-1.5 text-[11px] font-semibold tabular-nums';

function openFocus() {
  usePrefs.getState().setView('focus');
}

function BreakBadge({ breakAt }: { breakAt: number }) {
  const [now, setNow] = useState(nowMs);
  useEffect(() => {
    const timer = setInterval(() => setNow(nowMs()), 1000);
    return () => clearInterval(timer);
  }, []);
  if (breakRemainingMs(breakAt, now) <= 0) return null;
  return (
    <button type="button" data-testid="focus-badge" data-phase="break" title={breakBadgeTitle(breakAt, now)} onClick={openFocus} className={BADGE_CLASS + ' bg-success-soft text-success-ink'}>
      歇
    </button>
  );
}

export function FocusBadge() {
  const active = useFocus((s) => s.active);
  const breakAt = useFocus((s) => s.breakAt);
  if (active) {
    const { text, title } = focusBadge(active);
    const paused = active.pausedAt !== null;
    return (
      <button
        type="button"
        data-testid="focus-badge"
        data-phase={paused ? 'paused' : 'running'}
        title={title}
        onClick={openFocus}
        className={BADGE_CLASS + (paused ? ' bg-warn-soft text-warn-ink' : ' bg-accent-soft text-accent-deep')}
      >
        {text}
      </button>
    );
  }
  if (breakAt !== null) return <BreakBadge breakAt={breakAt} />;
  return null;
}
