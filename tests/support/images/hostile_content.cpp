/*
 * Builds content folders that stress how the program loads photos, captions and sounds, one folder
 * per named family. Makers maps each family name to a function that writes a UserData folder. Most
 * of them first write Ordinary's valid content and then replace, damage or remove one or two of
 * its files. MakeHostileContent clears the old UserData, runs the maker, and turns filesystem
 * exceptions into false. HostileFamilies lists the family names again, each with a text, and a
 * name that Makers lacks makes MakeHostileContent return false.
 */
#include "tests/support/images/hostile_content.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "tests/support/images/image_files.h"

namespace testsupport {
namespace fs = std::filesystem;
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes low byte first, as RIFF stores its numbers: 0x12345678 becomes 78 56 34 12.
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A 16-bit mono 8 kHz WAV header; the sizes are given so that they can lie.
Bytes WavHeader(std::uint32_t riffSize, std::uint32_t fmtSize, std::uint32_t dataSize) {
    // After "fmt " come PCM format 1, one channel, 8000 samples a second, 16000 bytes a second, 2
    // bytes per frame and 16 bits. With the data size last, the header is 44 bytes.
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, riffSize);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, fmtSize);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, 8000);
    Put32(b, 16000);
    Put16(b, 2);
    Put16(b, 16);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, dataSize);
    return b;
}

Bytes Wav(std::uint32_t samples) {
    // This header is consistent: the RIFF size counts the 36 header bytes after it plus the data.
    // For example, 800 samples give a RIFF size of 1636 and 1600 bytes of zero samples.
    Bytes b = WavHeader(36 + samples * 2, 16, samples * 2);
    b.resize(b.size() + samples * 2, 0);
    return b;
}

// Both overloads go to WriteBytes and pass its result on, so a failed write makes the maker return
// false.
bool Write(const fs::path& p, const Bytes& b) { return WriteBytes(p.string(), b); }
bool Write(const fs::path& p, const std::string& s) { return WriteBytes(p.string(), s); }

Bytes Photo(int seed) {
    // The size depends on the seed, so photos differ: seed 0 gives 64 x 48, seed 2 gives 80 x 64
    // and seed 5 gives 72 x 64.
    return EncodeJpeg(Pattern(64 + 8 * (seed % 4), 48 + 8 * (seed % 3), seed));
}

// A title, three activities with captions and sounds, and the two other sounds.
bool Ordinary(const fs::path& u) {
    // The && chain stops at the first failed write, and ok && in the loop does the same, so any
    // single failure makes the result false.
    fs::create_directories(u);
    bool ok = Write(u / "TitlePhoto.Jpg", Photo(0)) && Write(u / "TitlePhoto.txt", "Hej") &&
              Write(u / "TitleSound.wav", Wav(800)) && Write(u / "NuGörViDet.wav", Wav(800));
    for (int n = 1; n <= 3; ++n) {
        // The prefix suits only one-digit n, which gives the names B00001 to B00003.
        const std::string b = "B0000" + std::to_string(n);
        ok = ok && Write(u / (b + ".jpg"), Photo(n)) && Write(u / (b + ".txt"), "Aktivitet " + std::to_string(n)) &&
             Write(u / (b + ".wav"), Wav(800));
    }
    return ok;
}

// The scans of a progressive file after its first, repeated until there are thousands.
Bytes ThousandsOfScans() {
    // A progressive encoding asked for 190 scans is the source. Its second start-of-scan marker
    // marks where the repeatable part begins.
    Bytes jpeg = EncodeJpeg(Pattern(64, 48, 4), {.progressive = true, .scans = 190});
    std::size_t first = 0;
    std::size_t second = 0;
    // Finds the first two FF DA start-of-scan markers. Everything from the second marker up to the
    // end marker is appended 15 more times; 190 scans would give 190 + 15 x 189 = 3025 in all.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            if (first == 0) {
                first = i;
            } else {
                second = i;
                break;
            }
        }
    }
    // If no second marker is found, an empty file is returned.
    if (second == 0 || jpeg.size() < 2) return {};
    const Bytes rest(jpeg.begin() + static_cast<long>(second), jpeg.end() - 2);  // without the end marker
    Bytes out(jpeg.begin(), jpeg.end() - 2);
    for (int i = 0; i < 15; ++i) out.insert(out.end(), rest.begin(), rest.end());
    // The FF D9 end marker is put back once, after the last copy.
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

