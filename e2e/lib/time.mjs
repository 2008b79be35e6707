// Times the real-app tests seed and expect, in the test's own zone.

/** `hour`:`minute` local time, `dayOffset` days from today, as an ISO string. */
export function dayAt(dayOffset, hour, minute = 0) {
  const d = new Date();
  d.setDate(d.getDate() + dayOffset);
  d.setHours(hour, minute, 0, 0);
  return d.toISOString();
}
