// Where a web view may go: our pages stay on our origin, links the user opens "outside" go to the
// system opener, and nothing opens a window of its own.
#include "gtk_shell.hpp"
#include "navigation.hpp"

namespace nolt {

gboolean GtkShell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* shell = static_cast<GtkShell*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    NavigationRequest r;
    r.uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    r.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    r.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    r.mouse_button = webkit_navigation_action_get_mouse_button(action);
    guint mods = webkit_navigation_action_get_modifiers(action);
    r.ctrl = mods & GDK_CONTROL_MASK;
    r.shift = mods & GDK_SHIFT_MASK;
    r.alt = mods & GDK_MOD1_MASK;
    r.meta = mods & (GDK_META_MASK | GDK_SUPER_MASK);

    const Window* w = shell->window_for_view(view);
    if (w && w->automation && !r.new_window) {
        // A WebDriver session's own browsing context goes where the test sends it.
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    switch (decide_navigation(r)) {
        case NavigationVerdict::Allow: webkit_policy_decision_use(decision); break;
        case NavigationVerdict::Refuse: webkit_policy_decision_ignore(decision); break;
        case NavigationVerdict::OpenExternally:
            webkit_policy_decision_ignore(decision);
            shell->open_with_system(r.uri);
            break;
    }
    return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace nolt
