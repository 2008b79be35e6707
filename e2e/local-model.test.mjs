// The local engine in the default build, as a user sets it up: llama-server on PATH (the scripted
// fake of host/tests/data), a model file picked through the settings row's button and the GTK file
// chooser, typed in with Ctrl+L the way a user can. A file that is not a GGUF model is refused and
// leaves nothing in the engine folder; a GGUF one makes the engine ready and the next chat line
// reaches it. Shares the engine's port 18081 with the other engine tests through its lock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, stopApp } from './lib/app.mjs';
import { endEngines, engineLaunches, engineRequests, lockEnginePort, scriptEngine, textReply, typeChatLine } from './lib/engine.mjs';
import { mainAt1280, pictureMain } from './lib/pictures.mjs';
import { waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { windowsByName, xdo } from './lib/x11.mjs';

const FAKE = resolve(fileURLToPath(new URL('..', import.meta.url)), 'host/tests/data/fake-llama-server.py');
const CHOOSER = '选择模型文件(.gguf)';
const SLOW = { timeoutMs: 30000 };

let app;
let bin;
let models;
let engineDir;
let portLock;

const main = (script, args) => app.in('main', script, args);
const toastTexts = () => main(`return [...document.querySelectorAll('[data-toast-text]')].map((t) => t.firstChild.textContent)`);
/** The chooser windows open now (xdotool fails when it finds none). */
function choosers() {
  try {
    return windowsByName(app.env, CHOOSER);
  } catch {
    return [];
  }
}
const rowText = () => main(`return document.querySelector('[data-testid="local-ai-row"]')?.textContent ?? ''`);

before(async () => {
  portLock = await lockEnginePort();
  app = await launchApp({
    prepare: (home) => {
      // llama-server as a distribution or a llama.cpp build puts it: a program on PATH.
      bin = join(home.root, 'bin');
      mkdirSync(bin);
      copyFileSync(FAKE, join(bin, 'llama-server'));
      chmodSync(join(bin, 'llama-server'), 0o755);
      chmodSync(bin, 0o755); // a folder only this user writes: one others could change is passed over
      writeFileSync(join(bin, 'fake.conf'), '0');
      home.env.PATH = `${bin}:${process.env.PATH}`;
      models = join(home.root, 'models');
      mkdirSync(models);
      writeFileSync(join(models, 'notes.gguf'), '这不是模型,只是一段笔记');
      writeFileSync(join(models, 'tiny-instruct.gguf'), Buffer.concat([Buffer.from('GGUF'), Buffer.alloc(3 << 20, 7)]));
      engineDir = join(home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'local-ai');
    },
  });
  await waitHydrated(app, ['chat']);
  await mainAt1280(app);
  await app.session.click(await app.session.findElement('[data-testid="rail-settings"]'));
  await app.session.click(await app.session.findElement('nav [data-section="ai"]'));
  await waitFor(() => rowText().then((t) => t.includes('服务程序:')), { what: 'the engine row with the program found', ...SLOW });
});

after(async () => {
  const launched = bin ? engineLaunches(bin) : [];
  await stopApp(app);
  endEngines(launched);
  portLock?.stdin.end();
});

/** Presses the row's button and answers the GTK chooser with `path`, typed into its location field. */
async function pickInChooser(path) {
  await app.session.click(await app.session.findElement('[data-testid="local-ai-pick"]'));
  const [chooser] = await waitFor(() => (choosers().length > 0 ? choosers() : null), { what: 'the file chooser', ...SLOW });
  xdo(app.env, 'windowfocus', '--sync', String(chooser));
  xdo(app.env, 'key', '--window', String(chooser), 'ctrl+l');
  await new Promise((r) => setTimeout(r, 300));
  xdo(app.env, 'type', '--delay', '15', path);
  await new Promise((r) => setTimeout(r, 300));
  xdo(app.env, 'key', 'Return');
  await waitFor(() => choosers().length === 0, { what: 'the chooser closed', ...SLOW });
}

test('before a model, the row says the program was found on PATH and what is still missing', async () => {
  const text = await rowText();
  assert.match(text, /还没准备好:缺模型文件 —— 现在对话用固定的规则回复/);
  assert.ok(text.includes(`服务程序:${join(bin, 'llama-server')}`), text);
  assert.ok(text.includes(`会复制到 ${join(engineDir, 'model.gguf')}。这个版本没有设置模型下载地址。`), text);
  assert.doesNotMatch(text, /macOS|\.exe|下载模型/);
  await pictureMain(app, 'settings-local-engine-missing');
});

test('a picked file that is not a GGUF model is refused and leaves nothing in the engine folder', async () => {
  await pickInChooser(join(models, 'notes.gguf'));
  const toast = await waitFor(() => toastTexts().then((all) => all.find((t) => t.startsWith('模型没有用上')) ?? null), {
    what: 'the refusal',
    ...SLOW,
  });
  assert.equal(toast, '模型没有用上:这个文件不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它。请选一个 .gguf 格式的模型文件');
  assert.deepEqual(readdirSync(engineDir), []);
  assert.match(await rowText(), /缺模型文件/);
});

test('a picked GGUF model makes the engine ready, and the next chat line reaches it', async () => {
  await pickInChooser(join(models, 'tiny-instruct.gguf'));
  await waitFor(() => rowText().then((t) => t.includes('已就绪 · 对话由本机模型回答,不出这台电脑')), { what: 'the engine ready', ...SLOW });
  assert.deepEqual(readdirSync(engineDir), ['model.gguf']);
  assert.deepEqual(readFileSync(join(engineDir, 'model.gguf')), readFileSync(join(models, 'tiny-instruct.gguf')));
  assert.ok((await toastTexts()).includes('模型已放好,对话由本机模型回答'));
  await pictureMain(app, 'settings-local-engine-ready');

  scriptEngine(bin, textReply('你好,', '我在本机'));
  await app.session.click(await app.session.findElement('[data-testid="rail-today"]'));
  await typeChatLine(app, '你在吗');
  const reply = await waitFor(
    () =>
      main(`const all = window.__noltStores.chat.getState().sessions.flatMap((s) => s.messages);
            const last = all[all.length - 1];
            return last && last.role === 'assistant' && !last.streaming && last.text ? last.text : null;`),
    { what: 'the reply', ...SLOW },
  );
  assert.equal(reply, '你好,我在本机');
  // The header says what answers the next line: the model on this machine, and nothing online.
  const pills = await main(`return [...document.querySelectorAll('[data-testid="chat-panel"] header :is([data-testid="chat-mode"], [data-testid="chat-answer"])')].map((p) => p.textContent)`);
  assert.deepEqual(pills, ['', '本机模型']);
  await pictureMain(app, 'chat-header-local-model');
  const [turn] = engineRequests(bin, { turns: true });
  assert.deepEqual(turn.messages.at(-1), { role: 'user', content: '你在吗' });
  const [launch] = engineLaunches(bin);
  assert.equal(launch.argv[launch.argv.indexOf('-m') + 1], join(engineDir, 'model.gguf'));
  assert.ok(existsSync(join(bin, 'launched.txt')));
});
