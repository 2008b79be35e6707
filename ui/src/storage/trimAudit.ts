// Since when trimmed chat messages are counted. The chat store writes it once, at its first
// hydration; the export trusts the trimmed count only when counting began before any session.

export const TRIM_AUDIT_KEY = 'trimAudit';

export interface TrimAudit {
  since: string;
  trusted: boolean;
}

export function isTrustedTrimAudit(value: unknown): boolean {
  return typeof value === 'object' && value !== null && (value as { trusted?: unknown }).trusted === true;
}