Bytes TwelveBit() {
    Bytes jpeg = Photo(5);
    // In the first FF C0 frame header, byte 4 follows the two-byte length and holds the sample
    // precision. Setting it to 12 makes the file claim 12-bit samples, while its scan data is
    // still the 8-bit encoding. Without such a header the photo is left as it is.
    for (std::size_t i = 0; i + 4 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 4] = 12;
            break;
        }
    }
    return jpeg;
}

// A pictogram as they are drawn for this field: a black ring on a transparent background whose
// hidden colour is black too, so that only the transparency tells them apart.
Bytes Pictogram(int width, int height) {
    // Each pixel's distance from the centre is divided by half the height, and the ring where 0.6
    // < r < 0.8 is opaque. At 640 x 480 that ring lies between 144 and 192 pixels from the centre.
    return EncodePngRows(width, height, false, [=](int y, std::vector<Rgba>& row) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - width / 2.0, dy = y - height / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy) / (height / 2.0);
            row[static_cast<std::size_t>(x)] = Rgba{0, 0, 0, static_cast<std::uint8_t>(r > 0.6 && r < 0.8 ? 255 : 0)};
        }
    });
}

// Soft gradients, cheap to make and to store, but a picture of real size for the decoder.
Bytes LargePng(int width, int height, bool interlaced) {
    return EncodePngRows(width, height, interlaced, [=](int y, std::vector<Rgba>& row) {
        // Red rises with x and green with y in integer steps: x = 4000 of a width of 8000 gives
        // 4000 * 255 / 8000 = 127.
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = Rgba{static_cast<std::uint8_t>(x * 255 / width),
                                                    static_cast<std::uint8_t>(y * 255 / height), 128, 255};
    });
}

// Activities 1 to count all the same photo, as hard links where the file system has them.
bool Series(const fs::path& u, const Bytes& photo, int count) {
    // Activity 1 is written once, and the other names are hard links to it. Where links work, the
    // disk holds a single photo however many names there are.
    if (!Write(u / "B00001.jpg", photo)) return false;
    for (int n = 2; n <= count; ++n) {
        char name[16];
        // %05d pads the number to five digits, so 2 gives B00002 and 10000 gives B10000.
        std::snprintf(name, sizeof name, "B%05d.jpg", n);
        // An existing name is removed first because create_hard_link fails on it.
        fs::remove(u / name);
        std::error_code error;
        fs::create_hard_link(u / "B00001.jpg", u / name, error);
        // copy_file without an error code throws on failure, and MakeHostileContent turns that
        // into false.
        if (error && !fs::copy_file(u / "B00001.jpg", u / name)) return false;
    }
    return true;
}

// ---- Short memory, float sounds, large title photos ----

// 31 phone photos (4000 x 3000): the title and 30 activities, one encoded photo under every name.
// On a large screen they keep more than a small device has; the program shows what it can.
bool PhonePhotos(const fs::path& u) {
    // One 4000 x 3000 encode serves all 31 names. It is written over Ordinary's title photo, and
    // Series writes it as B00001 and links B00002 to B00030 to it, replacing Ordinary's activity
    // photos.
    const Bytes photo = EncodeJpeg(Pattern(4000, 3000, 3), {.quality = 92});
    return Ordinary(u) && Write(u / "TitlePhoto.Jpg", photo) && Series(u, photo, 30);
}

// A 32-bit float mono WAV at 8 kHz: a sine of the given peak (above 1.0 is beyond full scale).
Bytes FloatWav(float peak, std::uint32_t samples) {
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, 36 + samples * 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, 16);
    // Format 3 is IEEE float. At 32 bits, a frame is 4 bytes and a second is 32000 bytes, and the
    // sizes below are consistent.
    Put16(b, 3);
    Put16(b, 1);
    Put32(b, 8000);
    Put32(b, 32000);
    Put16(b, 4);
    Put16(b, 32);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, samples * 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // A 440 Hz sine sampled at 8 kHz. Each float is copied bit for bit into Put32, so it is
        // stored in little-endian order; a peak of 1.5 gives samples reaching 1.5.
        const float v = peak * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * i / 8000.0));
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        Put32(b, bits);
    }
    return b;
}


