// The host bridge as one script a test can put into a running page of the real app: the same
// module the pages use, choosing the shell bridge over the injected internals.
import { platform } from '../../src/platform/platform';
import { HotkeyError } from '../../src/platform/hotkey';

(window as unknown as { __noltPlatformProbe: unknown }).__noltPlatformProbe = { platform, HotkeyError };
