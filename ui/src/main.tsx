import { createRoot } from 'react-dom/client';

import './index.css';
import { settleCutWipe } from './export/wipe';
import { usePrefs } from './prefs';
import { AppRoot, windowPartLoaded } from './shell/AppRoot';
import { lendStoresToAutomation } from './shell/automation';
import { bootPage } from './shell/boot';
import { markStart } from './shell/pageMarks';
import { openRepo } from './storage/openRepo';
import { watchCardEdge } from './styles/cardEdge';

const kind = bootPage();
// Only the main window shows cards and replies.
if (kind === 'main') {
  markStart('script');
  // The database opens (and its schema is made) while the window's part of the interface is still
  // loading, so the schedule's first read does not wait for both one after the other.
  void openRepo().then(
    () => markStart('database open'),
    () => undefined,
  );
  watchCardEdge();
}
lendStoresToAutomation({ usePrefs });
const root = createRoot(document.getElementById('root')!);
// The window's own part of the interface comes in a chunk of its own: the first render waits for it,
// and for a wipe that the app's end cut short, which is finished before any store reads.
void Promise.all([windowPartLoaded, settleCutWipe()]).then(([, goOn]) => {
  if (!goOn) return;
  if (kind === 'main') markStart('window part loaded');
  root.render(<AppRoot />);
});
