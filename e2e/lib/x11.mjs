// The X11 view of the app's windows, for tests that check what the user sees: whether a window
// is mapped, where it is, and which one has the keyboard focus.
import { execFileSync, spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';
import { appBinary } from './app.mjs';

export function xdo(env, ...args) {
  return execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
}

// Keycodes without symbols on a display, taken when this process first types there: the characters
// the keyboard map lacks are put on them.
const spareKeycodes = new Map();
const keysymName = (ch) => `U${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;

/**
 * Types `text` with real key presses to the window that has the focus, `delayMs` between keys.
 * A character the keyboard map lacks (CJK) is put on a spare keycode first and stays there: left to
 * itself, xdotool maps each such character on one scratch keycode just before its key press and
 * maps the next one there right after, and a client that reads the key later (an app slowed down
 * by load) takes the wrong character or none.
 */
export function typeText(env, text, delayMs = 20) {
  const missing = [...new Set(text)].filter((ch) => ch.codePointAt(0) > 0x7e);
  if (missing.length > 0) {
    const table = execFileSync('xmodmap', ['-pke'], { env, encoding: 'utf8' });
    const rows = [...table.matchAll(/^keycode\s+(\d+) =(.*)$/gm)].map(([, code, syms]) => [Number(code), syms.trim().split(/\s+/).filter(Boolean)]);
    const display = env.DISPLAY ?? process.env.DISPLAY;
    if (!spareKeycodes.has(display)) spareKeycodes.set(display, rows.filter(([, syms]) => syms.length === 0).map(([code]) => code));
    const spare = spareKeycodes.get(display);
    const holding = new Map(rows.filter(([code]) => spare.includes(code)).map(([code, syms]) => [code, syms[0]]));
    const wanted = new Set(missing.map(keysymName));
    const bound = new Set(rows.flatMap(([, syms]) => syms));
    const free = spare.filter((code) => !wanted.has(holding.get(code)));
    const toBind = [...wanted].filter((name) => !bound.has(name));
    if (toBind.length > free.length) throw new Error(`${toBind.length} characters to put on ${free.length} spare keycodes: type a shorter text`);
    const expressions = toBind.flatMap((name, i) => ['-e', `keycode ${free[i]} = ${name} ${name}`]);
    if (expressions.length > 0) execFileSync('xmodmap', expressions, { env });
  }
  xdo(env, 'type', '--delay', String(delayMs), text);
}

/**
 * Another program holding a global shortcut ("ctrl+alt+k") on the display of `env`, through the
 * x11_grab_key tool built beside the app; resolves once the grab is held. `release()` ends it.
 */
export function holdKeys(env, combination) {
  const tool = spawn(join(dirname(resolve(appBinary)), 'x11_grab_key'), [combination], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const release = () => {
    tool.removeAllListeners('exit');
    tool.kill('SIGTERM');
  };
  return new Promise((held, failed) => {
    tool.stdout.on('data', (chunk) => String(chunk).includes('held') && held({ release }));
    tool.on('exit', (code) => failed(new Error(`x11_grab_key ${combination} ended (${code})`)));
  });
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

const tools = new URL('../../build/host/shell/', import.meta.url).pathname;

/** The rectangles [x, y, width, height] of a window's bounding (or input) X shape; [] when it is not shaped. */
export function shapeRects(env, id, kind = 'bounding') {
  const out = execFileSync(tools + 'x11_shape_rects', [String(id), ...(kind === 'input' ? ['input'] : [])], {
    env,
    encoding: 'utf8',
  });
  return out.split('\n').filter(Boolean).map((line) => line.split(' ').map(Number));
}

/** What the screen shows: its pixels as [r, g, b] by position, and as a PNG to look at. */
export function snapshot(env) {
  const ppm = execFileSync(tools + 'x11_snapshot', [], { env, maxBuffer: 64 << 20 });
  const [, w, h] = /^P6\n(\d+) (\d+)\n255\n/.exec(ppm.subarray(0, 32).toString('latin1'));
  const width = Number(w);
  const height = Number(h);
  const data = ppm.subarray(ppm.length - width * height * 3);
  return {
    width,
    height,
    pixel: (x, y) => [...data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)],
    png: () => encodePng(width, height, data),
  };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function encodePng(width, height, rgb) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(typed));
    return Buffer.concat([head, typed, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
