// The account banners are not part of this build yet: nothing is shown above the rail.
export function AccountBanners() {
  return null;
}
