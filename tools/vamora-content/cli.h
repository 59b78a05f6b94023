// The command line of vamora-content: check, preview and import.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vamora_content {

// args without the program name. The exit code: 0, 1 or 2 as each command says.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string Usage();

}  // namespace vamora_content
