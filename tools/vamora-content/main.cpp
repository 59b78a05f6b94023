// vamora-content: tools for the people who prepare the program's content.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vamora-content/cli.h"

int main(int argc, char** argv) {
    // A report piped into `head` ends early; the tool still cleans up and exits with its code.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    int rc = vamora_content::RunCommandLine(args, std::cout, std::cerr);
    // A report that could not be written (a full disk, /dev/full) is a failure, said on stderr;
    // a reader that stopped early (`| head`) is not.
    errno = 0;
    const bool failed = !std::cout.flush() || std::fflush(stdout) != 0 || std::ferror(stdout);
    const int saved = errno;
    if (failed && saved != EPIPE) {
        // A change that was made is said to be, so that nobody makes it a second time.
        const bool changed = rc == 0 && !args.empty() &&
                             (args[0] == "import" || args[0] == "remove" || args[0] == "move" || args[0] == "caption" ||
                              args[0] == "init" || args[0] == "undo" || args[0] == "redo");
        std::cerr << "vamora-content: what it had to say could not be written"
                  << (saved ? std::string(": ") + std::strerror(saved) : std::string())
                  << (changed ? " (the " + args[0] + " itself was done)" : std::string()) << "\n";
        if (rc == 0) rc = 1;
    }
    return rc;
}
