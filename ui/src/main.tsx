import { createRoot } from 'react-dom/client';

import './index.css';
import { AppRoot } from './shell/AppRoot';
import { markWindowKind } from './shell/windowKind';

markWindowKind();
createRoot(document.getElementById('root')!).render(<AppRoot />);
