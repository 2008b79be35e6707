#pragma once
// The desktop as the tests see it: a HostPort that records what core code asked of it, callable
// from any thread like the real one, and a tray that keeps what the commands set on it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_port.hpp"
#include "tray_menu.hpp"

namespace nolt::testing {

class FakeHost : public HostPort {
public:
    struct Notification {
        std::string title, body;
    };

    explicit FakeHost(AppDirs dirs = {}) : dirs_(std::move(dirs)) {}

    const AppDirs& dirs() const override { return dirs_; }
    void show_main() override { record("show_main"); }
    void toggle_mini() override { record("toggle_mini"); }
    void emit_to_pages(const std::string& event, const nlohmann::json&, const std::string&) override {
        record("emit " + event);
    }
    void notify(const std::string& title, const std::string& body) override {
        std::lock_guard lock(mu_);
        notifications_.push_back({title, body});
        cv_.notify_all();
    }
    bool open_with_system(const std::string& path) override {
        record("open " + path);
        return open_result;
    }
    void quit(int code) override { record("quit " + std::to_string(code)); }

    // Everything asked so far, in order ("show_main", "emit nolt://...", "quit 0", ...).
    std::vector<std::string> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<Notification> notifications() {
        std::lock_guard lock(mu_);
        return notifications_;
    }
    // Waits until `ready` holds for the recorded state or the timeout passes.
    bool wait_for(std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, ready);
    }

    bool open_result = true;

private:
    void record(std::string call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
        cv_.notify_all();
    }

    AppDirs dirs_;
    std::recursive_mutex mu_;
    std::condition_variable_any cv_;
    std::vector<std::string> calls_;
    std::vector<Notification> notifications_;
};

// The desktop's icon as the commands leave it.
struct RecordingTray : TrayView {
    TrayMenu menu;
    std::string tooltip;
    RgbaImage icon;
    void set_menu(const TrayMenu& m) override { menu = m; }
    void set_tooltip(const std::string& t) override { tooltip = t; }
    void set_icon(const RgbaImage& i) override { icon = i; }
};

}  // namespace nolt::testing
