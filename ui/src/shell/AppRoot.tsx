// The single root of both windows. Each window loads only its own part of the interface: the
// main window every store, page and background job (MainWindow.tsx), the mini window its
// one-line capture (MiniWindow.tsx). The part is asked for as soon as this module runs; the page
// renders the root once it is there (`windowPartLoaded`), and a root rendered earlier shows it on
// arrival.
import { useEffect, useState, type ComponentType } from 'react';

import { isMiniWindow } from '../platform';

let WindowPart: ComponentType | null = null;

/** Settles when this window's part has loaded. */
export const windowPartLoaded: Promise<void> = (
  isMiniWindow
    ? import('./MiniWindow').then((part) => part.MiniWindowRoot)
    : import('./MainWindow').then((part) => part.MainWindowRoot)
).then((root) => {
  WindowPart = root;
});

export function AppRoot() {
  const [Part, setPart] = useState(() => WindowPart);
  useEffect(() => {
    if (!Part) void windowPartLoaded.then(() => setPart(() => WindowPart));
  }, [Part]);
  return Part ? <Part /> : null;
}
