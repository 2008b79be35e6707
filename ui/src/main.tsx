import { createRoot } from 'react-dom/client';

import './index.css';
import { usePrefs } from './prefs';
import { AppRoot } from './shell/AppRoot';
import { lendStoresToAutomation } from './shell/automation';
import { bootPage } from './shell/boot';

bootPage();
lendStoresToAutomation({ usePrefs });
createRoot(document.getElementById('root')!).render(<AppRoot />);
