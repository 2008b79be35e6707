import { createRoot } from 'react-dom/client';

import './index.css';
import { AppRoot } from './shell/AppRoot';
import { bootPage } from './shell/boot';

bootPage();
createRoot(document.getElementById('root')!).render(<AppRoot />);
