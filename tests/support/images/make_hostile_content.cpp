// make_hostile_content OUT [FAMILY...]: makes OUT/<family>/UserData for each family named, or for
// all of them; lists the families with --list.
#include <cstdio>
#include <cstring>

#include "tests/support/images/hostile_content.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT [FAMILY...] | --list\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--list") == 0) {
        for (const auto& f : testsupport::HostileFamilies()) std::printf("%s\n", f.name.c_str());
        return 0;
    }
    std::vector<std::string> wanted(argv + 2, argv + argc);
    if (wanted.empty()) {
        for (const auto& f : testsupport::HostileFamilies()) wanted.push_back(f.name);
    }
    int failed = 0;
    for (const std::string& name : wanted) {
        if (!testsupport::MakeHostileContent(name, std::filesystem::path(argv[1]) / name)) {
            std::fprintf(stderr, "%s: could not be made\n", name.c_str());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
