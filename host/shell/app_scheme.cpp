// The app's own URI scheme: the embedded pages with their content policy, and the page bridge
// (POST /__ipc/<name>) that hands each request to the router and sends the reply back.
#include <cstring>

#include <libsoup/soup.h>

#include "assets.hpp"
#include "gtk_shell.hpp"
#include "main_context.hpp"
#include "page_bridge.hpp"
#include "reply_once.hpp"

namespace nolt {

namespace {

// Hands a buffer to GLib without copying it: the GBytes owns it from here on.
template <typename Buffer>
GBytesPtr bytes_of(Buffer body) {
    // The buffer object moves to the heap before its data pointer is taken: a short std::string
    // keeps its characters inside the object, so a pointer into the parameter would dangle after
    // the return. The free function deletes the whole object once the last GBytes reference goes.
    auto* heap = new Buffer(std::move(body));
    return GBytesPtr(g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<Buffer*>(p); },
                                                heap));
}

// Answers a request with one complete body held in memory. The stream takes its own reference to
// the bytes and the response its own to the stream, so the local owners can let go on return while
// WebKit is still reading.
template <typename Buffer>
void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
                 Buffer body, const std::string& csp) {
    GBytesPtr bytes = bytes_of(std::move(body));
    gsize size = g_bytes_get_size(bytes.get());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), gint64(size)));
    webkit_uri_scheme_response_set_status(response.get(), guint(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // Held as a raw pointer because the response becomes its owner below; a return added in
    // between would leak it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // Replies of the page bridge pass an empty policy, so only pages and "not found" texts carry
    // the header.
    if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Failures keep their JSON body but travel with status 400, so a page can tell them from results
// by the status alone.
void finish_reply(WebKitURISchemeRequest* request, InvokeReply reply) {
    // With the default handler dump() throws on text that isn't valid UTF-8; `replace` puts U+FFFD
    // there, so a command's odd string still gets answered.
    auto dump = [](const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    switch (reply.kind) {
        case InvokeReply::Kind::Json:
            finish_with(request, 200, "OK", "application/json", dump(reply.value), "");
            break;
        case InvokeReply::Kind::Bytes:
            finish_with(request, 200, "OK", "application/octet-stream", std::move(reply.bytes), "");
            break;
        case InvokeReply::Kind::Error:
            finish_with(request, 400, "Bad Request", "application/json", dump(reply.value), "");
            break;
    }
}

// Reads a request body straight into its final buffer; WebKit's form-data stream is slow per
// call, so each read asks for a large piece.
Bytes read_body(GInputStream* stream) {
    Bytes out;
    if (!stream) return out;
    constexpr std::size_t kPiece = 1 << 20;
    out.resize(kPiece);
    std::size_t filled = 0;
    for (;;) {
        // Keeps at least a quarter of a piece free, so a read never asks for zero bytes, whose
        // result of 0 would look like the end. With 800 KiB filled of 1 MiB, 224 KiB is free, less
        // than 256, so the buffer doubles to 2 MiB.
        if (out.size() - filled < kPiece / 4) out.resize(out.size() * 2);
        gssize n = g_input_stream_read(stream, out.data() + filled, out.size() - filled, nullptr, nullptr);
        if (n <= 0) break;
        filled += std::size_t(n);
    }
    // Cuts off the unfilled tail; serve_ipc() relies on empty() to recognise a request without a
    // body.
    out.resize(filled);
    return out;
}

// Header names are case-insensitive, so they are stored in lower case and looked up that way. The
// GLib function changes ASCII letters only, whatever the locale.
std::string lower(std::string s) {
    for (char& c : s) c = char(g_ascii_tolower(c));
    return s;
}

}  // namespace

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShell*>(self)->serve_scheme_request(request);
}

void GtkShell::serve_scheme_request(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path ? raw_path : "/";
    if (!uri || !is_app_uri(uri)) {
        finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", std::string("not found"), config_.csp);
        return;
    }
    // Tested before the asset lookup, so a bridge path is never searched for among the embedded
    // pages.
    if (path.starts_with(kIpcPathPrefix)) {
        serve_ipc(request, path);
        return;
    }
    auto asset = load_asset(embedded_assets(), path);
    if (!asset) {
        finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", std::string("not found"), config_.csp);
        return;
    }
    finish_with(request, 200, "OK", asset->mime_type, std::move(asset->body), config_.csp);
}

void GtkShell::serve_ipc(WebKitURISchemeRequest* request, const std::string& path) {
    // The answer may come after this callback has returned, so the closure holds a reference of
    // its own to keep the request alive until then.
    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    auto finish = [held](InvokeReply r) {
        run_on_main([held, r = std::move(r)]() mutable { finish_reply(held.get(), std::move(r)); });
    };
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const Window* w = window_for_view(view);
    const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
    // Only our own windows showing our own pages may talk to the host.
    if (!method || std::strcmp(method, "POST") != 0 || !w || w->automation || !shown || !is_app_uri(shown)) {
        // Uses `finish` directly, as the command name is not read yet and `reply` does not exist.
        finish(InvokeReply::error("IPC refused: not a request from an app window"));
        return;
    }

    InvokeRequest req;
    req.window = w->label;
    // The rest of the path is percent-decoded, so "a%5Fb" becomes "a_b". A broken escape gives
    // null, which turns into an empty name.
    GCharPtr name(g_uri_unescape_string(path.c_str() + kIpcPathPrefix.size(), nullptr));
    req.name = name ? name.get() : "";
    ReplyFn reply = reply_once(req.name, finish);

    // If a header comes twice, the later value overwrites the earlier one.
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char *key = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &key, &value)) req.headers[lower(key)] = value ? value : "";
    }

    GObjectPtr<GInputStream> body_stream(webkit_uri_scheme_request_get_http_body(request));
    Bytes body = read_body(body_stream.get());
    const std::string* type = req.header("content-type");
    // A prefix match, so parameters may follow the media type. Any other type, or none, is read as
    // JSON.
    if (type && type->starts_with("application/octet-stream")) {
        req.body = std::move(body);
    } else if (body.empty()) {
        // Empty text is not valid JSON; a command sent without arguments gets an empty object
        // instead of the error below.
        req.body = nlohmann::json::object();
    } else {
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
            reply(InvokeReply::error("invalid JSON body for " + req.name));
            return;
        }
        req.body = std::move(parsed);
    }
    router_->route(std::move(req), true, std::move(reply));
}

// ---- events ---------------------------------------------------------------------------------
}  // namespace nolt
