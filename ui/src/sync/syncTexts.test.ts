import { describe, expect, it } from 'vitest';

import { countText, syncDisplay, syncNowBlocked, syncRailLabel, syncStatusLine, syncTip, SYNC_DISPLAYS, SYNC_TEXT } from './syncTexts';

const NOW = 1_800_000_000_000;
const MIN = 60_000;
const on = { authed: true, offline: false, notHydrated: [] as string[] };

describe('syncDisplay', () => {
  it.each([
    ['logged out wins over offline', false, {}, { authed: false, offline: true, notHydrated: [] }, 'noaccount'],
    ['switched off', false, {}, on, 'off'],
    ['the ownership question', true, { phase: 'needs-choice' }, { ...on, offline: true }, 'pending'],
    ['offline', true, { lastOkAt: NOW }, { ...on, offline: true }, 'offline'],
    ['hydrating before a 5-minute failure', true, { failingSince: NOW - 5 * MIN }, { ...on, notHydrated: ['schedule'] }, 'hydrating'],
    ['failing exactly 2 minutes', true, { failingSince: NOW - 2 * MIN, lastOkAt: NOW - MIN, pushedTotal: 1 }, on, 'error'],
    ['failing just under 2 minutes shows the state before', true, { failingSince: NOW - 2 * MIN + 1, lastOkAt: NOW - MIN, pushedTotal: 1 }, on, 'ok'],
    ['syncing', true, { phase: 'syncing' }, on, 'busy'],
    ['nothing exchanged, 3 own items', true, { lastOkAt: NOW, localItemsMine: 3 }, on, 'unsent'],
    ['nothing exchanged, only another account’s items', true, { lastOkAt: NOW, localItemsForeign: 2 }, on, 'foreign'],
    ['nothing exchanged, nothing here', true, { lastOkAt: NOW }, on, 'connected'],
    ['last success 59:59 ago', true, { lastOkAt: NOW - 60 * MIN + 1, cloudSeq: 4 }, on, 'ok'],
    ['last success an hour ago', true, { lastOkAt: NOW - 60 * MIN, cloudSeq: 4 }, on, 'stale'],
    ['never succeeded', true, {}, on, 'notyet'],
  ])('%s', (_name, syncOn, status, options, display) => {
    expect(syncDisplay(syncOn, status, NOW, options).display).toBe(display);
  });

  it.each([
    [0, SYNC_TEXT.okJustNow],
    [59_999, SYNC_TEXT.okJustNow],
    [60_000, '已同步 · 1 分钟前'],
    [59 * MIN, '已同步 · 59 分钟前'],
    [61 * MIN, '上次同步 1 小时前'],
    [49 * 60 * MIN, '上次同步 2 天前'],
  ])('a success %i ms ago reads %s', (ago, text) => {
    expect(syncDisplay(true, { lastOkAt: NOW - ago, pushedTotal: 1 }, NOW, on).text).toBe(text);
  });
});

describe('the other texts', () => {
  it('counts kinds in their order and says 0 项 for none', () => {
    expect(countText({ event: 3, todo: 0, memory: 2 })).toBe('3 条日程 / 2 条记忆');
    expect(countText({})).toBe('0 项');
    expect(SYNC_TEXT.deleted(0)).toBe('云端本来就没有副本,没有可删的。');
    expect(SYNC_TEXT.deleted(12)).toBe('云端副本已删除(12 条)');
  });

  it('has a tip, a rail word and a status line for every state, and refuses unknown ones', () => {
    for (const d of SYNC_DISPLAYS) {
      expect(syncTip(d, { lastOkAt: NOW - 5 * MIN }, NOW).k).toBe('多设备同步');
      expect(() => syncNowBlocked(d)).not.toThrow();
    }
    expect(syncRailLabel('unsent', null, NOW)).toBe('没上传');
    expect(syncRailLabel('ok', NOW - 5 * MIN, NOW)).toBe('5 分钟前');
    expect(syncRailLabel('connected', NOW, NOW)).toBe('');
    expect(() => syncTip('weird', {})).toThrow('syncTip:没接住的同步态 weird');
    expect(() => syncNowBlocked('weird')).toThrow('syncNowBlocked:没接住的同步态 weird');
    expect(syncNowBlocked('connected')).toBe(SYNC_TEXT.blockedNothing);
    expect(syncNowBlocked('ok')).toBeNull();
  });

  it.each([
    [{ failingSince: NOW - 3 * MIN, lastOkAt: NOW - 10 * MIN, pushedTotal: 1 }, '上次同步 01:50,现在连不上'],
    [{ failingSince: NOW - 3 * MIN }, '还没同步成功过,现在连不上'],
    [{ lastOkAt: NOW - 10 * MIN, pushedTotal: 1 }, '上次同步 01:50'],
    [{ phase: 'needs-choice' }, '还差你一句话'],
    [{ lastOkAt: NOW - 2 * 60 * MIN, pushedTotal: 1 }, '上次同步 2 小时前'],
  ])('status line of %o', (status, line) => {
    const fmt = (ms: number) => new Date(ms - NOW + Date.UTC(2027, 0, 1, 2, 0)).toISOString().slice(11, 16);
    expect(syncStatusLine(status, fmt, NOW, { ...on, enabled: true })).toBe(line);
  });
});
