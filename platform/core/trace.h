// Debug output: trace lines and assertions. An assertion reports the source file and line and
// then execution goes on, as on the handheld without a debugger attached.
//
// Where lines go: every line reaches the sink a test installs; otherwise stderr, and the file
// named by VAMORA_TRACE_FILE.
//
// A release build (NDEBUG) compiles TRACE and ASSERT out, as the handheld's release build did:
// their arguments are neither evaluated nor traced, but still compiled inside sizeof, so the
// format is checked and a variable kept only for an assertion does not become unused.
#pragma once

#include <functional>
#include <string>

void AfxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AfxAssertFailedLine(const char* file, int line, const char* expression);

#ifdef NDEBUG
#define TRACE(...) ((void)sizeof((::AfxTrace(__VA_ARGS__), 0)))
#define ASSERT(cond) ((void)sizeof(!(cond)))
#else
#define TRACE(...) ::AfxTrace(__VA_ARGS__)
#define ASSERT(cond) ((cond) ? (void)0 : ::AfxAssertFailedLine(__FILE__, __LINE__, #cond))
#endif

namespace platform {
// Receives every trace line (and every assertion report) in place of the normal output.
// Pass an empty function to restore it. Set it before threads that trace are started.
using TraceSink = std::function<void(const std::string& line)>;
void SetTraceSink(TraceSink sink);
// Number of failed assertions so far in this process.
int AssertionFailures();
}  // namespace platform
