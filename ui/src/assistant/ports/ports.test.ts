import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const sinks = vi.hoisted(() => ({ reportError: vi.fn(), logToolFailure: vi.fn() }));
vi.mock('../../usage/telemetry', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../usage/telemetry')>()),
  reportError: sinks.reportError,
}));
vi.mock('../../storage/toolFailures', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../storage/toolFailures')>()),
  logToolFailure: sinks.logToolFailure,
}));

import { setClock } from '../../schedule/clock';
import { usePrefs } from '../../prefs';
import { resetToastsForTests, useToasts } from '../../undo/toasts';
import {
  agentTelemetry,
  createPorts,
  currentTurnSource,
  resolveAsk,
  resolveDraft,
  ruleParse,
  setAskCardRenderer,
  setCurrentTurn,
  setDraftCardRenderer,
} from './ports';
import { personaCard } from './persona';

const NOW = Date.parse('2026-03-06T09:00:00+08:00');

beforeEach(() => {
  setClock(NOW);
  resetToastsForTests();
  sinks.reportError.mockClear();
  sinks.logToolFailure.mockClear();
});
afterEach(() => {
  setClock(null);
  setCurrentTurn(null);
});

describe('confirmation and choice cards', () => {
  it('declines at once without a card renderer', async () => {
    const ports = createPorts();
    expect(await ports.confirm.request({ kind: 'memory', title: '对花生过敏' })).toEqual({ accepted: false, reason: 'no-ui' });
    expect(await ports.ask.request('哪个?', [{ label: '甲' }, { label: '乙' }], false)).toEqual({ answered: false });
  });

  it('waits for the card, settles each id once, and numbers both kinds from one counter', async () => {
    const shown: string[] = [];
    const offDraft = setDraftCardRenderer((id) => shown.push(id));
    const offAsk = setAskCardRenderer((id, request) => shown.push(`${id}:${request.question}:${request.multi}`));
    const ports = createPorts();
    const first = ports.confirm.request({ kind: 'memory', title: 'a' });
    const second = ports.confirm.request({ kind: 'memory', title: 'b' });
    const choice = ports.ask.request('哪个', [{ label: '甲' }, { label: '乙' }], true);
    const [a, b, c] = shown;
    const n = Number(a.slice(2));
    expect([a, b, c]).toEqual([`cf${n}`, `cf${n + 1}`, `ask${n + 2}:哪个:true`]);
    expect(resolveDraft(b, { accepted: false })).toBe(true);
    expect(resolveDraft(b, { accepted: true, final: { kind: 'memory', title: 'b' } })).toBe(false);
    expect(await second).toEqual({ accepted: false });
    expect(resolveDraft(a, { accepted: true, final: { kind: 'memory', title: 'A' } })).toBe(true);
    expect(await first).toEqual({ accepted: true, final: { kind: 'memory', title: 'A' } });
    expect(resolveAsk(`ask${n + 2}`, { answered: true, picked: ['乙'] })).toBe(true);
    expect(await choice).toEqual({ answered: true, picked: ['乙'] });
    expect(resolveAsk('ask999', { answered: false })).toBe(false);
    offDraft();
    offAsk();
    expect(await ports.confirm.request({ kind: 'memory', title: 'c' })).toEqual({ accepted: false, reason: 'no-ui' });
  });
});

describe('the running turn', () => {
  it('stamps the chat source only while a turn is set', () => {
    expect(currentTurnSource()).toBeUndefined();
    setCurrentTurn({ text: '记下买牛奶', sessionId: 's1', sessionTitle: '日常' });
    expect(currentTurnSource()).toEqual({
      kind: 'chat', text: '记下买牛奶', sessionId: 's1', sessionTitle: '日常', at: new Date(NOW).toISOString(),
    });
    setCurrentTurn(null);
    expect(currentTurnSource()).toBeUndefined();
  });
});

