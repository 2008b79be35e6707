// A minimal ZIP writer for the attachments archive: stored (uncompressed) entries with UTF-8
// names, a CRC-32 each, MS-DOS time stamps, the central directory and the end record. Every byte
// is fixed here (flag 0x0800, versions 20, no extra field, no comment), so the archive is sized
// first and each entry's data is copied into it exactly once.

export interface ZipEntry {
  name: string;
  data: Uint8Array;
  /** The entry's time; the archive's time when absent; null (or any unreadable time) gives 0. */
  mtime?: Date | number | string | null;
}

const LOCAL_SIGNATURE = 0x04034b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const END_SIGNATURE = 0x06054b50;
const LOCAL_HEADER = 30;
const CENTRAL_HEADER = 46;
const END_RECORD = 22;
const VERSION = 20;
const UTF8_NAMES = 0x0800;

// Sixteen tables of 256 entries: table k gives the CRC of a byte followed by k zero bytes, so the
// loop folds sixteen bytes per step (slicing-by-16), read as four little-endian words, instead of
// one byte per table look-up; a 10 MB attachment is checked about four times faster.
const SLICES = 16;
let crcTables: Uint32Array | null = null;

function tables(): Uint32Array {
  if (crcTables) return crcTables;
  const t = new Uint32Array(SLICES * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  for (let k = 1; k < SLICES; k++) {
    for (let n = 0; n < 256; n++) {
      const previous = t[(k - 1) * 256 + n];
      t[k * 256 + n] = (previous >>> 8) ^ t[previous & 0xff];
    }
  }
  crcTables = t;
  return t;
}

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** The CRC-32 of ZIP and IEEE 802.3, unsigned. */
export function crc32(bytes: Uint8Array): number {
  const t = tables();
  let crc = 0xffffffff;
  let i = 0;
  // Bytes one by one up to a word boundary, then 16 at a time as words, then the tail.
  const head = LITTLE_ENDIAN ? Math.min(bytes.length, (4 - (bytes.byteOffset & 3)) & 3) : bytes.length;
  for (; i < head; i++) crc = t[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  const count = ((bytes.length - i) >>> 4) << 2;
  const words = count > 0 ? new Int32Array(bytes.buffer, bytes.byteOffset + i, count) : new Int32Array(0);
  for (let w = 0; w < words.length; w += 4) {
    const a = crc ^ words[w];
    const b = words[w + 1];
    const c = words[w + 2];
    const d = words[w + 3];
    crc =
      t[3840 + (a & 0xff)] ^
      t[3584 + ((a >>> 8) & 0xff)] ^
      t[3328 + ((a >>> 16) & 0xff)] ^
      t[3072 + (a >>> 24)] ^
      t[2816 + (b & 0xff)] ^
      t[2560 + ((b >>> 8) & 0xff)] ^
      t[2304 + ((b >>> 16) & 0xff)] ^
      t[2048 + (b >>> 24)] ^
      t[1792 + (c & 0xff)] ^
      t[1536 + ((c >>> 8) & 0xff)] ^
      t[1280 + ((c >>> 16) & 0xff)] ^
      t[1024 + (c >>> 24)] ^
      t[768 + (d & 0xff)] ^
      t[512 + ((d >>> 8) & 0xff)] ^
      t[256 + ((d >>> 16) & 0xff)] ^
      t[d >>> 24];
  }
  i += words.length * 4;
  for (; i < bytes.length; i++) crc = t[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function toDate(time: Date | number | string | null | undefined): Date | null {
  if (time === undefined || time === null) return null;
  if (typeof time !== 'number' && typeof time !== 'string' && !(time instanceof Date)) return null;
  if (typeof time === 'string' && time.trim() === '') return null;
  const date = time instanceof Date ? new Date(time.getTime()) : new Date(time);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** MS-DOS time and date in local time; a time that cannot be read gives 0 and 0. */
export function dosDateTime(time: Date | number | string | null | undefined): { time: number; date: number } {
  const d = toDate(time);
  if (!d) return { time: 0, date: 0 };
  // The date field holds years 1980 to 2107.
  const year = Math.min(Math.max(d.getFullYear(), 1980), 2107);
  return {
    time: d.getHours() * 2048 + d.getMinutes() * 32 + Math.floor(d.getSeconds() / 2),
    date: (year - 1980) * 512 + (d.getMonth() + 1) * 32 + d.getDate(),
  };
}

interface Prepared {
  name: Uint8Array;
  data: Uint8Array;
  crc: number;
  stamp: { time: number; date: number };
  offset: number;
}

/** The archive's bytes: local records in input order, the central directory, the end record. */
export function buildZip(entries: readonly ZipEntry[], time: Date | number = Date.now()): Uint8Array {
  const encoder = new TextEncoder();
  const prepared: Prepared[] = [];
  let offset = 0;
  let centralSize = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    prepared.push({
      name,
      data: entry.data,
      crc: crc32(entry.data),
      stamp: dosDateTime(entry.mtime === undefined ? time : entry.mtime),
      offset,
    });
    offset += LOCAL_HEADER + name.length + entry.data.length;
    centralSize += CENTRAL_HEADER + name.length;
  }
  const centralOffset = offset;
  const out = new Uint8Array(centralOffset + centralSize + END_RECORD);
  const view = new DataView(out.buffer);
  const u16 = (at: number, value: number) => view.setUint16(at, value, true);
  const u32 = (at: number, value: number) => view.setUint32(at, value >>> 0, true);

  for (const p of prepared) {
    let at = p.offset;
    u32(at, LOCAL_SIGNATURE);
    u16(at + 4, VERSION);
    u16(at + 6, UTF8_NAMES);
    u16(at + 8, 0);
    u16(at + 10, p.stamp.time);
    u16(at + 12, p.stamp.date);
    u32(at + 14, p.crc);
    u32(at + 18, p.data.length);
    u32(at + 22, p.data.length);
    u16(at + 26, p.name.length);
    u16(at + 28, 0);
    at += LOCAL_HEADER;
    out.set(p.name, at);
    out.set(p.data, at + p.name.length);
  }

  let at = centralOffset;
  for (const p of prepared) {
    u32(at, CENTRAL_SIGNATURE);
    u16(at + 4, VERSION);
    u16(at + 6, VERSION);
    u16(at + 8, UTF8_NAMES);
    u16(at + 10, 0);
    u16(at + 12, p.stamp.time);
    u16(at + 14, p.stamp.date);
    u32(at + 16, p.crc);
    u32(at + 20, p.data.length);
    u32(at + 24, p.data.length);
    u16(at + 28, p.name.length);
    // extra length, comment length, disk, internal and external attributes stay 0
    u32(at + 42, p.offset);
    out.set(p.name, at + CENTRAL_HEADER);
    at += CENTRAL_HEADER + p.name.length;
  }

  u32(at, END_SIGNATURE);
  u16(at + 8, prepared.length);
  u16(at + 10, prepared.length);
  u32(at + 12, centralSize);
  u32(at + 16, centralOffset);
  return out;
}
