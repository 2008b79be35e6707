#pragma once
// The local engine's state as the dispatcher tests hand it to the commands.
#include "dispatcher.hpp"

namespace nolt::testing {

// Placeholder storage until the local engine defines the state; the bodies that would read it
// answer without touching it.
inline LocalAiState& local_ai_state_for_tests() {
    alignas(64) static unsigned char storage[256];
    return *reinterpret_cast<LocalAiState*>(storage);
}

}  // namespace nolt::testing
