// The mini window's part of the interface: the one-line capture and only what it needs. The
// shared reads run as in the main window; the page also follows a wipe made in the main window.
import { listenForWipe } from '../export/wipe';
import { MiniBar } from '../schedule/MiniBar';
import { useWindowStart, type WindowStart } from './windowStart';

const miniWindowStart = (): WindowStart => ({ wire: () => [listenForWipe()] });

export function MiniWindowRoot() {
  useWindowStart(miniWindowStart);
  return <MiniBar />;
}
