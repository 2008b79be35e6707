// The assistant in the real app, test build (the agent on): the local engine is the scripted fake
// llama-server of host/tests/data, put where the app looks for its engine and started by the app
// itself on the fixed port 18081. This file alone owns that port. Each test writes the fake's
// replies, types a line into the chat column and reads the outcome back from nolt.db with sqlite3
// and from the requests the fake recorded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, startApp, stopApp, variantBinary } from './lib/app.mjs';
import {
  endEngines,
  engineLaunches,
  engineRequests,
  engineRuntime,
  installFakeEngine,
  lockEnginePort,
  scriptEngine,
  textReply as text,
  typeChatLine,
} from './lib/engine.mjs';
import { dayAt } from './lib/time.mjs';
import { kvListIn, seedKv } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

const TOOLS = ['item', 'slot', 'reminder', 'memory', 'goal', 'ask', 'focus'];
const SLOW = { timeoutMs: 30000 };

let app;
let db;
let runtime;
let portLock;

const main = (script, args) => app.in('main', script, args);
const kvList = (key) => kvListIn(db, key);
const messages = () => kvList('sessions').filter((s) => !s.deletedAt).flatMap((s) => s.messages);

const requests = (filter) => engineRequests(runtime, filter);
const script = (...entries) => scriptEngine(runtime, ...entries);
const typeLine = (line) => typeChatLine(app, line);

/** The stored reply that follows the user's line, once the turn is over and saved. */
function storedReply(line) {
  return waitFor(
    () => {
      const all = messages();
      const user = all.findLastIndex((m) => m.role === 'user' && m.text === line);
      if (user < 0) return null;
      const after = all.slice(user + 1);
      const reply = after.find((m) => m.role === 'assistant' && !m.tool && !m.draft && m.text);
      return reply && !reply.streaming ? { reply, after } : null;
    },
    { what: `the stored reply to ${line}`, ...SLOW },
  );
}

const sending = () => main('return window.__noltStores.chat.getState().sending');

async function clickStop() {
  const stop = await app.session.findElement('button[title="停止"]');
  await app.session.click(stop);
}

before(async () => {
  portLock = await lockEnginePort();
  app = await launchApp({
    binary: variantBinary,
    prepare: (home) => {
      db = seedKv(home, { events: [], todos: [], memories: [] });
      runtime = engineRuntime(home);
    },
  });
  await waitFor(() => main(`return !!document.querySelector('[data-testid="chat-input"]') && !!window.__noltStores?.chat.getState().hydrated`), {
    what: 'the chat column',
    timeoutMs: START_TIMEOUT_MS,
  });
});

after(async () => {
  // The engine is the app's child; a fake still running would keep the port from the next run.
  const launched = runtime ? engineLaunches(runtime) : [];
  await stopApp(app);
  endEngines(launched);
  portLock?.stdin.end();
});

test('without an engine the line is answered by the local reply, with a toast that says so', async () => {
  await typeLine('你好呀');
  const toast = await waitFor(
    () => main(`return [...document.querySelectorAll('[data-toast-text]')].map((t) => t.textContent).find((t) => t.includes('本机模型')) ?? null`),
    { what: 'the no-engine toast', ...SLOW },
  );
  assert.equal(toast, '本机模型还没准备好,这条用本地模式回复');
  const { reply } = await storedReply('你好呀');
  assert.ok(reply.text.length > 0);
  assert.doesNotMatch(reply.text, /连不上网/);
  assert.deepEqual(engineLaunches(runtime), []);
});

test('with the engine installed, a line reaches it and the reply streams in as sent', async () => {
  installFakeEngine(runtime);
  script(text('晚安', ',明天', '见 —— 好好休息'));

  await typeLine('我先睡了');
  const { reply } = await storedReply('我先睡了');
  assert.equal(reply.text, '晚安,明天见 —— 好好休息');
  const [request] = requests({ turns: true });
  assert.equal(request.model, 'local');
  assert.equal(request.stream, true);
  assert.equal(request.messages[0].role, 'system');
  assert.deepEqual(request.messages.at(-1), { role: 'user', content: '我先睡了' });
  assert.deepEqual(request.tools.map((t) => t.function.name), TOOLS);
  // The engine was started with the context size the page plans its history for.
  const { argv } = engineLaunches(runtime)[0];
  assert.equal(argv[argv.indexOf('-c') + 1], '16384');
  assert.ok(await main(`return [...document.querySelectorAll('[data-testid="chat-panel"] header span')].some((s) => s.textContent === '本机模型')`));
});

