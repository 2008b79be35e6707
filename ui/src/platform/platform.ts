// `platform`, chosen once when the script loads: the shell bridge inside the desktop shell,
// the browser mock anywhere else.
import { browserMockBridge } from './browserMockBridge';
import { isShell } from './env';
import { getInternals } from './internals';
import { createShellBridge } from './shellBridge';
import type { Capabilities, Platform } from './types';

export const platform: Platform = isShell ? createShellBridge(getInternals()!) : browserMockBridge;

export const capabilities: Capabilities = platform.capabilities;
