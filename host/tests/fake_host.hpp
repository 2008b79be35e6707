#pragma once
// A HostPort that records what core code asked of the desktop, for tests without a display.
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_port.hpp"

namespace nolt::testing {

class FakeHost : public HostPort {
public:
    explicit FakeHost(AppDirs dirs = {}) : dirs_(std::move(dirs)) {}

    void post_to_main(std::function<void()> fn) override { fn(); }
    const AppDirs& dirs() const override { return dirs_; }
    void show_main() override { ++show_main_calls; }
    void toggle_mini() override { ++toggle_calls; }
    void emit_to_pages(const std::string& event, const nlohmann::json&, const std::string&) override {
        std::lock_guard lock(mu);
        events.push_back(event);
    }
    void notify(const std::string& title, const std::string& body) override {
        std::lock_guard lock(mu);
        notices.emplace_back(title, body);
    }
    bool open_with_system(const std::string& uri) override {
        std::lock_guard lock(mu);
        opened.push_back(uri);
        return true;
    }
    void quit(int code) override { quit_code = code; }

    std::mutex mu;
    int show_main_calls = 0;
    int toggle_calls = 0;
    int quit_code = -1;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<std::string> opened;

private:
    AppDirs dirs_;
};

}  // namespace nolt::testing
