#pragma once
// The fatal-error hook: whatever cannot be recovered from writes one "[nolt panic] " line to
// standard error and aborts the process. Nothing else in the host aborts.
#include <source_location>
#include <string>
#include <string_view>

namespace nolt {

// Installs the hook for uncaught C++ exceptions (std::terminate) and fatal signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). The first thing the process does.
void install_panic_hook();

// The line the hook writes: "[nolt panic] <where>: <message>\n".
std::string panic_line(std::string_view where, std::string_view message);

// The fatal-error hook: writes that line to standard error and returns; the caller aborts.
void panic_hook(std::string_view where, std::string_view message);

// Writes the hook's line and aborts. `where` defaults to the caller's file and line.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace nolt
