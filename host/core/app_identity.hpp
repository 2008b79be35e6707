#pragma once
// Who the app is on this desktop. The identifier names its folders, its instance lock, its
// autostart entry and its keyring entries; the version comes from the build, which reads it from
// ui/package.json like the interface's own build, so the two never disagree.
namespace nolt {

inline constexpr const char* APP_IDENTIFIER = "app.nolt.desktop";
inline constexpr const char* APP_VERSION = NOLT_VERSION;

}  // namespace nolt
