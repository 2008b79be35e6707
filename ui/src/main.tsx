import { createRoot } from 'react-dom/client';

import './index.css';
import { settleCutWipe } from './export/wipe';
import { usePrefs } from './prefs';
import { AppRoot, windowPartLoaded } from './shell/AppRoot';
import { lendStoresToAutomation } from './shell/automation';
import { bootPage } from './shell/boot';
import { watchCardEdge } from './styles/cardEdge';

// Only the main window shows cards and replies.
if (bootPage() === 'main') watchCardEdge();
lendStoresToAutomation({ usePrefs });
const root = createRoot(document.getElementById('root')!);
// The window's own part of the interface comes in a chunk of its own: the first render waits for it,
// and for a wipe that the app's end cut short, which is finished before any store reads.
void Promise.all([windowPartLoaded, settleCutWipe()]).then(([, goOn]) => goOn && root.render(<AppRoot />));