test('a tool call sent in fragments creates the event, leaves a done card, and its result goes back to the model', async () => {
  const startAt = dayAt(1, 15);
  const args = JSON.stringify({ action: 'create', kind: 'event', title: '开会', startAt });
  const cut = [0, 9, 30, 47, args.length];
  script(
    {
      chunks: [
        ...cut.slice(1).map((end, i) => ({ tool: { index: 0, ...(i === 0 ? { id: 'call_1', name: 'item' } : {}), arguments: args.slice(cut[i], end) } })),
        { finish: 'tool_calls' },
      ],
    },
    text('记好了,明天下午 3 点开会。'),
  );
  const before = requests({ turns: true }).length;
  await typeLine('明天下午3点开会');
  const { after } = await storedReply('明天下午3点开会');
  const event = kvList('events').find((e) => e.title === '开会');
  assert.ok(event, JSON.stringify({ events: kvList('events'), after }));
  assert.equal(Date.parse(event.startAt), Date.parse(startAt));
  assert.equal(event.source?.kind, 'chat');
  const card = after.find((m) => m.tool);
  assert.equal(card.tool.status, 'done');
  assert.equal(card.tool.display.undo.id, event.id);
  await waitFor(() => main(`return !!document.querySelector('[data-testid="chat-messages"] [data-testid^="tool"]')`), { what: 'the card shown' });
  const followUp = requests({ turns: true })[before + 1];
  const result = followUp.messages.find((m) => m.role === 'tool');
  assert.equal(result.tool_call_id, 'call_1');
  assert.match(result.content, /开会/);

  // A picture to look at: build/screenshots/agent-real.png.
  const out = resolve(import.meta.dirname, '..', 'build', 'screenshots');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'agent-real.png'), Buffer.from(await app.session.screenshot(), 'base64'));
});

// The undo of a card as the page shows it: "撤销" or "已撤销".
const cardUndo = (title) =>
  main(
    `const card = [...document.querySelectorAll('[data-testid^="tool-card"]')].find((c) => c.textContent.includes(arguments[0]));
     return card?.querySelector('[data-testid="tool-undo"]')?.textContent ?? null;`,
    [title],
  );
const storedCard = (title) => messages().find((m) => m.tool?.display?.title === title);

test('Ctrl+Z, with no click before, undoes the event of the newest card once, and the card says so', async () => {
  assert.equal(await cardUndo('开会'), '撤销');
  await main(`document.activeElement?.blur();`);
  await app.session.perform([
    { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'z' }, { type: 'keyUp', value: 'z' }, { type: 'keyUp', value: '\uE009' }] },
  ]);
  await waitFor(() => !kvList('events').some((e) => e.title === '开会'), { what: 'the event gone from nolt.db', ...SLOW });
  await waitFor(async () => (await cardUndo('开会')) === '已撤销', { what: 'the card reading 已撤销' });
  await waitFor(() => storedCard('开会')?.tool.undone === true, { what: 'undone stored on the card', ...SLOW });
});

