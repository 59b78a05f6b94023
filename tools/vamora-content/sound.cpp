#include "tools/vamora-content/sound.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/core/notice.h"
#include "platform/sound/sound.h"
#include "platform/sound/wav.h"
#include "tools/vamora-content/folder.h"

namespace vamora_content {

namespace {

std::string Sniff(const unsigned char* h, std::size_t n) {
    if (n >= 4 && std::memcmp(h, "fLaC", 4) == 0) return "a FLAC recording";
    if (n >= 4 && std::memcmp(h, "OggS", 4) == 0) return "an Ogg recording";
    if (n >= 3 && std::memcmp(h, "ID3", 3) == 0) return "an MP3 recording";
    if (n >= 2 && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0) return "an MP3 recording";
    if (n >= 8 && std::memcmp(h + 4, "ftyp", 4) == 0) return "an M4A/AAC recording";
    return "";
}

// libmpg123, under libsndfile, writes its own "Note: ..." lines on stderr while it reads a
// damaged MP3, ahead of and unlike the tool's one refusal. Its handle is libsndfile's, so it cannot
// be told to be quiet: stderr goes nowhere while a recording is read.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (m_saved < 0) return;
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

std::string Seconds(sf_count_t frames, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / rate);
    return text;
}

// MP3 files without a frame count in their header state a length estimated from their size and
// first frames, which a sound of changing bit rate misses by a little either way; more than a
// tenth of a second and 2 % short is a file that ends early.
bool ShortOfStatedLength(const SF_INFO& info, sf_count_t framesRead) {
    const sf_count_t missing = info.frames - framesRead;
    return missing * 10 > info.samplerate && missing * 50 > info.frames;
}

}  // namespace

SoundVerdict ExamineSound(const std::string& path) {
    SoundVerdict v;
    // The player's own check. The line it says on stderr is the program's; the tool says it here.
    platform::notice::SetSink([](const std::string&) {});
    const std::string why = platform::sound::CheckSound(CString::FromUtf8(path));
    platform::notice::SetSink({});
    if (why.empty()) {
        v.plays = true;
        return v;
    }
    v.why = why == "missing" ? "it cannot be opened for reading" : why;
    // A recording the import converts is named as what it is.
    std::string unread;
    const auto head = ReadBounded(path, 12, unread);
    if (!head) {
        if (unread != "no such file") v.why = unread;
        return v;
    }
    const std::string kind = Sniff(head->data(), head->size());
    if (!kind.empty()) v.why = "it is " + kind + ", not a WAV file (vamora-content import converts it)";
    return v;
}

namespace {

// A growing WAV file in memory, written by libsndfile through its virtual file calls.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t MemLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : static_cast<sf_count_t>(f->bytes.size());
    f->at = std::max<sf_count_t>(0, base + offset);
    return f->at;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t left = std::max<sf_count_t>(0, static_cast<sf_count_t>(f->bytes.size()) - f->at);
    const sf_count_t n = std::min(count, left);
    if (n > 0) std::memcpy(out, f->bytes.data() + f->at, static_cast<std::size_t>(n));
    f->at += n;
    return n;
}
sf_count_t MemWrite(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    if (static_cast<std::size_t>(f->at + count) > f->bytes.size()) f->bytes.resize(static_cast<std::size_t>(f->at + count));
    std::memcpy(f->bytes.data() + f->at, in, static_cast<std::size_t>(count));
    f->at += count;
    return count;
}
sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

}  // namespace

bool PlaysAsWav(const std::vector<std::uint8_t>& bytes) {
    auto read = [&bytes](std::uint64_t offset, void* out, std::size_t n) {
        if (offset > bytes.size() || n > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, n);
        return true;
    };
    return platform::sound::detail::ParseWav(bytes.size(), read).has_value();
}

std::optional<std::vector<std::uint8_t>> ConvertToWav(const std::string& from, std::string& why) {
    // libsndfile's own message for a file it does not know speaks of pipes and system errors. Only
    // a regular file is read, opened without waiting (a pipe would never end).
    const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = fd < 0 ? (errno == ENOENT ? "no such file" : std::string("it cannot be opened: ") + std::strerror(errno))
              : S_ISDIR(st.st_mode) ? "it is a folder, not a recording"
                                    : "it is not a file (a pipe, a device or a socket)";
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QuietStderr quiet;
    SF_INFO info{};
    SNDFILE* in = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!in) {
        why = "it is not a WAV, FLAC, Ogg or MP3 recording, or it is damaged";
        return std::nullopt;
    }
    if (info.samplerate < 1000 || info.samplerate > 384000 || info.channels < 1) {
        why = "its sample rate of " + std::to_string(info.samplerate) + " Hz is not one the device plays";
        sf_close(in);
        return std::nullopt;
    }
    const int channels = info.channels > 2 ? 2 : info.channels;
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    MemoryFile memory;
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &outInfo, &memory);
    if (!out) {
        why = std::string("the WAV data cannot be made: ") + sf_strerror(nullptr);
        sf_close(in);
        return std::nullopt;
    }
    // Read as floats, which libsndfile scales to full scale for every kind of file: read as
    // shorts, a float WAV comes out unscaled (its samples within +-1.0 become 0) and its peaks
    // beyond full scale wrap. Beyond full scale is clipped here instead.
    std::vector<float> block(static_cast<std::size_t>(4096) * info.channels);
    std::vector<short> mixed(static_cast<std::size_t>(4096) * channels);
    bool ok = true;
    sf_count_t framesRead = 0;
    for (;;) {
        const sf_count_t frames = sf_readf_float(in, block.data(), 4096);
        if (frames <= 0) break;
        framesRead += frames;
        for (sf_count_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) {
                // Channels beyond the second are mixed into the first two, alternately.
                double sum = 0;
                int count = 0;
                for (int s = c; s < info.channels; s += channels, ++count)
                    sum += block[static_cast<std::size_t>(f) * info.channels + s];
                const double level = std::clamp(sum / (count ? count : 1) * 32768.0, -32768.0, 32767.0);
                mixed[static_cast<std::size_t>(f) * channels + c] = static_cast<short>(std::lrint(level));
            }
        sf_writef_short(out, mixed.data(), frames);
        if (memory.bytes.size() > platform::sound::detail::kMaxWavBytes) {
            why = "it is too long: as a WAV it would be over 64 MB, which the device does not play";
            ok = false;
            break;
        }
    }
    // A recording whose file ends before the length it states was cut while it was copied; the
    // part that is there would be imported as if it were the whole. Refused, so that the folder
    // keeps no half sound and the caregiver copies the recording again.
    if (ok && info.frames > 0 && framesRead < info.frames && ShortOfStatedLength(info, framesRead)) {
        why = "it ends after " + Seconds(framesRead, info.samplerate) + " of the " +
              Seconds(info.frames, info.samplerate) +
              " it states: the file is cut short (copy the recording again from where it was made)";
        ok = false;
    }
    sf_close(in);
    sf_close(out);
    if (!ok) return std::nullopt;
    if (!PlaysAsWav(memory.bytes)) {
        why = "it holds no sound the device can play";
        return std::nullopt;
    }
    return std::move(memory.bytes);
}

}  // namespace vamora_content
