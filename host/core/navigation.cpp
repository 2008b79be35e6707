/*
 * Sorts every navigation a web view asks for into allow, refuse or hand to the system opener; it
 * keeps no state.
 */
#include "navigation.hpp"

#include <algorithm>
#include <cctype>

#include "page_bridge.hpp"

namespace nolt {

bool is_external_link_scheme(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(uri.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
    const bool opener_click =
        r.link_click && r.mouse_button == 1 && !r.alt && !r.meta && is_external_link_scheme(r.uri);
    // New-window requests end here, so even a page of the app's own is refused a second window.
    if (r.new_window) return opener_click ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
    // Without Ctrl or Shift, a plain click on an https link falls through to the final Refuse.
    if (opener_click && (r.ctrl || r.shift)) return NavigationVerdict::OpenExternally;
    if (is_app_uri(r.uri)) return NavigationVerdict::Allow;
    // Empty frames (about:blank, srcdoc) carry nothing from elsewhere.
    if (r.uri == "about:blank" || r.uri == "about:srcdoc") return NavigationVerdict::Allow;
    return NavigationVerdict::Refuse;
}

}  // namespace nolt
