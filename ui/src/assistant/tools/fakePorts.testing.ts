// Ports for the tool tests: a repository with only the methods a test gives, a clock fixed in
// Shanghai, a confirmation card answered by the test and a telemetry that keeps what it was told.
import { vi } from 'vitest';
import type { Draft } from '../../schedule/draft';
import type { DraftDecision, ToolPorts } from '../ports/ports';
import type { StoreRepo } from '../ports/storeRepo';

// Friday 6 March 2026, 09:00 in Shanghai.
export const NOW = Date.parse('2026-03-06T09:00:00+08:00');

export interface FakeOptions {
  repo?: Partial<Record<keyof StoreRepo, unknown>>;
  turn?: string;
  decide?: (draft: Draft) => DraftDecision;
  privacy?: boolean;
  now?: number;
}

export function fakePorts(options: FakeOptions = {}) {
  const failures: { place: string; name: string; message: string }[] = [];
  const drafts: Draft[] = [];
  const toasts: { text: string; undo: () => void }[] = [];
  const ports = {
    repo: (options.repo ?? {}) as unknown as StoreRepo,
    turn: { text: () => options.turn ?? '' },
    clock: { now: () => options.now ?? NOW, timeZone: () => 'Asia/Shanghai' },
    telemetry: {
      toolFailure: (place: string, e: { name: string; message: string }) => failures.push({ place, ...e }),
      schemaReject: vi.fn(),
      badTimeZone: vi.fn(),
    },
    confirm: {
      request: async (draft: Draft) => {
        drafts.push(draft);
        return options.decide ? options.decide(draft) : { accepted: true as const, final: draft };
      },
      notifyUndoable: (text: string, undo: () => void) => void toasts.push({ text, undo }),
    },
    ask: { request: vi.fn() },
    routing: { privacyMode: () => options.privacy ?? false, hasAccount: () => false },
  } as unknown as ToolPorts;
  return { ports, failures, drafts, toasts };
}

export const textOf = (r: { content: { text: string }[] }) => r.content.map((c) => c.text).join('');
