// @vitest-environment node
// The app's pages run under a content policy that refuses code compiled at run time: argument
// validation must give the same answers there.
import { Type } from '@sinclair/typebox';
import { describe, expect, it, vi } from 'vitest';
import { validateToolArgs } from './agentLoop';
import { ITEM_SCHEMA, SLOT_SCHEMA } from '../contract/schemas';

vi.mock('@sinclair/typebox/compiler', async (original) => {
  const real = await original<typeof import('@sinclair/typebox/compiler')>();
  return {
    ...real,
    TypeCompiler: {
      ...real.TypeCompiler,
      Compile: () => {
        throw new EvalError("Refused to evaluate a string as JavaScript because 'unsafe-eval' is not an allowed source of script");
      },
    },
  };
});

describe('argument validation without run-time compilation', () => {
  const small = { name: 't', parameters: Type.Object({ n: Type.Number(), note: Type.Optional(Type.String()) }) };

  it.each([
    ['null optionals dropped, numeric text converted', small, { n: '3', note: null }, { ok: true, args: { n: 3 } }],
    [
      'an item created with an instant',
      { name: 'item', parameters: ITEM_SCHEMA },
      { action: 'create', kind: 'event', title: '开会', startAt: '2026-12-18T07:00:00.000Z' },
      { ok: true, args: { action: 'create', kind: 'event', title: '开会', startAt: '2026-12-18T07:00:00.000Z' } },
    ],
  ])('accepts: %s', (_name, tool, args, result) => expect(validateToolArgs(tool, args)).toEqual(result));

  it.each([
    ['a missing required field', small, { note: null }, /^Validation failed for tool "t":\n - n: .+\n\nReceived arguments:\n/s],
    ['an extra field on slot', { name: 'slot', parameters: SLOT_SCHEMA }, { action: 'query', day: '2026-03-06', colour: 'red' }, /^Validation failed for tool "slot":\n - colour: /],
    ['an instant without an offset', { name: 'item', parameters: ITEM_SCHEMA }, { action: 'create', kind: 'event', title: '开会', startAt: '2026-12-18 15:00' }, / - startAt: /],
  ])('refuses: %s', (_name, tool, args, text) => {
    const result = validateToolArgs(tool, args);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.text).toMatch(text);
  });
});
