// The scripted local engine of the real-app assistant tests and benchmarks: the fake llama-server
// of host/tests/data put where the app looks for its engine, the app starting it itself on the
// engine's fixed port 18081. Only one test file (e2e/agent.test.mjs) uses it, and the benchmarks.
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './webdriver.mjs';

const FAKE = resolve(fileURLToPath(new URL('../..', import.meta.url)), 'host/tests/data/fake-llama-server.py');

/** The engine's folder under the app's data folder, where the fake keeps its records. */
export function engineRuntime(home) {
  return join(home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'local-ai', 'runtime');
}

/** Puts the fake server and a model file where the app looks for its engine. */
export function installFakeEngine(runtime) {
  mkdirSync(runtime, { recursive: true });
  copyFileSync(FAKE, join(runtime, 'llama-server.exe'));
  chmodSync(join(runtime, 'llama-server.exe'), 0o755);
  writeFileSync(join(runtime, 'fake.conf'), '0');
  writeFileSync(join(runtime, '..', 'model.gguf'), 'gguf');
}

function jsonLines(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

/** The requests the fake received, oldest first; `turns` true or false keeps those with or without tools. */
export function engineRequests(runtime, { turns } = {}) {
  const all = jsonLines(join(runtime, 'requests.jsonl'));
  return turns === undefined ? all : all.filter((r) => !!r.tools === turns);
}

/** When each answered request arrived and when its first chunk left, in ms since the epoch. */
export const engineTimings = (runtime) => jsonLines(join(runtime, 'timing.jsonl'));

/** How the app started the engine, one record a start. */
export const engineLaunches = (runtime) => jsonLines(join(runtime, 'launched.txt'));

/** Replaces the fake's script: each entry answers one request of its kind, in order. */
export function scriptEngine(runtime, ...entries) {
  writeFileSync(join(runtime, 'replies.jsonl'), entries.map((e) => JSON.stringify(e)).join('\n') + '\n');
}

/** A scripted reply of text pieces. */
export const textReply = (...pieces) => ({ chunks: [...pieces.map((t) => ({ text: t })), { finish: 'stop' }] });

/**
 * Takes the engine's port for as long as the returned child lives (end it with `child.stdin.end()`):
 * the host's engine unit tests take turns on the same lock file.
 */
export async function lockEnginePort() {
  const child = spawn('flock', ['-x', join(tmpdir(), 'nolt-tests-port-18081.lock'), 'sh', '-c', 'echo locked; exec cat'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((res, rej) => {
    child.stdout.once('data', res);
    child.once('exit', () => rej(new Error('flock ended before it held the lock')));
  });
  return child;
}

/** Ends the engines the app started, should one outlive the app. */
export function endEngines(launches) {
  for (const { pid } of launches) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {}
  }
}

const KEY = { control: '\uE009', backspace: '\uE003', enter: '\uE007' };
const press = (key) => [
  { type: 'keyDown', value: key },
  { type: 'keyUp', value: key },
];

/** Types a line into the chat input (emptied first: a failed turn gives its line back) and sends it by Enter. */
export async function typeChatLine(app, line) {
  const input = await app.session.findElement('[data-testid="chat-input"]');
  await app.session.click(input);
  await app.session.perform([
    { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEY.control }, ...press('a'), { type: 'keyUp', value: KEY.control }, ...press(KEY.backspace)] },
  ]);
  await app.session.sendKeys(input, line);
  let seen = '';
  await waitFor(async () => (seen = await app.in('main', `return document.querySelector('[data-testid="chat-input"]').value`)) === line, {
    what: `${line} typed`,
  }).catch((error) => {
    throw new Error(`${error.message}; the input holds ${JSON.stringify(seen)}`);
  });
  await app.session.perform([{ type: 'key', id: 'keyboard', actions: press(KEY.enter) }]);
}
