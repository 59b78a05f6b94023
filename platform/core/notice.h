// Plain lines on stderr for the person who looks after the device: each file the program could
// not use and why, a summary of the content at start, a setting that is refused. Unlike the debug
// trace these are in every build, the release build too. Each line is said once in a process
// (a file refused again at every play is named once), and none is said per timer tick.
#pragma once

#include <functional>
#include <string>

#include "platform/core/cstring.h"

namespace platform::notice {

// "Vamora: " + text, once.
void Say(const std::string& text);

// "Vamora: <file name>: <what>: <why>", e.g. "Vamora: B00002.jpg: not shown: the file ends too
// early". Only the last component of the path is named; an empty why says nothing.
void NotUsed(const CString& path, const char* what, const std::string& why);

// The setting is not understood: one line naming the variable, its value and what is accepted,
// and the process ends with exit code 2.
[[noreturn]] void RefuseSetting(const char* name, const std::string& value, const char* accepted);

// A new content is loaded: the lines said so far may be said again, so that its report is whole.
void ForgetSaid();

// For tests: every line goes to the sink instead of stderr (an empty function restores stderr),
// and the lines said so far are forgotten, so that they can be said again.
using Sink = std::function<void(const std::string& line)>;
void SetSink(Sink sink);

}  // namespace platform::notice
