/*
 * Tests PlaySoundW's WAV player: which files it accepts, what it records, when it stays silent and
 * what an SDL audio device actually plays. Helpers build WAV bytes chunk by chunk, so a test can
 * make a well-formed file or break one field at a time. The fixture works in a fresh temporary
 * folder with a manual clock and a headless back end, and points any audio device at SDL's disk
 * driver. PlaySoundWOnDevice reads that driver's output back as float stereo frames, polling in
 * real time. TearDown shuts the player down, so each test starts with a new one.
 */
#include <gtest/gtest.h>
#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/cstring.h"
#include "platform/device/device.h"
#include "platform/sound/sound.h"

namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 64 MiB: a file of exactly this size plays, and one two bytes larger is refused.
constexpr std::uint64_t kBound = 64ull * 1024 * 1024;

// Appends the lowest bytes of value, least significant first. Higher bytes are dropped, so a
// negative number cast to uint64 comes out in two's complement at the chosen width.
void Le(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The size field is the body's length unless size overrides it, which lets a test claim more bytes
// than are there. An odd body gets a zero pad byte that the size field does not count.
Bytes Chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> size = std::nullopt) {
    Bytes out(id, id + 4);
    Le(out, size.value_or(static_cast<std::uint32_t>(body.size())), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

// The RIFF size covers the form type and every chunk, pads included, unless overridden; form can
// be changed to make a file that is not WAVE.
Bytes Riff(const std::vector<Bytes>& chunks, std::optional<std::uint32_t> size = std::nullopt,
           const char* form = "WAVE") {
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out{'R', 'I', 'F', 'F'};
    Le(out, size.value_or(static_cast<std::uint32_t>(body.size())), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct Format {
    std::uint16_t tag = 1;  // 1 PCM, 3 float
    int channels = 1;
    int rate = 48000;
    int bits = 16;
    bool extensible = false;
    // Bytes per frame, by integer division: 2 for mono 16-bit, 1 for 12-bit mono.
    int blockAlign() const { return channels * bits / 8; }
};

// Writes the 16-byte PCM format, or 40 bytes in the extensible form. That form carries tag 0xFFFE
// and 22 more bytes: valid bits, a channel mask of 3 for stereo and 4 otherwise, and a sub-format
// that starts with the real tag. The byte rate is rate × block align, 96000 for the default
// format.
Bytes Fmt(const Format& f) {
    Bytes body;
    Le(body, f.extensible ? 0xFFFE : f.tag, 2);
    Le(body, static_cast<std::uint64_t>(f.channels), 2);
    Le(body, static_cast<std::uint64_t>(f.rate), 4);
    Le(body, static_cast<std::uint64_t>(f.rate * f.blockAlign()), 4);
    Le(body, static_cast<std::uint64_t>(f.blockAlign()), 2);
    Le(body, static_cast<std::uint64_t>(f.bits), 2);
    if (f.extensible) {
        Le(body, 22, 2);
        Le(body, static_cast<std::uint64_t>(f.bits), 2);
        Le(body, f.channels == 2 ? 3 : 4, 4);
        Le(body, f.tag, 2);
        const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.insert(body.end(), tail, tail + 14);
    }
    return body;
}

// frames of the constant value left (and right, for stereo), in the file's sample format.
Bytes Samples(const Format& f, int frames, double left, double right) {
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < f.channels; ++c) {
            const double v = c == 0 ? left : right;
            // Float samples are written as their raw 32-bit pattern.
            if (f.tag == 3) {
                float x = static_cast<float>(v);
                std::uint32_t bits;
                std::memcpy(&bits, &x, 4);
                Le(out, bits, 4);
            } else if (f.bits == 8) {
                out.push_back(static_cast<std::uint8_t>(128 + std::lround(v * 128)));
            } else {
                // Other widths are scaled by 2^(bits-1): at 16 bits 0.5 gives 16384, and -0.25
                // gives -8192, written as the two bytes of 0xE000.
                const long long scaled = std::llround(std::ldexp(v, f.bits - 1));
                Le(out, static_cast<std::uint64_t>(scaled), f.bits / 8);
            }
        }
    }
    return out;
}

// Plain concatenation, used to put stray bytes after a RIFF.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only fmt then data. The defaults put a different value on each side, so a swap of sides or a
// mono mix shows.
Bytes Wav(const Format& f, int frames, double left = 0.5, double right = -0.25) {
    return Riff({Chunk("fmt ", Fmt(f)), Chunk("data", Samples(f, frames, left, right))});
}

class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so pattern becomes the new folder's path.
        std::string pattern = stdfs::temp_directory_path() / "vamora-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // A manual clock makes the times in the record exact.
        m_clock = &platform::UseManualClock();
        // Headless, so PlaySoundWTest plays nothing aloud; sound settings from outside are
        // cleared.
        setenv("VAMORA_BACKEND", "headless", 1);
        unsetenv("VAMORA_SOUND");
        // Should anything open an audio device, it writes to a file rather than to a speaker.
        m_output = (m_root / "device.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_output.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
    }
    void TearDown() override {
        // Stops the player before its folder is removed, so the next test starts with a new
        // player.
        platform::sound::Shutdown();
        stdfs::remove_all(m_root);
    }

    std::string Put(const std::string& name, const Bytes& bytes) {
        const stdfs::path p = m_root / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // A well-formed file of about size bytes whose samples are a hole of zeros: cheap to make.
    std::string PutLarge(const std::string& name, std::uint64_t size) {
        // 44 is the header of a default file: 12 bytes for RIFF, 24 for fmt and 8 for the data
        // header. The data chunk claims everything after that, and the RIFF size is everything
        // after its first 8 bytes.
        const std::uint32_t data = static_cast<std::uint32_t>(size - 44);
        Bytes head =
            Riff({Chunk("fmt ", Fmt(Format{})), Chunk("data", {}, data)}, static_cast<std::uint32_t>(size - 8));
        const std::string path = Put(name, head);
        stdfs::resize_file(path, size);
        return path;
    }
    BOOL Play(const std::string& name) {
        // SND_ASYNC with a file name and no module is the only form the player accepts.
        return PlaySoundW(CString::FromUtf8((m_root / name).string()), nullptr, SND_ASYNC);
    }
    platform::sound::PlayRecord Last() {
        const auto record = platform::sound::Record();
        // A placeholder keeps the checks from calling back() on an empty vector.
        return record.empty() ? platform::sound::PlayRecord{"(none)", 0, false} : record.back();
    }

    stdfs::path m_root;
    std::string m_output;
    platform::ManualClock* m_clock = nullptr;
};

using PlaySoundWTest = SoundTest;

TEST_F(PlaySoundWTest, RefusesWhatIsNotAWellFormedWavWithinTheBound) {
    const Format mono16;
    const Bytes fmt = Chunk("fmt ", Fmt(mono16));
    // A whole number of frames in every format below, so that each row is refused for its reason.
    const Bytes data = Chunk("data", Bytes(48, 0x10));
    const auto withFormat = [&](const Format& f) { return Riff({Chunk("fmt ", Fmt(f)), data}); };
    const auto edited = [](Bytes b, size_t at, std::uint8_t value) {
        b.at(at) = value;
        return b;
    };
    // Byte 4 of the sub-format identifier, which follows 20 bytes of headers and 24 of format.
    const Bytes wrongGuid = edited(Riff({Chunk("fmt ", Fmt(Format{1, 1, 48000, 16, true})), data}), 20 + 24 + 4, 0x11);
    // Cut to 14 bytes, short of the 16 a PCM format needs.
    Bytes fmtShort = Fmt(mono16);
    fmtShort.resize(14);
    struct Row {
        const char* what;
        std::optional<Bytes> bytes;  // nothing: no file
        bool played;
    };
    // "RIFF size past the end" claims the true body, 4 + both chunks, plus one byte, and "a chunk
    // past" gives 50 as the size of 48 bytes. "block size" sets byte 32, the block-align field (12
    // + 8 + 12), to 4 where mono 16-bit needs 2. 21 bytes are not a whole number of 2-byte frames,
    // and rate 1000 is accepted while 999 and 384001 are refused.
    const Row rows[] = {
        {"a well-formed file", Wav(mono16, 10), true},
        {"a missing file", std::nullopt, false},
        {"an empty file", Bytes{}, false},
        {"not RIFF", edited(Wav(mono16, 10), 0, 'X'), false},
        {"not WAVE", Riff({fmt, data}, std::nullopt, "AVI "), false},
        {"RIFF size past the end of the file",
         Riff({fmt, data}, static_cast<std::uint32_t>(4 + fmt.size() + data.size() + 1)), false},
        {"a chunk past the end of the RIFF", Riff({fmt, Chunk("data", Bytes(48, 0x10), 50)}), false},
        {"no format chunk", Riff({data}), false},
        {"data before the format", Riff({data, fmt}), false},
        {"no data chunk", Riff({fmt, Chunk("LIST", Bytes(6, 0))}), false},
        {"two format chunks", Riff({fmt, fmt, data}), false},
        {"format chunk too short", Riff({Chunk("fmt ", fmtShort), data}), false},
        {"ADPCM", withFormat({2, 1, 48000, 16}), false},
        {"64-bit float", withFormat({3, 1, 48000, 64}), false},
        {"12-bit PCM", withFormat({1, 1, 48000, 12}), false},
        {"three channels", withFormat({1, 3, 48000, 16}), false},
        {"no channels", withFormat({1, 0, 48000, 16}), false},
        {"rate 999", withFormat({1, 1, 999, 16}), false},
        {"rate 384001", withFormat({1, 1, 384001, 16}), false},
        {"rate 1000", withFormat({1, 1, 1000, 16}), true},
        {"block size that does not match", edited(Wav(mono16, 10), 32, 4), false},
        {"data of a part frame", Riff({fmt, Chunk("data", Bytes(21, 0))}), false},
        {"extensible with an unknown sub-format", wrongGuid, false},
        {"other chunks first", Riff({Chunk("LIST", Bytes(5, 1)), fmt, Chunk("fact", Bytes(4, 0)), data}), true},
        {"trailing bytes after the RIFF", Riff({fmt, data}) + Bytes{7}, true},
        {"extensible float", Wav(Format{3, 2, 44100, 32, true}, 10), true},
    };
    // Each row is written under its own name, except the missing file, then played. Its record
    // must hold the asked path and the same result.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = std::string(row.what) + ".wav";
        if (row.bytes) Put(name, *row.bytes);
        EXPECT_EQ(Play(name), row.played ? TRUE : FALSE);
        EXPECT_EQ(Last().path, (m_root / name).string());
        EXPECT_EQ(Last().played, row.played);
    }
    // A folder with a WAV name is refused too.
    stdfs::create_directory(m_root / "Folder.wav");
    EXPECT_FALSE(Play("Folder.wav"));
}

TEST_F(PlaySoundWTest, RefusesAFileOverTheSizeBound) {
    struct Row {
        std::uint64_t size;
        bool played;
    };
    // kBound + 2 keeps the data a whole number of 2-byte frames, so the size is the only reason
    // left to refuse.
    for (const Row& row : {Row{kBound, true}, Row{kBound + 2, false}}) {
        SCOPED_TRACE(row.size);
        PutLarge("Large.wav", row.size);
        EXPECT_EQ(Play("Large.wav"), row.played ? TRUE : FALSE);
        EXPECT_EQ(Last().played, row.played);
    }
}

TEST_F(PlaySoundWTest, RecordsThePathFoundAndTheClockTime) {
    Put("TitleSound.wav", Wav(Format{}, 10));
    m_clock->Advance(1234);
    // Asked in other case. The record holds the name as found on disk, while the missing file
    // below is recorded as asked.
    EXPECT_TRUE(Play("titlesound.WAV"));
    // The manual clock does not move during the call, so NowMs taken afterwards equals the
    // recorded time.
    const std::uint64_t first = m_clock->NowMs();
    m_clock->Advance(10);
    EXPECT_FALSE(Play("B00004.wav"));
    const auto record = platform::sound::Record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].path, (m_root / "TitleSound.wav").string());
    EXPECT_EQ(record[0].timeMs, first);
    EXPECT_TRUE(record[0].played);
    EXPECT_EQ(record[1].path, (m_root / "B00004.wav").string());  // as asked
    EXPECT_EQ(record[1].timeMs, first + 10);
    EXPECT_FALSE(record[1].played);

    // What is not offered is refused without a trace in the record.
    const CString path = CString::FromUtf8((m_root / "TitleSound.wav").string());
    // Synchronous play, a module and a null name are each refused, and none of them is added to
    // the record.
    EXPECT_FALSE(PlaySoundW(path, nullptr, SND_SYNC));
    EXPECT_FALSE(PlaySoundW(path, reinterpret_cast<HMODULE>(1), SND_ASYNC));
    EXPECT_FALSE(PlaySoundW(nullptr, nullptr, SND_ASYNC));
    EXPECT_EQ(platform::sound::Record().size(), 2u);
    platform::sound::ClearRecord();
    EXPECT_TRUE(platform::sound::Record().empty());
}

