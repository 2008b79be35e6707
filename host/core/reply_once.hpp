#pragma once
// One page request gets exactly one answer: the first reply wins, later ones are dropped, and a
// request whose every ReplyFn copy goes away unanswered is answered with an error instead of
// leaving the page's promise pending for ever.
#include <functional>
#include <string>

#include "ipc.hpp"

namespace nolt {

// `finish` delivers the answer (the shell marshals it to the main loop); it runs at most once,
// on whichever thread replied or dropped the last copy.
ReplyFn reply_once(std::string request_name, std::function<void(InvokeReply)> finish);

// The answer to a request nobody replied to.
std::string dropped_request_text(const std::string& request_name);

}  // namespace nolt