const std::map<std::string, std::function<bool(const fs::path&)>>& Makers() {
    // Built once, on first use.
    static const std::map<std::string, std::function<bool(const fs::path&)>> makers = {
        {"header-bomb",
         [](const fs::path& u) {
             Bytes b = Photo(2);
             // The declared size is set through SetJpegSize, and a false from it ends this maker
             // with false.
             return Ordinary(u) && SetJpegSize(b, 65535, 65535) && Write(u / "B00002.jpg", b);
         }},
        {"scan-bomb", [](const fs::path& u) { return Ordinary(u) && Write(u / "B00002.jpg", ThousandsOfScans()); }},
        {"truncated",
         [](const fs::path& u) {
             Bytes b = Photo(2);
             // Keeping only the first half of the bytes cuts the file off partway, without its FF
             // D9 end marker.
             b.resize(b.size() / 2);
             return Ordinary(u) && Write(u / "B00002.jpg", b);
         }},
        {"zero-byte", [](const fs::path& u) { return Ordinary(u) && Write(u / "B00002.jpg", Bytes{}); }},
        {"twelve-bit", [](const fs::path& u) { return Ordinary(u) && Write(u / "B00002.jpg", TwelveBit()); }},
        {"png-and-text-as-jpg",
         [](const fs::path& u) {
             // Both files have the .jpg name of a photo, but one holds PNG bytes and the other
             // holds HTML text.
             return Ordinary(u) && Write(u / "B00001.jpg", EncodePng(Pattern(64, 48))) &&
                    Write(u / "B00002.jpg", "<html>not a photo</html>");
         }},
        {"cmyk-and-arithmetic",
         [](const fs::path& u) {
             const auto p = Pattern(64, 48);
             // The same pattern is encoded twice, once with CMYK colour and once with arithmetic
             // coding.
             return Ordinary(u) && Write(u / "B00001.jpg", EncodeJpeg(p, {.colour = JpegColour::Cmyk})) &&
                    Write(u / "B00002.jpg", EncodeJpeg(p, {.arithmetic = true}));
         }},
        {"special-files",
         [](const fs::path& u) {
             // B00002.jpg becomes a directory and B00001.txt a link to a file that does not exist.
             // B00001.wav becomes a link to itself, and TitleSound.wav a named pipe.
             if (!Ordinary(u)) return false;
             fs::remove(u / "B00002.jpg");
             fs::create_directory(u / "B00002.jpg");
             fs::remove(u / "TitleSound.wav");
             fs::remove(u / "B00001.txt");
             fs::remove(u / "B00001.wav");
             fs::create_symlink("nowhere.txt", u / "B00001.txt");
             fs::create_symlink("B00001.wav", u / "B00001.wav");
             // Only mkfifo reports failure through its result; the filesystem calls above it throw
             // instead.
             return ::mkfifo((u / "TitleSound.wav").c_str(), 0600) == 0;
         }},
        {"big-and-broken-wavs",
         [](const fs::path& u) {
             if (!Ordinary(u)) return false;
             // 30 MB of silence, its samples a hole in the file.
             const std::uint32_t samples = 15 * 1024 * 1024;
             // The header is written alone, and resize_file then extends the file with zeros. 15 x
             // 1024 x 1024 samples of 2 bytes give 31,457,280 bytes after the 44-byte header.
             if (!Write(u / "B00001.wav", WavHeader(36 + samples * 2, 16, samples * 2))) return false;
             fs::resize_file(u / "B00001.wav", 44 + samples * 2ull);
             // B00002 claims about 2 GB of data but holds only 1600 bytes of it.
             Bytes claims2GB = WavHeader(0x7FFFFFF0u, 16, 0x7FFFFFC0u);
             claims2GB.resize(claims2GB.size() + 1600, 0);
             // B00003's fmt size of 0xFFFFFFF0 points far past the end of its 1644-byte file.
             Bytes brokenChunk = WavHeader(36 + 1600, 0xFFFFFFF0u, 1600);
             brokenChunk.resize(brokenChunk.size() + 1600, 0);
             return Write(u / "B00002.wav", claims2GB) && Write(u / "B00003.wav", brokenChunk);
         }},
        {"captions",
         [](const fs::path& u) {
             std::string hundred(100, 'a');
             hundred[10] = '\xC3';  // a lead byte with no continuation
             hundred[20] = '\xFF';
             // The title caption is 10,000 continuation bytes with no lead byte and a NUL among
             // them.
             std::string tenThousand(10000, '\x80');
             tenThousand[50] = '\0';
             // B00001 is empty, and B00003 is 101 bytes, one more than the 100 that B00002 holds.
             return Ordinary(u) && Write(u / "B00001.txt", "") && Write(u / "B00002.txt", hundred) &&
                    Write(u / "B00003.txt", std::string(101, 'b')) && Write(u / "TitlePhoto.txt", tenThousand);
         }},
        {"ten-thousand-photos",
         [](const fs::path& u) {
             if (!Ordinary(u)) return false;
             // One small photo under every name: the names are what is many, not the bytes.
             const fs::path one = u / "B00001.jpg";
             // Uses the same link-or-copy loop as Series, up to B10000, with the file Ordinary
             // wrote as the one photo.
             for (int n = 2; n <= 10000; ++n) {
                 char name[16];
                 std::snprintf(name, sizeof name, "B%05d.jpg", n);
                 fs::remove(u / name);
                 std::error_code error;
                 fs::create_hard_link(one, u / name, error);
                 if (error && !fs::copy_file(one, u / name)) return false;
             }
             return true;
         }},
        {"names-in-other-forms",
         [](const fs::path& u) {
             if (!Ordinary(u)) return false;
             // Each renamed file differs from the name Ordinary gave it only in letter case or,
             // for the last one, in Unicode normal form.
             fs::rename(u / "TitlePhoto.Jpg", u / "titlephoto.JPG");
             fs::rename(u / "B00001.jpg", u / "b00001.JPG");
             fs::rename(u / "B00002.wav", u / "b00002.WAV");
             fs::rename(u / "TitleSound.wav", u / "TITLESOUND.wav");
             // Decomposed, in other letter case.
             fs::rename(u / "NuGörViDet.wav", u / "nugo\xCC\x88rvidet.WAV");
             return true;
         }},
        {"ten-progressive-photos",
         [](const fs::path& u) {
             // One progressive 8000 x 8000 encode sits behind activities 1 to 10.
             return Ordinary(u) && Series(u, EncodeJpeg(Pattern(8000, 8000, 4), {.progressive = true}), 10);
         }},
        {"progressive-over-limits",
         [](const fs::path& u) {
             // Its coefficients alone, 4:4:4 at 8192 x 8192, would take 384 MB.
             Bytes b = EncodeJpeg(Pattern(64, 48), {.progressive = true, .fullChroma = true});
             // The existing 384 MB figure comes from 8192 x 8192 x 3 components x 2 bytes per
             // coefficient = 402,653,184 bytes.
             return Ordinary(u) && SetJpegSize(b, 8192, 8192) && Write(u / "B00002.jpg", b);
         }},
        {"transparent-pngs",
         [](const fs::path& u) {
             // Both PNGs are written under the JPEG names of the title photo and activity 1.
             return Ordinary(u) && Write(u / "TitlePhoto.Jpg", Pictogram(640, 480)) &&
                    Write(u / "B00001.jpg", Pictogram(640, 480));
         }},
        {"small-file-huge-png",
         [](const fs::path& u) {
             // Rows of one colour compress to a small file, while the picture itself is 8192 x
             // 8192.
             const Bytes black = EncodePngRows(8192, 8192, false, [](int, std::vector<Rgba>& row) {
                 std::fill(row.begin(), row.end(), Rgba{0, 0, 0, 255});
             });
             return Ordinary(u) && Write(u / "B00001.jpg", black);
         }},
        {"interlaced-large-png",
         [](const fs::path& u) { return Ordinary(u) && Write(u / "B00001.jpg", LargePng(8000, 6000, true)); }},
        {"folder-is-a-file", [](const fs::path& u) { return Write(u, "not a folder"); }},
        {"missing-folder", [](const fs::path&) { return true; }},
        // ---- short memory, float sounds, large title photos ----
        {"phone-photos", PhonePhotos},
        {"float-wavs",
         [](const fs::path& u) {
             // One sine stays within full scale, and the other peaks at 1.5, half again beyond it.
             return Ordinary(u) && Write(u / "B00001.wav", FloatWav(0.5f, 4000)) &&
                    Write(u / "B00002.wav", FloatWav(1.5f, 4000));
         }},
        {"large-title-photo",
         [](const fs::path& u) {
             // A 4000 x 3000 title photo, encoded with default options, is written over
             // Ordinary's, along with a new title caption.
             return Ordinary(u) && Write(u / "TitlePhoto.Jpg", EncodeJpeg(Pattern(4000, 3000))) &&
                    Write(u / "TitlePhoto.txt", "Vi ska ut");
         }},
    };
    return makers;
}

}  // namespace