TEST_F(PlaySoundWTest, HeadlessOrSoundOffPlaysNothingButRecords) {
    Put("Ding.wav", Wav(Format{}, 4800));
    struct Row {
        const char* what;
        const char* backend;
        const char* sound;
        bool startDevice;  // the device chooses a back end and tells the player
    };
    // off, OFF, No, 0 and False all turn the sound off, even with the window back end.
    const Row rows[] = {
        {"headless by the setting", "headless", nullptr, false},
        {"sound off", "window", "off", false},
        {"sound OFF", nullptr, "OFF", false},
        {"sound No", nullptr, "No", false},
        {"sound 0", nullptr, "0", false},
        {"sound False", nullptr, "False", false},
        {"the device fell back to headless", nullptr, nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.backend ? setenv("VAMORA_BACKEND", row.backend, 1) : unsetenv("VAMORA_BACKEND");
        row.sound ? setenv("VAMORA_SOUND", row.sound, 1) : unsetenv("VAMORA_SOUND");
        if (row.startDevice) {
            // With neither display variable set, the device is expected to fall back to headless.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            platform::device::Start();
            ASSERT_TRUE(platform::device::IsHeadless());
        }
        // A silenced play still returns TRUE and is recorded as played, but no file is read, no
        // device opened and no output file made.
        EXPECT_TRUE(Play("Ding.wav"));
        EXPECT_TRUE(Last().played);
        EXPECT_TRUE(platform::sound::WaitIdle());
        const platform::sound::Status status = platform::sound::GetStatus();
        EXPECT_FALSE(status.deviceOpen);
        EXPECT_EQ(status.filesRead, 0u);
        EXPECT_EQ(status.playing, "");
        EXPECT_FALSE(stdfs::exists(m_output));
        if (row.startDevice) platform::device::Shutdown();
    }
}

// With SDL's disk driver: the device writes what it plays to a file, 1024 frames of 32-bit float
// stereo at 48 kHz every 2 ms.
class PlaySoundWOnDevice : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        setenv("VAMORA_BACKEND", "window", 1);  // the player's own view; the device is not started
    }

    // One frame as the disk driver writes it: two 32-bit floats, 8 bytes, so the file size divided
    // by sizeof(Frame) counts frames.
    struct Frame {
        float left, right;
        bool operator==(const Frame&) const = default;
    };
    static constexpr Frame kSilent{0, 0};

    // Plays with no device to be had: one line of the program's own, and nothing else, on stderr.
    void NoDeviceIsSaidOnce();

    // What the device has played from frame from on.
    std::vector<Frame> Output(size_t from = 0) {
        // Opened at the end so tellg gives the size; a missing or too short file gives an empty
        // result.
        std::ifstream in(m_output, std::ios::binary | std::ios::ate);
        if (!in) return {};
        const auto bytes = static_cast<size_t>(in.tellg());
        if (bytes / sizeof(Frame) <= from) return {};
        std::vector<Frame> frames(bytes / sizeof(Frame) - from);
        in.seekg(static_cast<std::streamoff>(from * sizeof(Frame)));
        in.read(reinterpret_cast<char*>(frames.data()), static_cast<std::streamsize>(frames.size() * sizeof(Frame)));
        return frames;
    }
    size_t OutputFrames() {
        std::error_code ec;
        const auto size = stdfs::file_size(m_output, ec);
        // A missing output file counts as 0 frames, so this works before the device first opens.
        return ec ? 0 : static_cast<size_t>(size / sizeof(Frame));
    }
    // Waits, in real time (the device plays in real time) for up to 10 s, until the output from
    // frame from on satisfies done.
    std::vector<Frame> WaitForOutput(size_t from, const std::function<bool(const std::vector<Frame>&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::vector<Frame> frames = Output(from);
            // At the deadline the last read is returned anyway, so a timeout fails the caller's
            // checks instead of hanging.
            if (done(frames) || std::chrono::steady_clock::now() > deadline) return frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The frames of the first sound heard from frame from on, once it has ended: from its first
    // frame that is not silent to the next silent one.
    std::vector<Frame> WaitForSound(size_t from) {
        const auto bounds = [](const std::vector<Frame>& frames) {
            size_t start = 0;
            while (start < frames.size() && frames[start] == kSilent) ++start;
            size_t end = start;
            while (end < frames.size() && !(frames[end] == kSilent)) ++end;
            return std::make_pair(start, end);
        };
        const std::vector<Frame> frames = WaitForOutput(from, [&](const std::vector<Frame>& f) {
            const auto [start, end] = bounds(f);
            // Done only once a silent frame follows the sound, that is, the sound has ended.
            // Before it starts, start equals the size and the check fails.
            return start < f.size() && end < f.size();
        });
        const auto [start, end] = bounds(frames);
        return {frames.begin() + static_cast<std::ptrdiff_t>(start), frames.begin() + static_cast<std::ptrdiff_t>(end)};
    }
    // Waits until the device has played at least one frame of value.
    bool WaitUntilHeard(Frame value) {
        const auto heard = [&](const std::vector<Frame>& f) { return std::find(f.begin(), f.end(), value) != f.end(); };
        return heard(WaitForOutput(0, heard));
    }
};

TEST_F(PlaySoundWOnDevice, EveryFormatIsConvertedToTheDevice) {
    struct Row {
        const char* what;
        Format format;
        float tolerance;  // SDL scales 24 and 32-bit integers by 1/8388607, not 1/8388608
    };
    const Row rows[] = {
        {"8-bit mono", {1, 1, 48000, 8}, 0},
        {"8-bit stereo", {1, 2, 48000, 8}, 0},
        {"16-bit mono", {1, 1, 48000, 16}, 0},
        {"16-bit stereo", {1, 2, 48000, 16}, 0},
        {"24-bit mono", {1, 1, 48000, 24}, 1e-7f},
        {"24-bit stereo", {1, 2, 48000, 24}, 1e-7f},
        {"32-bit mono", {1, 1, 48000, 32}, 1e-7f},
        {"32-bit stereo", {1, 2, 48000, 32}, 1e-7f},
        {"float mono", {3, 1, 48000, 32}, 0},
        {"float stereo", {3, 2, 48000, 32}, 0},
        {"extensible 16-bit stereo", {1, 2, 48000, 16, true}, 0},
        {"extensible float mono", {3, 1, 48000, 32, true}, 0},
    };
    constexpr size_t kFrames = 2400;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = std::string(row.what) + ".wav";
        Put(name, Wav(row.format, kFrames, 0.5, -0.25));
        // The output length before the play, so the search skips earlier rows' sounds.
        const size_t from = OutputFrames();
        EXPECT_TRUE(Play(name));
        ASSERT_TRUE(platform::sound::WaitIdle());
        const std::vector<Frame> sound = WaitForSound(from);
        // A mono file is heard on both sides.
        const Frame expected = row.format.channels == 2 ? Frame{0.5f, -0.25f} : Frame{0.5f, 0.5f};
        // Exactly the 2400 frames of the file, since its rate matches the device's.
        EXPECT_EQ(sound.size(), kFrames);
        size_t good = 0;
        // Counts frames within tolerance up to the first that is not, which is then reported.
        while (good < sound.size() && std::fabs(sound[good].left - expected.left) <= row.tolerance &&
               std::fabs(sound[good].right - expected.right) <= row.tolerance)
            ++good;
        if (good < sound.size())
            ADD_FAILURE() << "frame " << good << " is " << sound[good].left << ", " << sound[good].right;
    }
    EXPECT_TRUE(platform::sound::GetStatus().deviceOpen);
    // Each play was read once and the device stayed open across rows.
    EXPECT_EQ(platform::sound::GetStatus().filesRead, std::size(rows));
}

