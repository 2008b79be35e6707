import { TypeCompiler } from '@sinclair/typebox/compiler';
import { describe, expect, it } from 'vitest';
import { ASKED_RULE, DAY_RULE, INSTANT_RULE, TOOL_SCHEMAS } from './schemas';

const check = Object.fromEntries(Object.entries(TOOL_SCHEMAS).map(([name, schema]) => [name, TypeCompiler.Compile(schema)]));
const valid = (tool: string, args: unknown) => check[tool].Check(args);

const MINIMAL: Record<string, Record<string, unknown>> = {
  item: { action: 'query', kind: 'todo' },
  slot: { action: 'query' },
  reminder: { action: 'set' },
  memory: { action: 'search' },
  goal: { action: 'query', kind: 'goal' },
  ask: { question: '哪个?', options: [{ label: '甲' }, { label: '乙' }] },
  focus: { action: 'query', range: 'today' },
};

describe('tool parameter schemas', () => {
  it.each(Object.keys(MINIMAL))('%s takes its minimal call and refuses one without its required fields', (tool) => {
    expect(valid(tool, MINIMAL[tool])).toBe(true);
    expect(valid(tool, {})).toBe(false);
  });

  it.each([
    ['item', true],
    ['reminder', true],
    ['memory', true],
    ['ask', true],
    ['slot', false],
    ['goal', false],
    ['focus', false],
  ])('%s with a field it does not list: accepted %s', (tool, accepted) => {
    expect(valid(tool, { ...MINIMAL[tool], subtasks: ['x'] })).toBe(accepted);
  });

  it.each([
    ['an instant without offset', 'item', { action: 'create', kind: 'event', startAt: '2026-09-05T15:00:00' }],
    ['a day with a time', 'item', { action: 'query', kind: 'todo', range: 'day', day: '2026-09-05T00:00:00+08:00' }],
    ['a day with a time in slot', 'slot', { action: 'query', day: '2026-09-05 10:00' }],
    ['an instant as a bare day', 'reminder', { action: 'set', time: '2026-09-05' }],
    ['untilMin 5000', 'reminder', { action: 'snooze', id: 'r1', untilMin: 5000 }],
    ['untilMin 0', 'reminder', { action: 'snooze', id: 'r1', untilMin: 0 }],
    ['untilMin 1.5', 'reminder', { action: 'snooze', id: 'r1', untilMin: 1.5 }],
    ['five ask options', 'ask', { question: '?', options: ['a', 'b', 'c', 'd', 'e'].map((label) => ({ label })) }],
    ['one ask option', 'ask', { question: '?', options: [{ label: 'a' }] }],
    ['an ask option without label', 'ask', { question: '?', options: [{ label: 'a' }, { description: 'b' }] }],
    ['a javascript: url', 'item', { action: 'create', kind: 'event', url: 'javascript:alert(1)' }],
    ['a url over 500 characters', 'item', { action: 'create', kind: 'event', url: 'https://x.cn/' + 'a'.repeat(490) }],
    ['remindBeforeMin 1441', 'item', { action: 'create', kind: 'event', remindBeforeMin: 1441 }],
    ['repeatEvery 53', 'item', { action: 'create', kind: 'event', repeat: 'custom', repeatEvery: 53 }],
    ['weekday 7', 'item', { action: 'create', kind: 'event', repeatWeekdays: [1, 7] }],
    ['an unknown action', 'item', { action: 'archive', kind: 'todo' }],
    ['kind both spelled otherwise', 'item', { action: 'query', kind: 'all' }],
    ['cadenceTimes 0', 'goal', { action: 'create', kind: 'habit', cadenceTimes: 0 }],
    ['a focus day with a time', 'focus', { action: 'query', range: 'range', from: '2026-09-01T00:00Z', to: '2026-09-02' }],
    ['days 32', 'slot', { action: 'query', days: 32 }],
    ['asked as text', 'memory', { action: 'search', asked: 'true' }],
  ])('refuses %s', (_name, tool, args) => {
    expect(valid(tool, args)).toBe(false);
  });

  it.each([
    ['a full event', 'item', {
      action: 'create', kind: 'event', title: '周会', startAt: '2026-09-05 15:00+0800', endAt: '2026-09-05T16:00:00.000+08:00',
      url: 'https://meet.example.cn/x', remindBeforeMin: 1440, repeat: 'custom', repeatEvery: 52, repeatUnit: 'week', repeatWeekdays: [0, 6],
      allDay: false, occurrenceDay: '2026-09-12', asked: false,
    }],
    ['a snooze of one minute', 'reminder', { action: 'snooze', id: 'r1', untilMin: 1 }],
    ['four ask options', 'ask', { question: '?', options: ['a', 'b', 'c', 'd'].map((label) => ({ label, description: label })), multi: true }],
    ['a fractional topK', 'memory', { action: 'search', topK: 2.5, asked: true }],
    ['a check-in day', 'goal', { action: 'checkIn', kind: 'habit', id: 'h1', day: '2026-09-05' }],
    ['a slot range', 'slot', { action: 'query', day: '2026-09-05', days: 31, todoId: 'i1', asked: true }],
  ])('takes %s', (_name, tool, args) => {
    expect(valid(tool, args)).toBe(true);
  });

  it('describes every field, spells enumerations as const lists and appends the shared rules', () => {
    const item = TOOL_SCHEMAS.item as unknown as { properties: Record<string, { description?: string; anyOf?: unknown[] }> };
    expect(item.properties.action.anyOf).toEqual(['query', 'create', 'update', 'complete', 'delete'].map((v) => expect.objectContaining({ const: v })));
    expect(item.properties.startAt.description?.endsWith(INSTANT_RULE)).toBe(true);
    expect(item.properties.day.description?.endsWith(DAY_RULE)).toBe(true);
    expect(item.properties.asked.description).toBe('query 必填。' + ASKED_RULE);
    const memory = TOOL_SCHEMAS.memory as unknown as { properties: Record<string, { description?: string }>; required: string[] };
    expect(memory.properties.asked.description).toBe('search 必填。' + ASKED_RULE);
    expect(memory.required).toEqual(['action']);
    const goal = TOOL_SCHEMAS.goal as unknown as { properties: Record<string, { description?: string; pattern?: string }> };
    expect(goal.properties.day.description).not.toContain(DAY_RULE);
    expect(goal.properties.day.pattern).toBe('^\\d{4}-\\d{2}-\\d{2}$');
    for (const [name, schema] of Object.entries(TOOL_SCHEMAS)) {
      const props = (schema as unknown as { properties: Record<string, { description?: string }> }).properties;
      for (const [field, prop] of Object.entries(props)) {
        if (name === 'goal' && (field === 'title' || field === 'note')) continue;
        expect(prop.description, `${name}.${field}`).toBeTruthy();
      }
    }
  });
});
