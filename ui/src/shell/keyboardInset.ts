import { useEffect, useState } from 'react';

/** How many pixels of the window the on-screen keyboard covers. */
export function keyboardInset(height: number, offsetTop: number, innerHeight: number): number {
  return Math.max(0, Math.round(innerHeight - height - offsetTop));
}

export function useKeyboardInset(): number {
  const [inset, setInset] = useState(0);
  useEffect(() => {
    const viewport = typeof window === 'undefined' ? undefined : window.visualViewport;
    if (!viewport) return;
    const measure = () => setInset(keyboardInset(viewport.height, viewport.offsetTop, window.innerHeight));
    measure();
    viewport.addEventListener('resize', measure);
    viewport.addEventListener('scroll', measure);
    return () => {
      viewport.removeEventListener('resize', measure);
      viewport.removeEventListener('scroll', measure);
    };
  }, []);
  return inset;
}
