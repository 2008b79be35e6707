// Random command requests, JSON or raw bytes, with or without an "x-id" header: the dispatcher
// must answer every one exactly once without crashing or hanging.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>

#include "dispatcher.hpp"
#include "fake_host.hpp"
#include "local_ai_state_for_tests.hpp"

namespace {

struct World {
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("nolt-fuzz-" + std::to_string(getpid()));
    nolt::testing::FakeHost host{nolt::AppDirs{root / "data", root / "cache"}};
    nolt::TaskPool tasks{2};
    nolt::CommandContext ctx{host, nolt::testing::local_ai_state_for_tests(), tasks};
};

World& world() {
    static World* w = [] {
        auto* made = new World;
        std::atexit([] { std::filesystem::remove_all(world().root); });
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0 picks the name (mostly one of the nineteen), byte 1 the shape of the request.
    std::string name = data[0] < 19 * 12 ? nolt::COMMAND_NAMES[data[0] % 19] : std::string("get_active_hotke") + char(data[0]);
    const std::uint8_t shape = data[1];
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);

    nolt::InvokeRequest req;
    req.window = shape & 1 ? "mini" : "main";
    req.name = std::move(name);
    if (shape & 2) {
        // The header value is the input up to the first NUL.
        req.headers["x-id"] = rest.substr(0, rest.find('\0'));
    }
    if (shape & 4) {
        req.body = nolt::Bytes(rest.begin(), rest.end());
    } else {
        auto parsed = nlohmann::json::parse(rest, nullptr, /*allow_exceptions=*/false);
        req.body = parsed.is_discarded() ? nlohmann::json::object() : std::move(parsed);
    }

    auto answered = std::make_shared<std::promise<void>>();
    auto replies = std::make_shared<int>(0);
    auto done = answered->get_future();
    bool handled = nolt::dispatch_command(
        req,
        [answered, replies](nolt::InvokeReply reply) {
            if (++*replies != 1) std::abort();  // exactly once
            if (reply.kind == nolt::InvokeReply::Kind::Json) (void)reply.value.dump();
            answered->set_value();
        },
        world().ctx);
    if (handled) done.wait();
    return 0;
}
