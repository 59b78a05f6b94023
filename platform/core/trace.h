// Debug output: trace lines and assertions. An assertion reports the source file and line and
// then execution goes on, as on the handheld without a debugger attached.
//
// Where lines go: every line reaches the sink a test installs; otherwise stderr in debug builds,
// and the file named by VAMORA_TRACE_FILE in any build.
#pragma once

#include <functional>
#include <string>

void AfxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AfxAssertFailedLine(const char* file, int line, const char* expression);

#define TRACE(...) ::AfxTrace(__VA_ARGS__)
#define ASSERT(cond) ((cond) ? (void)0 : ::AfxAssertFailedLine(__FILE__, __LINE__, #cond))
#define VERIFY(cond) ASSERT(cond)

namespace platform {
// Receives every trace line (and every assertion report) in place of the normal output.
// Pass an empty function to restore it. Set it before threads that trace are started.
using TraceSink = std::function<void(const std::string& line)>;
void SetTraceSink(TraceSink sink);
// Number of failed assertions so far in this process.
int AssertionFailures();
}  // namespace platform