TEST_F(PlaySoundWOnDevice, AnotherRateIsResampledToTheEnd) {
    struct Row {
        int rate;
        int frames;  // 100 ms
    };
    for (const Row& row : {Row{8000, 800}, Row{22050, 2205}, Row{44100, 4410}, Row{96000, 9600}}) {
        SCOPED_TRACE(row.rate);
        Put("Other.wav", Wav(Format{1, 1, row.rate, 16}, row.frames, 0.5));
        const size_t from = OutputFrames();
        EXPECT_TRUE(Play("Other.wav"));
        ASSERT_TRUE(platform::sound::WaitIdle());
        const std::vector<Frame> sound = WaitForSound(from);
        // 4800 frames at the device's rate, give or take the edges the resampler smooths.
        size_t loud = 0;
        size_t last = 0;
        for (size_t i = 0; i < sound.size(); ++i) {
            // A mono file is heard equally on both sides.
            EXPECT_EQ(sound[i].left, sound[i].right);
            if (std::fabs(sound[i].left - 0.5f) < 0.05f) {
                ++loud;
                last = i;
            }
        }
        // 48 is 1% of 4800, and the last loud frame may lie within 96 frames of frame 4800.
        EXPECT_NEAR(static_cast<double>(loud), 4800.0, 48.0);
        EXPECT_NEAR(static_cast<double>(last), 4800.0, 96.0);
    }
}

