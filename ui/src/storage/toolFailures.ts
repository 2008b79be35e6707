// The tool-failure log: failures of the assistant's tools kept for the export's diagnostics. It
// never fails its caller; write failures are counted and logged only.
import { openRepo } from './openRepo';
import type { KvRepo } from './kvRepo';

export interface ToolFailureEntry {
  at: string;
  tool: string;
  name: string;
  message: string;
  stack?: string;
}

export const TOOL_FAILURES_KEY = 'toolFailures';
export const TOOL_FAILURE_LIMIT = 50;
export const STACK_LIMIT = 4000;

let inMemory: ToolFailureEntry[] = [];
let chain: Promise<void> = Promise.resolve();
let persistErrors = 0;
let repoSource: () => Promise<KvRepo> = openRepo;

function identity(entry: ToolFailureEntry): string {
  return [entry.at, entry.tool, entry.message].join('|');
}

function isEntry(value: unknown): value is ToolFailureEntry {
  return typeof value === 'object' && value !== null && typeof (value as { at?: unknown }).at === 'string';
}

/** Stored then new; malformed entries dropped, duplicates kept once, oldest first, the last 50. */
export function mergeToolFailures(stored: unknown, fresh: readonly ToolFailureEntry[]): ToolFailureEntry[] {
  const all = [...(Array.isArray(stored) ? stored : []), ...fresh].filter(isEntry);
  const seen = new Set<string>();
  const unique: ToolFailureEntry[] = [];
  for (const entry of all) {
    const id = identity(entry);
    if (seen.has(id)) continue;
    seen.add(id);
    unique.push(entry);
  }
  unique.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
  return unique.slice(-TOOL_FAILURE_LIMIT);
}

async function mergeIntoStore(fresh: readonly ToolFailureEntry[]): Promise<void> {
  const repo = await repoSource();
  const stored = await repo.get(TOOL_FAILURES_KEY);
  await repo.set(TOOL_FAILURES_KEY, mergeToolFailures(stored, fresh));
}

export function logToolFailure(fields: Omit<ToolFailureEntry, 'at'>): void {
  const entry: ToolFailureEntry = {
    at: new Date().toISOString(),
    tool: fields.tool,
    name: fields.name,
    message: fields.message,
  };
  if (typeof fields.stack === 'string') entry.stack = fields.stack.slice(0, STACK_LIMIT);
  inMemory.push(entry);
  if (inMemory.length > TOOL_FAILURE_LIMIT) inMemory = inMemory.slice(-TOOL_FAILURE_LIMIT);
  chain = chain
    .then(() => mergeIntoStore([entry]))
    .catch((error) => {
      persistErrors++;
      console.warn('[failureLog] 写不进本机缓冲', error);
    });
}

/** Merges this run's entries into the stored log now; its failure goes to the caller. */
export async function flushToolFailures(): Promise<void> {
  if (inMemory.length === 0) return;
  await mergeIntoStore(inMemory);
}

export function getToolFailurePersistErrors(): number {
  return persistErrors;
}

/** Resolves once every queued log write has finished. */
export function toolFailuresSettled(): Promise<void> {
  return chain;
}

/** Tests only. */
export function resetToolFailuresForTests(repo?: () => Promise<KvRepo>): void {
  inMemory = [];
  chain = Promise.resolve();
  persistErrors = 0;
  repoSource = repo ?? openRepo;
}