test("a second event's card 撤销 takes that event out, and only that one", async () => {
  const args = JSON.stringify({ action: 'create', kind: 'event', title: '看牙', startAt: dayAt(2, 10) });
  script({ chunks: [{ tool: { index: 0, id: 'call_2', name: 'item', arguments: args } }, { finish: 'tool_calls' }] }, text('好,后天上午 10 点看牙。'));
  await typeLine('后天上午10点看牙');
  await storedReply('后天上午10点看牙');
  await waitFor(() => kvList('events').some((e) => e.title === '看牙'), { what: 'the second event', ...SLOW });
  await waitFor(async () => (await cardUndo('看牙')) === '撤销', { what: 'the second card' });
  const button = await main(
    `return [...document.querySelectorAll('[data-testid^="tool-card"]')].find((c) => c.textContent.includes('看牙')).querySelector('[data-testid="tool-undo"]');`,
  );
  await app.session.click(Object.values(button)[0]);
  await waitFor(() => !kvList('events').some((e) => e.title === '看牙'), { what: 'the second event gone', ...SLOW });
  await waitFor(() => storedCard('看牙')?.tool.undone === true, { what: 'undone stored on the second card', ...SLOW });
  assert.equal(await cardUndo('开会'), '已撤销');
});

test('an engine failure with a reason shows the failure text with its code', async () => {
  script({ status: 500, body: JSON.stringify({ code: 'X', reason: 'y', message: 'z' }) });
  await typeLine('今天天气怎么样');
  const { reply } = await storedReply('今天天气怎么样');
  assert.equal(reply.text, 'Nolt 这会儿走神了,稍后再试。(X/y: z)');
  // The line that got no answer comes back into the input.
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="chat-input"]').value`)) === '今天天气怎么样', { what: 'the line back in the input' });
});

test('stop ends a stalled turn at once, and the next line is taken', async () => {
  script({ chunks: [], stall: true }, text('在的'));
  await typeLine('你在吗');
  await waitFor(() => requests({ turns: true }).at(-1)?.messages.at(-1)?.content === '你在吗', { what: 'the stalled request', ...SLOW });
  await waitFor(sending, { what: 'the turn running' });
  await clickStop();
  // The turn ends at the click: the engine never answers, and only its minute of silence would end
  // the turn otherwise. The ceiling stays well under that minute.
  await waitFor(async () => !(await sending()), { what: 'the turn over', timeoutMs: 30000 });
  const { reply } = await storedReply('你在吗');
  assert.equal(reply.text, '停下了 —— 这一轮什么都没有改动。');

  await typeLine('还在吗');
  const next = await storedReply('还在吗');
  assert.equal(next.reply.text, '在的');
});

test('stop while a memory card waits marks the card interrupted and remembers nothing', async () => {
  script({
    chunks: [{ tool: { index: 0, id: 'call_m', name: 'memory', arguments: JSON.stringify({ action: 'add', content: '对花生过敏' }) } }, { finish: 'tool_calls' }],
  });
  await typeLine('记住我对花生过敏');
  const card = await waitFor(
    () => {
      const all = messages();
      const user = all.findLastIndex((m) => m.role === 'user' && m.text === '记住我对花生过敏');
      return user >= 0 ? all.slice(user + 1).find((m) => m.draft) : null;
    },
    { what: 'the confirmation card stored', ...SLOW },
  ).catch(() => null);
  // The card may be saved only once the turn ends; the page shows it first.
  await waitFor(() => main(`return !!document.querySelector('[data-testid="draft-card"]')`), { what: 'the confirmation card', ...SLOW });
  assert.ok(!card || card.draftState === 'pending');
  await clickStop();
  // Left alone the turn would wait for the card's answer for good.
  await waitFor(async () => !(await sending()), { what: 'the turn over' });
  const settled = await waitFor(
    () => {
      const all = messages();
      const user = all.findLastIndex((m) => m.role === 'user' && m.text === '记住我对花生过敏');
      const draft = all.slice(user + 1).find((m) => m.draft);
      return draft && draft.draftState !== 'pending' ? draft : null;
    },
    { what: 'the card settled', ...SLOW },
  );
  assert.equal(settled.draftState, 'interrupted');
  assert.deepEqual(kvList('memories'), []);
});

const inputValue = () => main(`return document.querySelector('[data-testid="chat-input"]').value`);
const localPill = () => main(`return [...document.querySelectorAll('[data-testid="chat-panel"] header span')].some((s) => s.textContent === '本机模型')`);

