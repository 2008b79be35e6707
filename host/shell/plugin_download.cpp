// "plugin:download|save": the raw body written as a new file in the user's download folder,
// named by the header "x-name" (percent-encoded, so any UTF-8 name travels). The write runs on a
// thread of its own (an export archive can be large); the reply is the file's full path.
#include <filesystem>
#include <thread>

#include <glib.h>

#include "downloads.hpp"
#include "gobject_ptr.hpp"
#include "shell_plugins.hpp"

namespace nolt {

void add_download_plugin(PluginRegistry& registry) {
    registry.add("download", "save", [](const InvokeRequest& req, ReplyFn reply) {
        const Bytes* bytes = req.bytes();
        if (!bytes) return reply(InvokeReply::error("下载的内容要按原始字节传"));
        const std::string* encoded = req.header("x-name");
        if (!encoded) return reply(InvokeReply::error("缺少 x-name 请求头"));
        GCharPtr decoded(g_uri_unescape_string(encoded->c_str(), nullptr));
        if (!decoded) return reply(InvokeReply::error("文件名不合法: 只能是一个不带路径的文件名"));
        std::string name = decoded.get();
        std::filesystem::path folder =
            download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
        std::thread([folder = std::move(folder), name = std::move(name), data = *bytes, reply = std::move(reply)] {
            reply(save_download(folder, name, data));
        }).detach();
    });
}

}  // namespace nolt
