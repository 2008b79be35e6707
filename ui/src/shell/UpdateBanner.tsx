// The update offer is not part of this build yet: there is never a banner to show.
export function UpdateBanner() {
  return null;
}
