// The wipe's first press arms it for two minutes; a press anywhere outside its row, the window
// losing focus or leaving the settings page disarms it again.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

export const WIPE_ARM_MS = 120_000;

export function useWipeArming(row: RefObject<HTMLElement | null>, view: string) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const disarm = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setArmed(false);
  }, []);

  const arm = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setArmed(false);
    }, WIPE_ARM_MS);
    setArmed(true);
  }, []);

  useEffect(() => {
    if (!armed) return;
    const onPress = (event: Event) => {
      if (row.current && !row.current.contains(event.target as Node)) disarm();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('blur', disarm);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('blur', disarm);
    };
  }, [armed, row, disarm]);

  useEffect(() => {
    if (view !== 'settings') disarm();
  }, [view, disarm]);

  useEffect(() => disarm, [disarm]);

  return { armed, arm, disarm };
}
