// The X11 view of the app's windows, for tests that check what the user sees: whether a window
// is mapped, where it is, and which one has the keyboard focus.
import { execFileSync } from 'node:child_process';

export function xdo(env, ...args) {
  return execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
}

/** The X window ids with exactly this title (GTK's hidden leader window may share the app's). */
export function windowsByName(env, title) {
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return xdo(env, 'search', '--name', `^${escaped}$`).split('\n').filter(Boolean).map(Number);
}

/** The X window id of the one top-level window with exactly this title. */
export function windowByName(env, title) {
  const ids = windowsByName(env, title);
  if (ids.length !== 1) throw new Error(`${ids.length} windows named ${title}`);
  return ids[0];
}

/** Whether the window is mapped and viewable, and its absolute position. */
export function xwin(id) {
  const info = execFileSync('xwininfo', ['-id', String(id)], { encoding: 'utf8' });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { viewable: /Map State:\s+IsViewable/.test(info), x: num('Absolute upper-left X'), y: num('Absolute upper-left Y') };
}

/** The top-level window that holds the keyboard focus (the focus may sit on a child window). */
export function focusedTopLevel(env) {
  let id = Number(xdo(env, 'getwindowfocus', '-f'));
  // None or PointerRoot: no window has the focus.
  if (!(id > 1)) return 0;
  for (let depth = 0; depth < 32; depth++) {
    const tree = execFileSync('xwininfo', ['-tree', '-id', String(id)], { encoding: 'utf8' });
    const parent = /Parent window id: (0x[0-9a-f]+)/.exec(tree);
    const root = /Root window id: (0x[0-9a-f]+)/.exec(tree);
    if (!parent || !root || parent[1] === root[1]) return id;
    id = Number(parent[1]);
  }
  return 0;
}
