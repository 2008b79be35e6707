#pragma once
// What a web view may navigate to. Our pages stay on our origin; a link the user opens "outside"
// (target _blank, or Ctrl/Shift held) with a web, mail or phone address goes to the system opener.
#include <string>
#include <string_view>

namespace nolt {

enum class NavigationVerdict { Allow, Refuse, OpenExternally };

struct NavigationRequest {
    std::string uri;
    bool new_window = false;       // the page asked for a new window (target _blank, window.open)
    bool link_click = false;       // started by the user clicking a link
    unsigned mouse_button = 0;     // 1 = left
    bool ctrl = false, shift = false, alt = false, meta = false;
};

NavigationVerdict decide_navigation(const NavigationRequest& request);

// The schemes a link may hand to the system opener: http, https, mailto, tel (case ignored).
bool is_external_link_scheme(std::string_view uri);

}  // namespace nolt
