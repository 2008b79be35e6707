// The mini window's part of the interface: the one-line capture and only what it needs. The
// shared reads run as in the main window; the page also follows a wipe made in the main window
// and settles its writes when the main window is about to restart into a new version.
import { listenForWipe } from '../export/wipe';
import { MiniBar } from '../schedule/MiniBar';
import { answerSettleRequests } from './settleWindows';
import { useWindowStart, type WindowStart } from './windowStart';

const miniWindowStart = (): WindowStart => ({ wire: () => [listenForWipe(), answerSettleRequests()] });

export function MiniWindowRoot() {
  useWindowStart(miniWindowStart);
  return <MiniBar />;
}
