// The content folder as the program finds it: the names it forms, the files its lookup finds
// (letter case and Unicode form ignored), and the series it makes of the numbered photos.
#pragma once

#include <functional>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace vamora_content {

// "B" and 7 and ".jpg" give "B00007.jpg", the number written as the program writes it.
std::string NumberedName(char prefix, int number, const std::string& extension);

// folder/name, with one separator between them.
std::string Join(const std::string& folder, const std::string& name);

// The program's own test: whether the file the program would open for that name opens.
bool Opens(const std::string& folder, const std::string& name);
// The name on disk that the program's lookup finds for a name it asks for, or nothing.
std::optional<std::string> FoundAs(const std::string& folder, const std::string& name);

// At most maxBytes of a file, read by the program's own rule (platform::fs::ReadFile): only a
// regular file, opened without waiting on a pipe or a device. Nothing, with why in a few words
// ("it is not a file (a pipe, a device or a socket)"), when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path, std::size_t maxBytes, std::string& why);

// Whether a photo decodes, and why not.
struct PhotoVerdict {
    bool decodes = false;
    std::string why;  // empty when it decodes
    int width = 0;  // as decoded
    int height = 0;
    int orientation = 1;  // EXIF orientation, 1 when none
    // A JPEG beyond the decoder's limits is decoded at a reduced scale (eighths) of its full size.
    int scaleEighths = 8;
    int fullWidth = 0;
    int fullHeight = 0;
    bool jpeg = false;
    // A photo shown smaller than itself is decoded a few rows at a time, never whole; but the
    // decoder of a progressive JPEG holds all its coefficients while it decodes: these bytes.
    std::uint64_t coefficientBytes = 0;
};

struct SeriesPhoto {
    int number = 0;
    std::string file;  // the name on disk
    PhotoVerdict verdict;
};

struct Series {
    std::vector<SeriesPhoto> photos;  // every numbered photo that opens, 1 upwards
    int length = 0;                    // the activities shown: the photos that decode
    int endNumber = 1;                 // the first number whose photo cannot be opened
    std::string endWhy;
};

// The first number whose photo cannot be opened: the series' photos are the numbers below it.
int SeriesEnd(const std::string& folder);

// The series by the program's rule (kelcontent::LoadSeries), each photo that opens loaded and
// described by examine: it is skipped when examine says it does not decode.
Series SeriesOf(const std::string& folder, const std::function<PhotoVerdict(const std::string& path)>& examine);

}  // namespace vamora_content
