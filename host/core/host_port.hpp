#pragma once
// The desktop services that command bodies and plug-ins reach through the shell. Core code
// depends on this interface only, so it runs in tests without a display; the shell supplies
// the GTK implementation and tests supply fakes.
//
// Every member may be called from any thread: the shell carries the desktop work over to its
// main loop itself, so core code never touches the loop.
#include <string>

#include <nlohmann/json.hpp>

#include "app_dirs.hpp"

namespace nolt {

class HostPort {
public:
    virtual ~HostPort() = default;

    virtual const AppDirs& dirs() const = 0;

    // Windows, by label ("main", "mini").
    virtual void show_main() = 0;
    virtual void toggle_mini() = 0;

    // Sends a host event to every page; `source` is the sending window's label, or "" for the host.
    virtual void emit_to_pages(const std::string& event, const nlohmann::json& payload,
                               const std::string& source = "") = 0;

    // A desktop notification; never blocks the caller on the notification service.
    virtual void notify(const std::string& title, const std::string& body) = 0;

    // Hands a URI or file path to the system opener as one argument (never through a shell).
    virtual bool open_with_system(const std::string& uri_or_path) = 0;

    // Ends the event loop with this exit code.
    virtual void quit(int exit_code) = 0;
};

}  // namespace nolt
