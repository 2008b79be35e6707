// A desktop whose default application for text files records what it was asked to open: the
// path of each file, one a line, in the returned log file.
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function installRecordingOpener(env) {
  const log = join(env.HOME, 'opened.txt');
  const script = join(env.HOME, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(env.XDG_DATA_HOME, 'applications', 'nolt-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %f\nMimeType=text/plain;\n`,
  );
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\ntext/plain=nolt-test-opener.desktop\n');
  return log;
}
