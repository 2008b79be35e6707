/*
 * Turns an unrecoverable failure into one line on standard error followed by the end of the
 * process. Uncaught exceptions and fatal() both go through panic_hook and then abort_now, while
 * signals take their own path, which builds no string. Exceptions and signals are covered only
 * once install_panic_hook has run; fatal() works without it.
 */
#include "panic.hpp"

#include "text_io.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include <unistd.h>

namespace nolt {

namespace {

void write_str(const char* text) { write_all(STDERR_FILENO, text, std::strlen(text)); }

[[noreturn]] void abort_now() {
    // The hook has spoken; the abort itself must not print a second line.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

[[noreturn]] void on_terminate() {
    std::string message = "uncaught exception";
    // The pointer is null when terminate was reached with no active exception, for example by
    // destroying a joinable std::thread. Otherwise rethrowing is what gives access to what().
    if (auto ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "uncaught exception of unknown type";
        }
    } else {
        message = "std::terminate called";
    }
    panic_hook("std::terminate", message);
    abort_now();
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (invalid memory access)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic fault)";
        case SIGABRT: return "SIGABRT (aborted)";
    }
    return "fatal signal";
}

void on_fatal_signal(int sig) {
    // Only async-signal-safe calls here.
    write_str("[nolt panic] signal: ");
    write_str(signal_name(sig));
    write_str("\n");
    // With the default action back in place, the raise below ends the process by the same signal,
    // so its exit status still names the real cause.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

std::string panic_line(std::string_view where, std::string_view message) {
    std::string line = "[nolt panic] ";
    line += where;
    line += ": ";
    line += message;
    line += '\n';
    return line;
}

void panic_hook(std::string_view where, std::string_view message) {
    std::string line = panic_line(where, message);
    write_all(STDERR_FILENO, line.data(), line.size());
}

void install_panic_hook() {
    std::set_terminate(on_terminate);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER leaves the signal unblocked inside its own handler, so the raise there acts at
    // once.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

void fatal(std::string_view message, std::source_location where) {
    panic_hook(std::string(where.file_name()) + ":" + std::to_string(where.line()), message);
    abort_now();
}

}  // namespace nolt
