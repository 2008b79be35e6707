#pragma once
// The local engine's state as the dispatcher tests hand it to the commands.
#include "dispatcher.hpp"
#include "local_ai.hpp"

namespace nolt::testing {

inline LocalAiState& local_ai_state_for_tests() {
    static LocalAiState state;
    return state;
}

}  // namespace nolt::testing