/** The stored reply of a turn that ended, once the turn is over and its line is back in the input. */
async function brokenReply(line) {
  await waitFor(async () => !(await sending()), { what: 'the turn over', ...SLOW });
  const { reply } = await storedReply(line);
  await waitFor(async () => (await inputValue()) === line, { what: 'the line back in the input' });
  const shown = await main(`return [...document.querySelectorAll('[data-testid="reply-broken-off"]')].map((e) => e.textContent).at(-1) ?? null`);
  return { reply, shown };
}

test('a reply that breaks off on an error keeps its words, says why under them and gives the line back', async () => {
  script({ chunks: [{ text: '我想' }, { raw: 'data: {"error":{"message":"model crashed"}}' }] });
  await typeLine('说点什么吧');
  const { reply, shown } = await brokenReply('说点什么吧');
  assert.equal(reply.text, '我想');
  assert.equal(reply.brokenOff, 'Nolt 这会儿走神了,稍后再试。(model crashed)');
  assert.equal(shown, reply.brokenOff);
});

test('an engine silent past the limit ends the turn, keeps what came and gives the line back', async () => {
  // The limit is a minute; the test sets its own so it need not wait one.
  await main(`window.__noltStores.localEngine.setStallLimitMs(1500);`);
  try {
    script({ chunks: [{ text: '我想想' }], stall: true });
    await typeLine('你觉得呢');
    const { reply, shown } = await brokenReply('你觉得呢');
    assert.equal(reply.text, '我想想');
    assert.equal(reply.brokenOff, '等了一分钟,那边一直没开口。这一轮什么都没有改动 —— 再说一次试试。');
    assert.equal(shown, reply.brokenOff);
  } finally {
    await main(`window.__noltStores.localEngine.setStallLimitMs(null);`);
  }
});

test('an engine that dies mid-reply: the reply says it broke off, the header stops claiming the engine, and the next line starts it again', async () => {
  script({ chunks: [{ text: '我正在帮你查' }], stall: true });
  await typeLine('帮我查查');
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="chat-messages"]').textContent`)).includes('我正在帮你查'), {
    what: 'the first words on screen',
    ...SLOW,
  });
  const launched = engineLaunches(runtime);
  process.kill(launched.at(-1).pid, 'SIGKILL');
  const { reply, shown } = await brokenReply('帮我查查');
  assert.equal(reply.text, '我正在帮你查');
  assert.match(reply.brokenOff, /^Nolt 这会儿走神了,稍后再试。\(GATEWAY_UNAVAILABLE: .+\)$/);
  assert.equal(shown, reply.brokenOff);
  assert.equal(await localPill(), false);

  // A new engine reads its script from the start.
  script(text('又在了'));
  await typeLine('你还在吗');
  const next = await storedReply('你还在吗');
  assert.equal(next.reply.text, '又在了');
  assert.equal(engineLaunches(runtime).length, launched.length + 1);
  assert.equal(await localPill(), true);
});

/** Whether a process has ended (a child the app has not reaped yet still shows, as a zombie). */
function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

test('an engine that went away between two lines is started again for the next one, which it answers with no word of the failure', async () => {
  script(text('先答一句'));
  await typeLine('先说一句');
  await storedReply('先说一句');
  const launched = engineLaunches(runtime);
  const { pid } = launched.at(-1);
  process.kill(pid, 'SIGKILL');
  await waitFor(() => ended(pid), { what: 'the engine gone' });

  // A new engine reads its script from the start.
  script(text('我又在了'));
  await typeLine('你还在吗?');
  const { reply } = await storedReply('你还在吗?');
  assert.equal(reply.text, '我又在了');
  assert.equal(reply.brokenOff, undefined);
  assert.equal(engineLaunches(runtime).length, launched.length + 1);
  assert.deepEqual(requests({ turns: true }).at(-1).messages.at(-1), { role: 'user', content: '你还在吗?' });
  assert.equal(await inputValue(), '');
  // Nothing of the failure under the line, nor in a toast.
  const shown = await main(
    `const list = document.querySelector('[data-testid="chat-messages"]').textContent;
     return list.slice(list.lastIndexOf('你还在吗?')) + [...document.querySelectorAll('[data-toast-text]')].map((t) => t.textContent).join('')`,
  );
  assert.doesNotMatch(shown, /GATEWAY|走神/);
  assert.equal(await localPill(), true);
});

