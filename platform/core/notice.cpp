/*
 * Writes each notice line at most once per process, to stderr or to a test sink. One
 * heap-allocated state holds a mutex, the set of lines already said and the sink. Say builds the
 * full line, drops it if the set already holds it and otherwise sends it on, all under the mutex.
 * NotUsed and RefuseSetting format their text and go through Say. ForgetSaid and SetSink empty the
 * set so that lines can be said again.
 */
#include "platform/core/notice.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace platform::notice {
namespace {

struct State {
    std::mutex mutex;
    std::unordered_set<std::string> said;
    Sink sink;
};

State& S() {
    static State* s = new State;  // lives until exit: worker threads may still report
    return *s;
}

std::string LastComponent(const std::string& path) {
    // Either slash ends a component, so a Windows-style path also names only the file; a path with
    // neither is returned whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void Say(const std::string& text) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    std::string line;
    try {
        line = "Vamora: " + text + "\n";
        // The whole line is the key, so identical text is said once.
        if (!s.said.insert(line).second) return;
    } catch (const std::bad_alloc&) {
        // Short of memory the line is still said, perhaps more than once.
        std::fputs("Vamora: ", stderr);
        std::fputs(text.c_str(), stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
        return;
    }
    if (s.sink) {
        // Called with the mutex held, so lines from different threads reach the sink one at a
        // time; a sink that calls Say would deadlock.
        s.sink(line);
        return;
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void NotUsed(const CString& path, const char* what, const std::string& why) {
    // An empty reason means nothing is reported.
    if (why.empty()) return;
    Say(LastComponent(path.ToUtf8()) + ": " + what + ": " + why);
}

void RefuseSetting(const char* name, const std::string& value, const char* accepted) {
    Say(std::string(name) + "=" + value + " is not understood: " + accepted);
    // Exits even when the line was said before and so is not printed again.
    std::exit(2);
}

void ForgetSaid() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.said.clear();
}

void SetSink(Sink sink) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
    // Clearing the set lets a test see lines the process said before the sink was set.
    s.said.clear();
}

}  // namespace platform::notice