TEST_F(PlaySoundWOnDevice, ANewPlayReplacesTheOneThatIsPlaying) {
    const Format format{3, 1, 48000, 32};
    Put("Long.wav", Wav(format, 20 * 48000, 0.25));
    Put("Short.wav", Wav(format, 4800, -0.5));
    EXPECT_TRUE(Play("Long.wav"));
    ASSERT_TRUE(platform::sound::WaitIdle());
    EXPECT_EQ(platform::sound::GetStatus().playing, (m_root / "Long.wav").string());
    // Waits until the long sound is really heard, so the next play replaces one already in
    // progress.
    ASSERT_TRUE(WaitUntilHeard({0.25f, 0.25f}));
    EXPECT_TRUE(Play("Short.wav"));
    ASSERT_TRUE(platform::sound::WaitIdle());
    const std::vector<Frame> sound = WaitForSound(0);
    size_t longFrames = 0;
    while (longFrames < sound.size() && sound[longFrames] == Frame{0.25f, 0.25f}) ++longFrames;
    EXPECT_LT(longFrames, 20u * 48000u);          // cut short
    EXPECT_EQ(sound.size() - longFrames, 4800u);  // then the whole short one, and nothing else
    for (size_t i = longFrames; i < sound.size(); ++i) ASSERT_EQ(sound[i], (Frame{-0.5f, -0.5f})) << i;
    EXPECT_EQ(platform::sound::GetStatus().filesRead, 2u);
}

