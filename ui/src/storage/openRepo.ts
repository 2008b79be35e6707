// The page's shared repository. Decided once: the SQLite repository inside the shell, local
// storage in a plain browser. Only a finished opening is kept; calls made while the first one
// runs open again (the schema statements are idempotent) and the last to finish stays shared.
import { getInternals } from '../platform/internals';
import type { KvRepo } from './kvRepo';
import { LocalStorageRepo } from './localStorageRepo';
import { GuardedRepo } from './wipeGuard';

let shared: KvRepo | null = null;

export async function openRepo(): Promise<KvRepo> {
  if (shared) return shared;
  let repo: KvRepo;
  if (getInternals()) {
    const { SqliteRepo } = await import('./sqliteRepo');
    repo = await SqliteRepo.open();
  } else {
    repo = new LocalStorageRepo();
  }
  shared = new GuardedRepo(repo);
  return shared;
}

/** Tests only: forget the shared instance, or put a fake in its place. */
export function setRepoForTests(repo: KvRepo | null): void {
  shared = repo;
}
