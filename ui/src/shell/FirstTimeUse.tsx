// The first-time welcome is not part of this build yet: nothing is shown over the frame.
export function FirstTimeUse() {
  return null;
}