test('a private turn asks for no facts; after one that is not private a fact arrives with its receipt', async () => {
  const completions = () => requests({ turns: false }).length;
  script(text('好的,这句只留在本机。'));
  const beforePrivate = completions();
  await main(`void window.__noltStores.chat.getState().send('我每天早上7点起床,晚上11点睡觉', { private: true }); return true;`);
  await storedReply('我每天早上7点起床,晚上11点睡觉');
  // Extraction would start right after the turn; give it time to show up.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(completions(), beforePrivate);

  script(text('知道了,早睡早起。'), { kind: 'complete', chunks: [{ text: '1. 7点起床\n无' }, { finish: 'stop' }] });
  await typeLine('我每天早上7点起床,一般晚上11点前睡');
  const fact = await waitFor(() => kvList('memories').find((m) => m.source?.kind === 'observed'), { what: 'the observed fact', ...SLOW });
  assert.equal(fact.text, '7点起床');
  const receipt = await waitFor(() => messages().find((m) => m.text === '顺手记下了 1 条 —— 卡上有撤销'), { what: 'the receipt', ...SLOW });
  assert.ok(receipt);
  const extraction = requests({ turns: false }).at(-1);
  assert.match(extraction.messages.at(-1).content, /用户:我每天早上7点起床,一般晚上11点前睡/);
});

test('a line and the card it brings are in nolt.db while the turn still waits', async () => {
  script({
    chunks: [{ tool: { index: 0, id: 'call_w', name: 'memory', arguments: JSON.stringify({ action: 'add', content: '每天吃维生素' }) } }, { finish: 'tool_calls' }],
  });
  await typeLine('记住我每天吃维生素');
  const card = await waitFor(
    () => {
      const all = messages();
      const user = all.findLastIndex((m) => m.role === 'user' && m.text === '记住我每天吃维生素');
      return user >= 0 ? all.slice(user + 1).find((m) => m.draft) : null;
    },
    { what: 'the line and its card in nolt.db', ...SLOW },
  );
  assert.equal(card.draftState, 'pending');
  assert.ok(card.confirmId);
  assert.equal(await sending(), true);
});

test('after a restart both undone cards still read 已撤销, and the card that was waiting reads interrupted', async () => {
  const home = app.home;
  await app.stop();
  app = await startApp(home, { binary: variantBinary });
  await waitFor(() => main(`return !!window.__noltStores?.chat.getState().hydrated`), { what: 'the chat read again', ...SLOW });
  // The chat draws only what is on screen: the two cards are near the top of the conversation,
  // the waiting card at its end.
  const scrollChat = (where) =>
    main(`const box = document.querySelector('[data-testid="chat-messages"]'); box.scrollTop = arguments[0] === 'top' ? 0 : box.scrollHeight; return true;`, [where]);
  for (const title of ['开会', '看牙']) {
    await waitFor(async () => (await scrollChat('top')) && (await cardUndo(title)) === '已撤销', { what: `${title} card reading 已撤销 after the restart`, ...SLOW });
  }
  await waitFor(
    async () => {
      await scrollChat('end');
      const lines = await main(`return [...document.querySelectorAll('[data-testid="user-message"]')].map((m) => m.textContent)`);
      return lines.some((t) => t.includes('记住我每天吃维生素')) ? lines : null;
    },
    { what: 'the last line shown at the end of the chat', ...SLOW },
  );
  const waiting = await main(
    `const all = window.__noltStores.chat.getState().sessions.flatMap((s) => s.messages);
     return all.find((m) => m.draft?.title === '每天吃维生素' || m.draft?.content === '每天吃维生素' || (m.confirmId && m.sourceText === '记住我每天吃维生素'))?.draftState ?? null;`,
  );
  assert.equal(waiting, 'interrupted');
  await waitFor(() => main(`return document.body.textContent.includes('没有执行 · 这轮中断了')`), { what: 'the card reading interrupted' });
  assert.deepEqual(kvList('memories').filter((m) => m.text.includes('维生素')), []);
});
