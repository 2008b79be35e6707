// The page's shared repository. Decided once: the SQLite repository inside the shell, local
// storage in a plain browser. Every store asks for it at start, at the same moment: they share
// the one opening under way, so the database is loaded once. An opening that failed is not kept,
// and the next call opens again (the schema statements are idempotent).
import { getInternals } from '../platform/internals';
import type { KvRepo } from './kvRepo';
import { LocalStorageRepo } from './localStorageRepo';
import { GuardedRepo } from './wipeGuard';

let shared: KvRepo | null = null;
let opening: Promise<KvRepo> | null = null;

async function open(): Promise<KvRepo> {
  let repo: KvRepo;
  if (getInternals()) {
    const { SqliteRepo } = await import('./sqliteRepo');
    repo = await SqliteRepo.open();
  } else {
    repo = new LocalStorageRepo();
  }
  return new GuardedRepo(repo);
}

export async function openRepo(): Promise<KvRepo> {
  if (shared) return shared;
  opening ??= open().then(
    (repo) => {
      shared = repo;
      opening = null;
      return repo;
    },
    (error: unknown) => {
      opening = null;
      throw error;
    },
  );
  return opening;
}

/** Tests only: forget the shared instance, or put a fake in its place. */
export function setRepoForTests(repo: KvRepo | null): void {
  shared = repo;
  opening = null;
}
