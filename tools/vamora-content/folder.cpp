/*
 * Gives the tool the program's view of a content folder: names formed by kelcontent, lookup
 * through platform::fs::ResolvePath (case and Unicode form ignored), and reads through
 * platform::fs::ReadFile. SeriesOf runs kelcontent::LoadSeries with a callback that asks examine
 * for each photo's verdict, then pairs the verdicts with numbers 1 to report.end − 1 and says why
 * the photo numbered report.end stops the series.
 */
#include "tools/vamora-content/folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/fs/fs.h"

namespace vamora_content {

std::string NumberedName(char prefix, int number, const std::string& extension) {
    return kelcontent::NumberedName(prefix, number, extension);
}

std::string Join(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name, and a trailing slash is not doubled: "a/" and "B.jpg"
    // give "a/B.jpg", as do "a" and "B.jpg".
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool Opens(const std::string& folder, const std::string& name) {
    return FileExists(CString::FromUtf8(Join(folder, name)));
}

std::optional<std::string> FoundAs(const std::string& folder, const std::string& name) {
    const auto path = platform::fs::ResolvePath(CString::FromUtf8(Join(folder, name)));
    if (!path) return std::nullopt;
    // With no '/', npos + 1 wraps to 0 and the whole path is kept.
    return path->substr(path->find_last_of('/') + 1);
}

std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path, std::size_t maxBytes, std::string& why) {
    struct stat st {};
    // The type is tested before anything is opened, so a pipe or device is refused without
    // blocking; stat follows links, so a link to a regular file is read.
    if (::stat(path.c_str(), &st) != 0) {
        why = errno == ENOENT ? "no such file" : std::string("it cannot be opened for reading: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a folder, not a file";
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a file (a pipe, a device or a socket)";
        return std::nullopt;
    }
    auto bytes = platform::fs::ReadFile(CString::FromUtf8(path), maxBytes);
    if (!bytes) why = "it cannot be opened for reading";
    return bytes;
}

int SeriesEnd(const std::string& folder) {
    const CString prefix = CString::FromUtf8(Join(folder, ToUtf8(kelcontent::kSeriesPrefix)));
    // An empty folder gives 1: a series with no photos.
    int n = 1;
    while (kelcontent::SeriesGoesOn(kelcontent::SeriesPhotoPath(prefix, n))) ++n;
    return n;
}

Series SeriesOf(const std::string& folder,
                const std::function<PhotoVerdict(const std::string& path)>& examine) {
    Series series;
    // The program's rule and the decoder's own load of each photo for its place; the program's
    // panel keeps what it loads, which the tool has no display for.
    std::vector<PhotoVerdict> verdicts;
    const kelcontent::SeriesReport report = kelcontent::LoadSeries(
        CString::FromUtf8(Join(folder, ToUtf8(kelcontent::kSeriesPrefix))), [&](int n, const CString&) {
            // The tool reads the file under its name on disk, which the program's lookup finds.
            const std::string name = NumberedName('B', n, ".jpg");
            verdicts.push_back(examine(Join(folder, FoundAs(folder, name).value_or(name))));
            const std::string& why = verdicts.back().why;
            // A verdict that does not decode but gives no reason still gets one, so an empty
            // string always means the photo is accepted.
            return verdicts.back().decodes ? std::string() : why.empty() ? std::string("it cannot be shown") : why;
        });
    // Photos that do not decode are skipped, so length can be less than report.end − 1.
    series.length = static_cast<int>(report.loaded.size());
    for (int n = 1; n < report.end; ++n) {
        SeriesPhoto photo;
        photo.number = n;
        const std::string name = NumberedName('B', n, ".jpg");
        photo.file = FoundAs(folder, name).value_or(name);
        // Each callback call appended one verdict, read here as verdict n − 1 for photo n.
        photo.verdict = verdicts[static_cast<std::size_t>(n - 1)];
        series.photos.push_back(photo);
    }
    series.endNumber = report.end;
    const std::string name = NumberedName('B', report.end, ".jpg");
    const auto found = FoundAs(folder, name);
    struct stat st {};
    // A missing name, a folder under that name, and anything else, including a failed stat, each
    // get their own reason.
    if (!found)
        series.endWhy = name + " is missing";
    else if (stat(Join(folder, *found).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        series.endWhy = *found + " is a folder";
    else
        series.endWhy = *found + " cannot be opened for reading";
    return series;
}

}  // namespace vamora_content
