// The rail's focus badge shows a running focus session; focus sessions are not part of this build
// yet, so there is never one to show.
export function FocusBadge() {
  return null;
}
