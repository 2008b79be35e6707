// "plugin:download|save": the raw body written as a new file in the user's download folder,
// named by the header "x-name" (percent-encoded, so any UTF-8 name travels). The write runs on a
// thread of its own (an export archive can be large); the reply is the file's full path.
// "plugin:download|save_attachments": the export's attachments archive, laid out by the page and
// written by the host from the attachments folder ({"name": file name, …the layout}).
#include <filesystem>
#include <thread>

#include <glib.h>

#include "attachments.hpp"
#include "attachments_archive.hpp"
#include "downloads.hpp"
#include "gobject_ptr.hpp"
#include "shell_plugins.hpp"

namespace nolt {

namespace {

std::filesystem::path user_download_folder() {
    return download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
}

}  // namespace

void add_download_plugin(PluginRegistry& registry, const AppDirs& dirs) {
    registry.add("download", "save", [](const InvokeRequest& req, ReplyFn reply) {
        const Bytes* bytes = req.bytes();
        if (!bytes) return reply(InvokeReply::error("下载的内容要按原始字节传"));
        const std::string* encoded = req.header("x-name");
        if (!encoded) return reply(InvokeReply::error("缺少 x-name 请求头"));
        GCharPtr decoded(g_uri_unescape_string(encoded->c_str(), nullptr));
        if (!decoded) return reply(InvokeReply::error("文件名不合法: 只能是一个不带路径的文件名"));
        std::string name = decoded.get();
        std::thread([folder = user_download_folder(), name = std::move(name), data = *bytes, reply = std::move(reply)] {
            reply(save_download(folder, name, data));
        }).detach();
    });
    registry.add("download", "save_attachments", [attachments = attachment_folders(dirs).attachments](const InvokeRequest& req, ReplyFn reply) {
        const nlohmann::json* body = req.json();
        if (!body || !body->contains("name") || !(*body)["name"].is_string())
            return reply(InvokeReply::error("压缩包缺少文件名"));
        auto plan = parse_archive_plan(*body);
        if (auto* error = std::get_if<std::string>(&plan)) return reply(InvokeReply::error(*error));
        std::thread([folder = user_download_folder(), attachments, name = (*body)["name"].get<std::string>(),
                     plan = std::move(std::get<ArchivePlan>(plan)), reply = std::move(reply)] {
            reply(save_attachments_archive(folder, name, attachments, plan));
        }).detach();
    });
}

}  // namespace nolt
