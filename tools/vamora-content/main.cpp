// vamora-content: tools for the people who prepare the program's content.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vamora-content/cli.h"

int main(int argc, char** argv) {
    // A report piped into `head` ends early; the tool still cleans up and exits with its code.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return vamora_content::RunCommandLine(args, std::cout, std::cerr);
}
