// The hotkey row's description: whether the combination the user chose is the one registered.
import { normaliseHotkey } from '../platform/hotkey';

export const NICKNAME_MAX = 12;

/** The first `max` characters (whole code points, so an emoji is never cut in half). */
export function cutText(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

/** `active` is what the last registration reported ('' when nothing is registered). */
export function hotkeyRowText(hotkey: string, active: string): string {
  if (active === '') return hotkey + ' 没能注册上,现在没有唤起迷你条的快捷键 —— 换个组合试试。';
  if (normaliseHotkey(active) !== normaliseHotkey(hotkey)) {
    return hotkey + ' 被别的程序占用(常见如 PowerToys Run),已改用 ' + active + '。';
  }
  return '在任何软件里都能按,不用切回 Nolt。';
}