std::vector<HostileFamily> HostileFamilies() {
    // Each name here has a maker in Makers, and each pairs with a text. Three entries also carry
    // true as a third value.
    return {
        {"header-bomb", "B00002.jpg: not shown: the photo is larger than can be shown"},
        {"scan-bomb", "B00002.jpg: not shown: it has more scans than can be shown"},
        {"truncated", "B00002.jpg: not shown: the file ends too early"},
        {"zero-byte", "B00002.jpg: not shown: the file is empty"},
        {"twelve-bit", "B00002.jpg: not shown: it is a 12-bit JPEG"},
        {"png-and-text-as-jpg", "B00002.jpg: not shown: it is not a JPEG or PNG photo"},
        {"cmyk-and-arithmetic", "title photo TitlePhoto.Jpg, 3 activities (B00001-B00003)"},
        {"special-files", "TitleSound.wav: not played: it is not a regular file"},
        {"big-and-broken-wavs", "B00002.wav: not played: the WAV file is damaged"},
        {"captions", "B00003.txt: cut short: only its first 100 bytes are shown"},
        {"ten-thousand-photos", "10000 activities (B00001-B10000)"},
        {"names-in-other-forms", "title photo TitlePhoto.Jpg, 3 activities (B00001-B00003), sounds: 3 of 3\n"},
        {"ten-progressive-photos", "title photo TitlePhoto.Jpg, 10 activities (B00001-B00010)", true},
        {"progressive-over-limits",
         "B00002.jpg: not shown: it is a progressive JPEG of 8192 x 8192 pixels, whose decoding needs 384 MB of "
         "working memory, more than the 256 MB the decoder allows"},
        {"transparent-pngs", "title photo TitlePhoto.Jpg, 3 activities (B00001-B00003)"},
        {"small-file-huge-png", "title photo TitlePhoto.Jpg, 3 activities (B00001-B00003)", true},
        {"interlaced-large-png", "title photo TitlePhoto.Jpg, 3 activities (B00001-B00003)", true},
        {"folder-is-a-file", "is a file, not the content folder: there is nothing to show"},
        {"missing-folder", "is missing: there is nothing to show"},
        // ---- short memory, float sounds, large title photos ----
        {"phone-photos", "title photo TitlePhoto.Jpg, 30 activities (B00001-B00030)"},
        {"float-wavs", "title photo TitlePhoto.Jpg, 3 activities (B00001-B00003), sounds: 3 of 3\n"},
        {"large-title-photo", "title photo TitlePhoto.Jpg, 3 activities (B00001-B00003)"},
    };
}

bool MakeHostileContent(const std::string& family, const fs::path& programFolder) {
    const auto& makers = Makers();
    const auto found = makers.find(family);
    // An unknown family returns false before anything on disk is touched.
    if (found == makers.end()) return false;
    fs::create_directories(programFolder);
    std::error_code error;
    // The old UserData is removed with the error-code form, so a missing folder is not an error,
    // and every family starts from nothing.
    fs::remove_all(programFolder / "UserData", error);
    try {
        // Makers that use throwing calls such as copy_file, rename, create_directory or
        // create_symlink report their failures through the catch below.
        return found->second(programFolder / "UserData");
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}  // namespace testsupport
