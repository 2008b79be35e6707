// The system opener: a web, mail or phone address, or a file, opened with the user's default
// application for it.
#include <cstdio>

#include "gtk_shell.hpp"

namespace nolt {

bool GtkShell::open_with_system(const std::string& uri_or_path) {
    if (uri_or_path.empty()) return false;
    std::string uri;
    if (g_uri_peek_scheme(uri_or_path.c_str())) {
        uri = uri_or_path;
    } else if (g_path_is_absolute(uri_or_path.c_str())) {
        GObjectPtr<GFile> file(g_file_new_for_path(uri_or_path.c_str()));
        uri = GCharPtr(g_file_get_uri(file.get())).get();
    } else {
        return false;
    }
    GErrorPtr error;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out());
    if (error) std::fprintf(stderr, "[nolt] cannot open %s: %s\n", uri.c_str(), error.message());
    return ok;
}

}  // namespace nolt
