// "plugin:updater|check" and "download_and_install": the self-updater as the pages reach it.
// A check answers an offer {version, notes, rid}, null for none newer, {channel: false} for a
// build without an update channel, or an error when asking failed.
// Both run on a thread of their own and reply when done; the main loop never waits on the
// network. A check keeps what it found under a number the page hands back to install it, so
// the page never names an address or a path. "download" and "install" alone are refused: a
// package is only ever installed in the same step that verified it.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "self_exe.hpp"
#include "shell_plugins.hpp"
#include "updater.hpp"

namespace nolt {
namespace {

struct UpdaterState {
    std::mutex mu;
    std::map<int, update::Offer> offers;
    int next_rid = 1;
    std::atomic<bool> installing{false};
};

update::Settings settings_from(const AppConfig& config, const AppDirs& dirs) {
    update::Settings s;
    s.endpoint = config.updater.endpoints.empty() ? "" : config.updater.endpoints.front();
    s.public_key = config.updater.pubkey;
    s.current_version = config.version;
    s.platform = update::platform_key();
    s.executable = executable_at_start();
    s.staging = dirs.cache / "update";
    return s;
}

// What an install cut short left behind goes once per process: started at registration, and
// waited for by the first check or install, so it never runs beside an install.
void sweep_once(const std::filesystem::path& executable, const std::filesystem::path& staging) {
    static std::once_flag once;
    std::call_once(once, [&] {
        for (const auto& path : update::sweep_leftovers(executable, staging))
            std::fprintf(stderr, "[update] removed what an unfinished install left: %s\n", path.c_str());
    });
}

void sweep_once(const update::Settings& settings) { sweep_once(settings.executable, settings.staging); }

InvokeReply refused(const std::string& text) {
    std::fprintf(stderr, "[update] %s\n", text.c_str());
    return InvokeReply::error(text);
}

}  // namespace

void add_updater_plugin(PluginRegistry& registry, const AppConfig& config, const AppDirs& dirs) {
    static UpdaterState state;
    std::thread([staging = dirs.cache / "update"] { sweep_once(executable_at_start(), staging); }).detach();
    registry.add("updater", "check", [&config, &dirs](const InvokeRequest&, ReplyFn reply) {
        auto settings = settings_from(config, dirs);
        // A build without an address and a key never asks, and says it has no channel.
        if (settings.endpoint.empty() || settings.public_key.empty())
            return reply(InvokeReply::ok(nlohmann::json{{"channel", false}}));
        std::thread([settings = std::move(settings), reply = std::move(reply)] {
            sweep_once(settings);
            update::Updater updater(settings, update::curl_fetcher());
            update::CheckResult result = updater.check();
            switch (result.kind) {
                case update::CheckResult::Kind::Latest: return reply(InvokeReply::ok(nullptr));
                case update::CheckResult::Kind::Unavailable: return reply(refused("查不到更新: " + result.error));
                case update::CheckResult::Kind::Offer: break;
            }
            nlohmann::json answer = {{"version", result.offer.version}, {"notes", result.offer.notes}};
            {
                std::lock_guard lock(state.mu);
                answer["rid"] = state.next_rid;
                state.offers[state.next_rid++] = std::move(result.offer);
            }
            reply(InvokeReply::ok(std::move(answer)));
        }).detach();
    });

    registry.add("updater", "download_and_install", [&config, &dirs](const InvokeRequest& req, ReplyFn reply) {
        const nlohmann::json* args = req.json();
        const auto rid = args && args->is_object() && args->contains("rid") && (*args)["rid"].is_number_integer()
                             ? (*args)["rid"].get<int>()
                             : -1;
        update::Offer offer;
        {
            std::lock_guard lock(state.mu);
            auto it = state.offers.find(rid);
            if (it == state.offers.end()) return reply(refused("没有这个更新,先检查一次"));
            offer = it->second;
        }
        if (state.installing.exchange(true)) return reply(refused("已经在装更新了"));
        std::thread([settings = settings_from(config, dirs), offer = std::move(offer), reply = std::move(reply)] {
            sweep_once(settings);
            update::Updater updater(settings, update::curl_fetcher());
            std::string error;
            const bool ok = updater.download_and_install(offer, &error);
            state.installing = false;
            if (!ok) return reply(refused("更新没装上: " + error));
            std::fprintf(stderr, "[update] %s installed at %s\n", offer.version.c_str(), settings.executable.c_str());
            reply(InvokeReply::ok());
        }).detach();
    });

    for (const char* alone : {"download", "install"}) {
        registry.add("updater", alone, [](const InvokeRequest&, ReplyFn reply) {
            reply(refused("更新只能下载、校验并安装一步完成"));
        });
    }
}

}  // namespace nolt
