#include "tools/vamora-content/folder.h"

#include <sys/stat.h>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "platform/fs/fs.h"

namespace vamora_content {

std::string NumberedName(char prefix, int number, const std::string& extension) {
    return std::string(1, prefix) + IntText5(number).ToUtf8() + extension;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool Opens(const std::string& folder, const std::string& name) {
    return FileExists(CString::FromUtf8(Join(folder, name)));
}

std::optional<std::string> FoundAs(const std::string& folder, const std::string& name) {
    const auto path = platform::fs::ResolvePath(CString::FromUtf8(Join(folder, name)));
    if (!path) return std::nullopt;
    return path->substr(path->find_last_of('/') + 1);
}

Series SeriesOf(const std::string& folder, const std::function<PhotoVerdict(const std::string& path)>& examine) {
    Series series;
    for (int n = 1;; ++n) {
        const std::string name = NumberedName('B', n, ".jpg");
        if (!Opens(folder, name)) {
            series.endNumber = n;
            const auto found = FoundAs(folder, name);
            struct stat st {};
            if (!found)
                series.endWhy = name + " is missing";
            else if (stat(Join(folder, *found).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                series.endWhy = *found + " is a folder";
            else
                series.endWhy = *found + " cannot be opened for reading";
            return series;
        }
        SeriesPhoto photo;
        photo.number = n;
        photo.file = FoundAs(folder, name).value_or(name);
        photo.verdict = examine(Join(folder, photo.file));
        if (photo.verdict.decodes) ++series.length;
        series.photos.push_back(photo);
    }
}

}  // namespace vamora_content
