// Drives e2e/tools/fake_desktop.py: a tray host and a notification service on the session bus.
// Debian's own Python, where python3-dbus and python3-gi are installed.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { waitFor } from './webdriver.mjs';

const script = fileURLToPath(new URL('../tools/fake_desktop.py', import.meta.url));

export async function startFakeDesktop() {
  const proc = spawn('/usr/bin/python3', [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const events = [];
  const replies = [];
  createInterface({ input: proc.stdout }).on('line', (line) => {
    const msg = JSON.parse(line);
    // Stamped on arrival, so a test can tell how late a notification was.
    if ('event' in msg) events.push({ ...msg, at: Date.now() });
    else replies.push(msg);
  });
  await waitFor(() => events.some((e) => e.event === 'ready'), { what: 'the fake desktop' });

  let queue = Promise.resolve();
  return {
    events,
    notifications: () => events.filter((e) => e.event === 'notify'),
    registrations: () => events.filter((e) => e.event === 'registered'),
    // Sends one command and resolves with its reply; commands run one at a time.
    cmd(command) {
      const run = async () => {
        const before = replies.length;
        proc.stdin.write(JSON.stringify(command) + '\n');
        await waitFor(() => replies.length > before, { what: `reply to ${command.cmd}` });
        const msg = replies[before];
        if ('error' in msg) throw new Error(`fake desktop: ${msg.error}`);
        return msg.reply;
      };
      const result = queue.then(run);
      queue = result.catch(() => {});
      return result;
    },
    async stop() {
      proc.stdin.end();
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.on('exit', r)));
    },
  };
}
