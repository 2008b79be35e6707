import { afterEach, describe, expect, it } from 'vitest';

import {
  DOMAIN_REFUSED,
  PROGRESS_KEY,
  clearLoginProgress,
  devCodeShown,
  maskTarget,
  normalizeTarget,
  pasteCode,
  readLoginProgress,
  remainingCooldown,
  saveLoginProgress,
  sendAllowed,
  targetInput,
  targetValid,
  typeIntoCell,
  type SendInputs,
} from './loginFlow';

afterEach(() => localStorage.clear());

describe('login targets', () => {
  // [channel, typed, what the input keeps, sent as, valid, shown as]
  const rows: ['email' | 'phone', string, string, string, boolean, string][] = [
    ['email', '  Me@Example.COM ', '  Me@Example.COM ', 'me@example.com', true, 'me***@example.com'],
    ['email', 'a@b.cn', 'a@b.cn', 'a@b.cn', true, 'a***@b.cn'],
    ['email', 'me@example', 'me@example', 'me@example', false, 'me***@example'],
    ['email', 'me@example.c', 'me@example.c', 'me@example.c', false, 'me***@example.c'],
    ['email', 'me @x.com', 'me @x.com', 'me @x.com', false, 'me***@x.com'],
    ['phone', '138 1234-5678', '13812345678', '13812345678', true, '+86 138****5678'],
    ['phone', '138123456789', '13812345678', '13812345678', true, '+86 138****5678'],
    ['phone', '12812345678', '12812345678', '12812345678', false, '+86 128****5678'],
    ['phone', '1381234567', '1381234567', '1381234567', false, '+86 138****4567'],
  ];
  it.each(rows)('%s %j', (channel, typed, kept, sent, valid, shown) => {
    expect(targetInput(channel, typed)).toBe(kept);
    expect(normalizeTarget(channel, kept)).toBe(sent);
    expect(targetValid(channel, kept)).toBe(valid);
    expect(maskTarget(channel, sent)).toBe(shown);
  });
});

describe('when a code may be requested', () => {
  const base: SendInputs = { channel: 'email', text: 'me@blocked.example', busy: false, countdown: 0, errorCode: '', refusedTarget: '' };
  const refused = { errorCode: DOMAIN_REFUSED, refusedTarget: 'me@blocked.example' };
  // [what, inputs changed from `base`, allowed]
  const rows: [string, Partial<SendInputs>, boolean][] = [
    ['a valid address', {}, true],
    ['an invalid address', { text: 'me@blocked' }, false],
    ['while a request runs', { busy: true }, false],
    ['during the countdown', { countdown: 12 }, false],
    ['the address the domain refusal was for', refused, false],
    ['the same address typed in capitals', { ...refused, text: ' ME@Blocked.Example' }, false],
    ['another address after a domain refusal', { ...refused, text: 'me@example.com' }, true],
    ['a phone number after a domain refusal', { ...refused, channel: 'phone', text: '13812345678' }, true],
    ['another error code', { errorCode: 'BAD_IDENTITY', refusedTarget: '' }, true],
  ];
  it.each(rows)('%s', (_, change, allowed) => {
    expect(sendAllowed({ ...base, ...change })).toBe(allowed);
  });
});

describe('the code cells', () => {
  it.each([
    // code before, cell, what the cell holds after the key, code after, focus after
    ['', 0, '7', '7', 1],
    ['12', 1, '29', '19', 2],
    ['12', 2, 'x', '12', 2],
    ['12345', 5, '6', '123456', 5],
    // the caret before the old digit (a click on its left half): the typed digit still wins
    ['999999', 0, '19', '199999', 1],
    ['999999', 3, '09', '999099', 4],
    // the same digit typed again over itself
    ['999999', 0, '99', '999999', 1],
  ] as const)('%s, cell %i holding %s → %s, focus %i', (code, index, typed, after, focus) => {
    expect(typeIntoCell(code, index, typed)).toEqual({ code: after, focus });
  });

  it('take the first six digits of a paste', () => {
    expect(pasteCode('你的验证码是 123-456,5 分钟内有效')).toEqual({ code: '123456', focus: 5 });
    expect(pasteCode('12 3')).toEqual({ code: '123', focus: 3 });
    expect(pasteCode('没有数字')).toEqual({ code: '', focus: 0 });
  });
});

describe('the development code', () => {
  it('shows only in a development build', () => {
    expect(devCodeShown('123456', true)).toBe('123456');
    expect(devCodeShown('123456', false)).toBe('');
  });
});

describe('login progress', () => {
  const now = 1_800_000_000_000;

  it('keeps the code stage and what is left of the countdown', () => {
    saveLoginProgress('email', 'me@example.com', now);
    const progress = readLoginProgress();
    expect(progress).toEqual({ stage: 'code', channel: 'email', target: 'me@example.com', cooldownUntil: now + 60_000 });
    expect(remainingCooldown(progress!, now + 17_400)).toBe(43);
    expect(remainingCooldown(progress!, now + 61_000)).toBe(0);
    clearLoginProgress();
    expect(readLoginProgress()).toBeNull();
  });

  it.each([
    ['not JSON', '{'],
    ['another stage', JSON.stringify({ stage: 'ident', channel: 'email', target: 'a@b.cn', cooldownUntil: 1 })],
    ['an unknown channel', JSON.stringify({ stage: 'code', channel: 'fax', target: 'a@b.cn', cooldownUntil: 1 })],
    ['an empty target', JSON.stringify({ stage: 'code', channel: 'email', target: '', cooldownUntil: 1 })],
    ['a target that is no text', JSON.stringify({ stage: 'code', channel: 'phone', target: 13812345678 })],
  ])('ignores %s', (_, stored) => {
    localStorage.setItem(PROGRESS_KEY, stored);
    expect(readLoginProgress()).toBeNull();
  });

  it('counts a cooldown that is no number as over', () => {
    localStorage.setItem(PROGRESS_KEY, JSON.stringify({ stage: 'code', channel: 'phone', target: '13812345678', cooldownUntil: 'soon' }));
    expect(readLoginProgress()?.cooldownUntil).toBe(0);
  });
});