TEST_F(PlaySoundWOnDevice, ARefusedPlayStopsTheOneThatIsPlaying) {
    Put("Long.wav", Wav(Format{3, 1, 48000, 32}, 20 * 48000, 0.25));
    EXPECT_TRUE(Play("Long.wav"));
    ASSERT_TRUE(platform::sound::WaitIdle());
    ASSERT_TRUE(WaitUntilHeard({0.25f, 0.25f}));
    EXPECT_FALSE(Play("Missing.wav"));
    ASSERT_TRUE(platform::sound::WaitIdle());
    // A refused play leaves nothing playing, and the long sound ends short of its 20 s.
    EXPECT_EQ(platform::sound::GetStatus().playing, "");
    const std::vector<Frame> sound = WaitForSound(0);
    EXPECT_LT(sound.size(), 20u * 48000u);
    EXPECT_EQ(platform::sound::GetStatus().filesRead, 1u);
}

TEST_F(PlaySoundWOnDevice, TheCallerOnlyLooksAtTheHeaderAndOnlyTheNewestPlayIsRead) {
    // 40 MiB is under kBound, so its header passes and the play is accepted.
    PutLarge("Big.wav", 40 * 1024 * 1024);
    Put("B.wav", Wav(Format{}, 48000));
    Put("C.wav", Wav(Format{}, 48000 * 20));
    // Holding the worker keeps the plays queued, so the checks see only what the calling thread
    // did.
    platform::sound::HoldWorker(true);
    EXPECT_TRUE(Play("Big.wav"));
    EXPECT_TRUE(Last().played);
    EXPECT_EQ(platform::sound::GetStatus().filesRead, 0u);  // the caller has not read it
    EXPECT_TRUE(Play("B.wav"));
    EXPECT_TRUE(Play("C.wav"));
    EXPECT_EQ(platform::sound::GetStatus().filesRead, 0u);
    platform::sound::HoldWorker(false);
    ASSERT_TRUE(platform::sound::WaitIdle());
    const platform::sound::Status status = platform::sound::GetStatus();
    // Only C.wav, the newest, was read; the two it replaced were dropped unread but still
    // recorded.
    EXPECT_EQ(status.filesRead, 1u);
    EXPECT_EQ(status.playing, (m_root / "C.wav").string());
    EXPECT_EQ(platform::sound::Record().size(), 3u);
}

