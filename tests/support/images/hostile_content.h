// Content folders of the kinds a caregiver may copy from a phone, a camera or a web page, made
// fresh each time: decompression bombs, damaged and odd photos, special files under content
// names, broken and huge sounds, hostile captions, a very long series, names in other forms and
// cases, a content folder that is a file or is missing. Each family sits beside a few ordinary
// files, so that what can still be shown is shown.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct HostileFamily {
    std::string name;
    // A piece of what the program must say about it on stderr.
    std::string says;
    // Hundreds of megapixels to make and decode: a minute rather than a second on a busy machine.
    bool large = false;
};

std::vector<HostileFamily> HostileFamilies();

// Makes programFolder/UserData (or what stands in its place) for the family; false for an
// unknown family or a file that could not be made.
bool MakeHostileContent(const std::string& family, const std::filesystem::path& programFolder);

}  // namespace testsupport
