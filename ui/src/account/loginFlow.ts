// The login screen's rules without React: what a typed target becomes, whether it is valid, how it
// is shown masked, when a code may be requested, the code cells' input, and the login progress that
// lets a restart in the middle of the code stage come back to it.
import { safeStorage } from '../usage/safeStorage';
import type { LoginMethod } from './cloudClient';

export type LoginChannel = 'email' | 'phone';

const EMAIL_RE = /^[^\s@]{1,64}@[^\s@]{1,255}\.[^\s@]{2,}$/;
const PHONE_RE = /^1[3-9][0-9]{9}$/;
export const CODE_LENGTH = 6;
export const DOMAIN_REFUSED = 'EMAIL_DOMAIN_UNSUPPORTED';

/** What the input keeps of what was typed: a phone number keeps its first 11 digits. */
export function targetInput(channel: LoginChannel, typed: string): string {
  return channel === 'phone' ? typed.replace(/\D/g, '').slice(0, 11) : typed;
}

/** The target as it is sent: an e-mail address trimmed and lower-cased, a phone number as digits. */
export function normalizeTarget(channel: LoginChannel, text: string): string {
  return channel === 'email' ? text.trim().toLowerCase() : targetInput('phone', text);
}

export function targetValid(channel: LoginChannel, text: string): boolean {
  const target = normalizeTarget(channel, text);
  return channel === 'email' ? EMAIL_RE.test(target) : PHONE_RE.test(target);
}

/** "me***@example.com" or "+86 138****5678". */
export function maskTarget(channel: LoginChannel, target: string): string {
  if (channel === 'email') {
    const at = target.indexOf('@');
    if (at < 0) return target;
    return `${target.slice(0, Math.min(2, at))}***@${target.slice(at + 1)}`;
  }
  return `+86 ${target.slice(0, 3)}****${target.slice(-4)}`;
}

export interface SendInputs {
  channel: LoginChannel;
  text: string;
  busy: boolean;
  countdown: number;
  errorCode: string;
  /** The normalised target the service refused for its e-mail domain, if any. */
  refusedTarget: string;
}

/**
 * A code may be requested for a valid target while nothing runs and no countdown is on. A domain
 * refusal blocks only the address it was given for: another address, or a phone number, may
 * still ask.
 */
export function sendAllowed(i: SendInputs): boolean {
  if (!targetValid(i.channel, i.text) || i.busy || i.countdown > 0) return false;
  return !(i.errorCode === DOMAIN_REFUSED && i.refusedTarget === normalizeTarget(i.channel, i.text));
}

/**
 * What was typed into a cell that held `old` and now holds `value`: the text around the old digit,
 * wherever the caret was (a click may leave it before the digit as well as after it).
 */
function typedPart(old: string, value: string): string {
  if (!old || value.length <= old.length) return value;
  if (value.startsWith(old)) return value.slice(old.length);
  if (value.endsWith(old)) return value.slice(0, value.length - old.length);
  return value;
}

/**
 * The digits of the code cells after cell `index`, holding its digit of `code`, came to hold
 * `typed`: the cell takes the last digit typed, in place of the one it had.
 */
export function typeIntoCell(code: string, index: number, typed: string): { code: string; focus: number } {
  const digit = typedPart(code[index] ?? '', typed).replace(/\D/g, '').slice(-1);
  const cells = Array.from({ length: CODE_LENGTH }, (_, i) => code[i] ?? '');
  cells[index] = digit;
  const next = cells.join('').slice(0, CODE_LENGTH);
  return { code: next, focus: digit ? Math.min(index + 1, CODE_LENGTH - 1) : index };
}

/** A pasted text keeps its first six digits; the focus goes after the last of them. */
export function pasteCode(text: string): { code: string; focus: number } {
  const code = text.replace(/\D/g, '').slice(0, CODE_LENGTH);
  return { code, focus: Math.min(code.length, CODE_LENGTH - 1) };
}

export function splitMethods(methods: readonly LoginMethod[]): { primary: LoginMethod[]; more: LoginMethod[] } {
  return {
    primary: methods.filter((m) => m.group === 'primary'),
    more: methods.filter((m) => m.group !== 'primary'),
  };
}

/** The development code is a hint for developers; a normal build never shows it. */
export function devCodeShown(hint: string, devBuild: boolean): string {
  return devBuild ? hint : '';
}

// ---- login progress ----

export const PROGRESS_KEY = 'nolt:loginProgress';
export const PROGRESS_COOLDOWN_MS = 60_000;

export interface LoginProgress {
  stage: 'code';
  channel: LoginChannel;
  target: string;
  cooldownUntil: number;
}

export function readLoginProgress(): LoginProgress | null {
  const text = safeStorage.get(PROGRESS_KEY);
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (v.stage !== 'code' || (v.channel !== 'email' && v.channel !== 'phone')) return null;
  if (typeof v.target !== 'string' || v.target === '') return null;
  const until = typeof v.cooldownUntil === 'number' && Number.isFinite(v.cooldownUntil) ? v.cooldownUntil : 0;
  return { stage: 'code', channel: v.channel, target: v.target, cooldownUntil: until };
}

export function saveLoginProgress(channel: LoginChannel, target: string, now: number): void {
  const progress: LoginProgress = { stage: 'code', channel, target, cooldownUntil: now + PROGRESS_COOLDOWN_MS };
  safeStorage.set(PROGRESS_KEY, JSON.stringify(progress));
}

export function clearLoginProgress(): void {
  safeStorage.delete(PROGRESS_KEY);
}

/** Whole seconds of the countdown still to run, rounded up. */
export function remainingCooldown(progress: LoginProgress, now: number): number {
  return Math.max(0, Math.ceil((progress.cooldownUntil - now) / 1000));
}
