// Export benchmark: the ZIP writer over 20 files of 10 MB, and the iCalendar text of 2,000 events
// (300 of them repeating). Prints one line per figure; run it with bench/export.sh.
import os from 'node:os';
import { buildIcs } from '../ui/src/export/ics';
import { buildZip, crc32 } from '../ui/src/export/zip';
import type { ScheduleEvent } from '../ui/src/schedule/records';

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(run: () => unknown, rounds: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    out.push(performance.now() - start);
  }
  return out;
}

it('export figures', () => {
  const files = Array.from({ length: 20 }, (_, i) => ({
    name: `a${i}__附件 ${i}.bin`,
    data: new Uint8Array(10 * 1024 * 1024).fill(i),
    mtime: Date.UTC(2026, 2, 1),
  }));
  const zip = time(() => buildZip(files, Date.UTC(2026, 2, 2)), 5);
  // The checksums alone: the rest of buildZip is the first write into 200 MB of new memory.
  const sums = time(() => files.forEach((f) => crc32(f.data)), 5);

  const repeats = ['daily', 'weekdays', 'weekly', 'monthly', 'custom'] as const;
  const events: ScheduleEvent[] = Array.from({ length: 2000 }, (_, i) => {
    const start = new Date(2026, 0, 1 + (i % 365), 7 + (i % 12), (i % 4) * 15);
    const repeat = i < 300 ? repeats[i % repeats.length] : 'none';
    return {
      id: 'i' + i,
      title: `事项 ${i};带,标点`,
      startAt: start.toISOString(),
      endAt: new Date(start.getTime() + 3600_000).toISOString(),
      note: i % 3 === 0 ? '第一行\n第二行' : undefined,
      remindBeforeMin: i % 2 ? 10 : 0,
      repeat,
      repeatCustom: repeat === 'custom' ? { unit: 'week', every: 2, weekdays: [1, 3], until: { kind: 'date', date: '2026-12-31' } } : undefined,
      activity: [],
    };
  });
  const ics = time(() => buildIcs(events, Date.UTC(2026, 2, 2)), 21);

  console.log(`buildZip, 20 × 10 MB: ${median(zip).toFixed(0)} ms median (${zip.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`  of which crc32 over the 200 MB: ${median(sums).toFixed(0)} ms median`);
  console.log(`buildIcs, 2,000 events (300 repeating): ${median(ics).toFixed(2)} ms median`);
  console.log(`(machine load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
});