// Each driver in a test of its own process: ALSA reads its configuration once per process.
TEST_F(PlaySoundWOnDevice, NoAudioDeviceIsSaidOnceAndPlaysGoOnSilently) {
    // A driver name SDL does not know, so no audio device opens.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    NoDeviceIsSaidOnce();
}

// ALSA with no PCM to open says so in eight lines of its own; only the program's line is seen.
TEST_F(PlaySoundWOnDevice, AlsaWithoutADeviceIsSaidOnceInTheProgramsWords) {
    // An empty configuration leaves ALSA no PCM to open.
    Put("asound.conf", Bytes{});
    setenv("ALSA_CONFIG_PATH", (m_root / "asound.conf").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    NoDeviceIsSaidOnce();
    // Removed so the setting does not outlast this test in the environment.
    unsetenv("ALSA_CONFIG_PATH");
}

void PlaySoundWOnDevice::NoDeviceIsSaidOnce() {
    Put("Ding.wav", Wav(Format{}, 480));
    // Captures stderr over both rounds, four plays in all, so a message repeated after the restart
    // would show.
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(Play("Ding.wav"));
        EXPECT_TRUE(Play("Ding.wav"));
        ASSERT_TRUE(platform::sound::WaitIdle());
        EXPECT_FALSE(platform::sound::GetStatus().deviceOpen);
        EXPECT_EQ(platform::sound::GetStatus().playing, "");
        platform::sound::Shutdown();  // a restarted player tries again, silently
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind at position 0 checks that the output starts with the program's line.
    EXPECT_EQ(said.rfind("Vamora: no audio device could be opened", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // SDL is fully stopped after the failed tries.
    EXPECT_EQ(SDL_WasInit(0), 0u);
    const auto record = platform::sound::Record();
    ASSERT_EQ(record.size(), 4u);
    // Plays are still recorded as played when no device opens.
    for (const auto& r : record) EXPECT_TRUE(r.played);
}

TEST_F(PlaySoundWOnDevice, TheDevicesShutdownStopsTheSoundAndSdl) {
    Put("Long.wav", Wav(Format{3, 1, 48000, 32}, 20 * 48000, 0.25));
    EXPECT_TRUE(Play("Long.wav"));
    ASSERT_TRUE(platform::sound::WaitIdle());
    ASSERT_TRUE(platform::sound::GetStatus().deviceOpen);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // Stopping the device layer is expected to stop the player and all of SDL with it.
    platform::device::Shutdown();
    EXPECT_FALSE(platform::sound::GetStatus().deviceOpen);
    EXPECT_EQ(platform::sound::GetStatus().playing, "");
    EXPECT_EQ(SDL_WasInit(0), 0u);
    // The next play starts the player again.
    EXPECT_TRUE(Play("Long.wav"));
    ASSERT_TRUE(platform::sound::WaitIdle());
    EXPECT_TRUE(platform::sound::GetStatus().deviceOpen);
}

}  // namespace
