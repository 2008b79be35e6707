// The repository modules as one script that a test can put into a running page, so the real
// code runs against the real storage of that page: the host's SQL bridge inside the shell,
// local storage in a browser.
import { LocalStorageRepo } from '../../src/storage/localStorageRepo';
import { openRepo } from '../../src/storage/openRepo';
import { TABLES } from '../../src/storage/schema';
import { SqliteRepo } from '../../src/storage/sqliteRepo';

(window as unknown as { __noltRepoProbe: unknown }).__noltRepoProbe = { openRepo, SqliteRepo, LocalStorageRepo, TABLES };
