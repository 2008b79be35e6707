// Times the real-app tests seed and expect, in the test's own zone.

/** `hour`:`minute` local time, `dayOffset` days from today, as an ISO string. */
export function dayAt(dayOffset, hour, minute = 0) {
  const d = new Date();
  d.setDate(d.getDate() + dayOffset);
  d.setHours(hour, minute, 0, 0);
  return d.toISOString();
}

/**
 * A whole-hour zone (Etc/GMT±n) in which it is now within half an hour of `hour`:00, so a test file
 * that runs in it stays for half an hour on the same side of the neighbouring hours, whatever the
 * machine's clock says.
 */
export function zoneNear(hour, now = new Date()) {
  const utcMinutes = now.getUTCHours() * 60 + now.getUTCMinutes() + now.getUTCSeconds() / 60;
  const offset = ((Math.round(hour - utcMinutes / 60) % 24) + 36) % 24 - 12;
  return offset === 0 ? 'Etc/UTC' : `Etc/GMT${offset > 0 ? '-' : '+'}${Math.abs(offset)}`;
}