describe('ruleParse', () => {
  it.each([
    ['提醒我明天下午三点开会吗', false],
    ['明天下午三点开会?', false],
    ['明天下午三点开会', false],
    ['提醒我明天下午三点开会' + '很'.repeat(50), false],
    ['记一下', false],
    ['记一下 买牛奶', true],
    ['提醒我明天下午三点开会', true],
    ['帮我记一下明天上午十点交报告', true],
  ])('%s gives a draft: %s', (text, drafted) => {
    const { draft } = ruleParse(text);
    expect(draft !== null).toBe(drafted);
  });

  it('refuses 61 characters before the parser runs, and keeps what the parser found', () => {
    const sixtyOne = '提醒我明天下午三点开会' + '啊'.repeat(50);
    expect(Array.from(sixtyOne)).toHaveLength(61);
    expect(ruleParse(sixtyOne)).toEqual({ draft: null });
    expect(ruleParse('提醒我明天下午三点开会').draft).toMatchObject({ kind: 'event', title: '开会', startAt: '2026-03-07T07:00:00.000Z' });
  });
});

describe('telemetry', () => {
  it('reports codes on their channels and logs failures and refusals', () => {
    const t = agentTelemetry();
    t.toolFailure('assemble:memory', { name: '', message: 'gone', stack: 's' });
    t.toolFailure('', { name: 'TypeError', message: 'x' });
    t.schemaReject('slot', 'start_At!', 'bad');
    t.schemaReject('goal', '', 'bad');
    t.badTimeZone('Mars/Olympus', 'describe.partsIn');
    expect(sinks.reportError.mock.calls).toEqual([
      ['TOOL_FAILURE TOOL_ASSEMBLE Error', 'tool'],
      ['TOOL_FAILURE TOOL_UNKNOWN TypeError', 'tool'],
      ['SCHEMA_REJECT TOOL_SLOT FIELD_startAt', 'schema'],
      ['SCHEMA_REJECT TOOL_GOAL FIELD_other', 'schema'],
      ['BAD_TIMEZONE TZ_Mars_Olympus', 'env:describe.partsIn'],
    ]);
    expect(sinks.logToolFailure.mock.calls).toEqual([
      [{ tool: 'assemble:memory', name: 'Error', message: 'gone', stack: 's' }],
      [{ tool: '', name: 'TypeError', message: 'x', stack: undefined }],
      [{ tool: 'schema:slot', name: 'SCHEMA_REJECT', message: 'bad' }],
      [{ tool: 'schema:goal', name: 'SCHEMA_REJECT', message: 'bad' }],
    ]);
  });
});

describe('createPorts', () => {
  it('reads the preferences, the clock, the zone and an injected online flag', () => {
    usePrefs.setState({ nickname: '  小林 ', replyLang: 'en', privacyMode: true });
    const ports = createPorts({ online: () => false });
    expect(ports.net.online()).toBe(false);
    expect(createPorts().net.online()).toBe(navigator.onLine);
    expect(ports.clock.now()).toBe(NOW);
    expect(ports.clock.timeZone()).toBe('Asia/Shanghai');
    expect(ports.persona.nickname()).toBe('小林');
    expect(ports.persona.card()).toBe(personaCard('en'));
    expect(ports.routing.privacyMode()).toBe(true);
    expect(ports.routing.hasAccount()).toBe(false);
    usePrefs.setState({ nickname: ' ', replyLang: 'zh', privacyMode: false });
    expect(ports.persona.nickname()).toBeUndefined();
  });

  it('says notices and offers undo through toasts', () => {
    const ports = createPorts();
    const undo = vi.fn();
    ports.notice.say('提醒已设好');
    ports.confirm.notifyUndoable('记住了', undo);
    const [said, undoable] = useToasts.getState().toasts;
    expect(said).toMatchObject({ text: '提醒已设好', icon: 'bell' });
    expect(undoable).toMatchObject({ text: '记住了', icon: 'check' });
    expect(undoable.actions?.[0].label).toBe('撤销');
    undoable.actions?.[0].onAction();
    expect(undo).toHaveBeenCalled();
  });
});
