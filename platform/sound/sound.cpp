// The sound player. The caller finds the file, checks its header and records the play; a worker
// thread reads the newest file asked for and hands it to the audio device; the device's callback
// (on SDL's audio thread) converts it step by step to the device's format as it plays.
#include "platform/sound/sound.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/cstring.h"
#include "platform/core/notice.h"
#include "platform/core/settings.h"
#include "platform/core/trace.h"
#include "platform/fs/fs.h"
#include "platform/session/session.h"
#include "platform/sound/wav.h"

namespace platform::sound {
namespace {

constexpr std::size_t kRecordLimit = 10000;
constexpr int kDeviceRate = 48000;
constexpr Uint16 kDeviceFrames = 1024;
// Converted per step of the device's callback: converting a long file at once could take many
// times the memory of the file.
constexpr Uint32 kSourceChunkFrames = 4096;
// How often the worker looks whether the sound has ended, to pause the device and let it go.
constexpr auto kEndPoll = std::chrono::milliseconds(250);
constexpr auto kIdleWait = std::chrono::seconds(10);

// One sound handed to the device.
struct Voice {
    std::string path;
    Uint8* samples = nullptr;  // the file's samples, from SDL_LoadWAV_RW
    Uint32 length = 0;
    Uint32 chunkBytes = 0;
    SDL_AudioStream* stream = nullptr;
    // Silence put after the samples when the rate is converted: SDL's resampler keeps the last
    // stretch of its input back even when flushed, and the end of the sound would be lost.
    std::vector<Uint8> tail;
    // The device's callback alone moves these on.
    Uint32 position = 0;  // bytes of samples put into the stream
    bool tailPut = false;
    bool flushed = false;
    std::atomic<bool> finished{false};

    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    ~Voice() {
        if (stream) SDL_FreeAudioStream(stream);
        if (samples) SDL_FreeWAV(samples);
    }
};

struct Request {
    std::uint64_t seq = 0;
    std::string path;  // empty: play nothing, only stop
};

struct Player {
    std::mutex mutex;
    std::condition_variable wake;  // the worker: a play, a hold let go, a stop
    std::condition_variable idle;  // WaitIdle
    std::deque<PlayRecord> record;
    std::optional<Request> pending;
    std::uint64_t asked = 0;    // number of the newest play handed to the worker
    std::uint64_t settled = 0;  // number of the newest play the worker is done with
    bool held = false;
    bool stopping = false;
    // An SDL thread: SDL frees what it keeps per thread (its error text) only for its own threads.
    SDL_Thread* worker = nullptr;

    // Set by the worker (under the mutex where GetStatus reads them).
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    bool deviceTried = false;
    std::shared_ptr<Voice> current;
    unsigned filesRead = 0;

    // Read by the device's callback, which runs with the device locked; written only so.
    Voice* active = nullptr;
    Uint8 silence = 0;
};

// Never destroyed: plays may come from any thread until the process ends; ExitGuard stops the
// worker and the device first, and so does the end of the host session.
Player& P() {
    static Player* player = [] {
        session::OnEnd(&Shutdown);
        return new Player;
    }();
    return *player;
}

std::atomic<bool> g_saidNoDevice{false};

bool SoundOff() {
    // Any word for off, in any letter case, as the device's check of the setting takes it.
    const std::optional<std::string> v = settings::Get("VAMORA_SOUND");
    if (v && settings::IsFlag(*v) && !settings::Flag("VAMORA_SOUND")) return true;
    return settings::Get("VAMORA_BACKEND") == "headless" || session::IsHeadless() || session::IsSilent();
}

bool ReadFully(int fd, std::uint64_t offset, void* out, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd, bytes, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The caller's check: a regular file holding a well-formed WAV header, or why not in plain words.
// Reads a few chunk headers, never the samples.
std::string WhyNotPlayable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "it cannot be read";
    struct stat st {};
    std::string why;
    const auto read = [fd](std::uint64_t offset, void* out, std::size_t n) { return ReadFully(fd, offset, out, n); };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "it is a folder, not a sound" : "it is not a regular file";
    } else if (static_cast<std::uint64_t>(st.st_size) > detail::kMaxWavBytes) {
        why = "the file is over 64 MB";
    } else if (!detail::ParseWav(static_cast<std::uint64_t>(st.st_size), read)) {
        char head[12] = {};
        const bool wav = read(0, head, sizeof head) && std::memcmp(head, "RIFF", 4) == 0 &&
                         std::memcmp(head + 8, "WAVE", 4) == 0;
        why = wav ? "the WAV file is damaged, or not PCM of 8 to 32 bits, mono or stereo" : "it is not a WAV file";
    }
    ::close(fd);
    return why;
}

// The whole file, if it is still a regular file within the size bound: it may have changed since
// the caller looked at it.
std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) <= detail::kMaxWavBytes) {
        bytes.emplace(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done > detail::kMaxWavBytes) {
            bytes.reset();  // grew past the bound
        } else {
            bytes->resize(done);
        }
    }
    ::close(fd);
    return bytes;
}

void SDLCALL Fill(void* userdata, Uint8* out, int len) {
    Player& p = *static_cast<Player*>(userdata);
    Voice* v = p.active;
    int done = 0;
    while (v && !v->finished.load(std::memory_order_relaxed) && done < len) {
        const int got = SDL_AudioStreamGet(v->stream, out + done, len - done);
        if (got < 0) {
            v->finished = true;
            break;
        }
        done += got;
        if (done >= len) break;
        if (v->position < v->length) {
            const Uint32 n = std::min(v->chunkBytes, v->length - v->position);
            if (SDL_AudioStreamPut(v->stream, v->samples + v->position, static_cast<int>(n)) != 0) {
                v->finished = true;
                break;
            }
            v->position += n;
        } else if (!v->tailPut) {
            v->tailPut = true;
            if (!v->tail.empty() &&
                SDL_AudioStreamPut(v->stream, v->tail.data(), static_cast<int>(v->tail.size())) != 0) {
                v->finished = true;
                break;
            }
        } else if (!v->flushed) {
            SDL_AudioStreamFlush(v->stream);
            v->flushed = true;
        } else {
            v->finished = true;
        }
    }
    if (done < len) std::memset(out + done, p.silence, static_cast<std::size_t>(len - done));
}

// ALSA writes its own lines to stderr about a device it cannot open (eight of them where there
// is no sound card); the program says that once itself, in its own words, below. SDL loads the
// same libasound, so its ALSA driver reports through this handler.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool EnsureDevice(Player& p) {
    if (p.device) return true;
    if (p.deviceTried) return false;
    p.deviceTried = true;
    snd_lib_error_set_handler(&QuietAlsa);
    bool started = session::StartSdl(SDL_INIT_AUDIO);
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    if (started) {
        SDL_AudioSpec want{};
        want.freq = kDeviceRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kDeviceFrames;
        want.callback = &Fill;
        want.userdata = &p;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    }
    if (!device) {
        if (!g_saidNoDevice.exchange(true))
            notice::Say(std::string("no audio device could be opened (") + SDL_GetError() + "); sounds are not heard");
        if (started) session::StopSdl(SDL_INIT_AUDIO);
        return false;
    }
    SDL_LockAudioDevice(device);
    p.silence = have.silence;
    SDL_UnlockAudioDevice(device);
    std::lock_guard lock(p.mutex);
    p.device = device;
    p.have = have;
    return true;
}

// Takes the sound away from the device and returns it, to be freed by the caller.
std::shared_ptr<Voice> Silence(Player& p) {
    if (!p.device) return nullptr;
    SDL_LockAudioDevice(p.device);
    p.active = nullptr;
    SDL_UnlockAudioDevice(p.device);
    SDL_PauseAudioDevice(p.device, 1);
    std::lock_guard lock(p.mutex);
    return std::exchange(p.current, nullptr);
}

void Play(Player& p, const std::string& path) {
    if (!EnsureDevice(p)) return;
    {
        std::lock_guard lock(p.mutex);
        ++p.filesRead;
    }
    std::optional<std::vector<std::uint8_t>> bytes = ReadBounded(path);
    const bool wellFormed =
        bytes && detail::ParseWav(bytes->size(), [&](std::uint64_t offset, void* out, std::size_t n) {
            if (offset > bytes->size() || n > bytes->size() - offset) return false;
            std::memcpy(out, bytes->data() + offset, n);
            return true;
        });
    auto voice = std::make_shared<Voice>();
    voice->path = path;
    SDL_AudioSpec wavFormat{};
    if (!wellFormed || !SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1, &wavFormat,
                                       &voice->samples, &voice->length)) {
        TRACE("PlaySoundW: %s could not be read as a WAV file: %s\n", path.c_str(),
              wellFormed ? SDL_GetError() : "it changed");
        Silence(p);
        return;
    }
    bytes.reset();
    {
        // A newer play came while this file was read: that one is what should be heard.
        std::lock_guard lock(p.mutex);
        if (p.pending) return;
    }
    voice->stream =
        SDL_NewAudioStream(wavFormat.format, wavFormat.channels, wavFormat.freq, p.have.format, p.have.channels, p.have.freq);
    if (!voice->stream) {
        TRACE("PlaySoundW: no conversion for %s: %s\n", path.c_str(), SDL_GetError());
        Silence(p);
        return;
    }
    const Uint32 frameBytes = wavFormat.channels * (SDL_AUDIO_BITSIZE(wavFormat.format) / 8);
    voice->chunkBytes = kSourceChunkFrames * frameBytes;
    if (wavFormat.freq != p.have.freq) {
        // 50 ms, and never under 1024 frames: more than the resampler holds back at any rate.
        const Uint32 frames = std::max<Uint32>(1024, static_cast<Uint32>(wavFormat.freq) / 20);
        voice->tail.assign(static_cast<std::size_t>(frames) * frameBytes, wavFormat.format == AUDIO_U8 ? 0x80 : 0);
    }
    SDL_LockAudioDevice(p.device);
    p.active = voice.get();
    SDL_UnlockAudioDevice(p.device);
    SDL_PauseAudioDevice(p.device, 0);
    std::shared_ptr<Voice> previous;
    std::lock_guard lock(p.mutex);
    previous = std::exchange(p.current, std::move(voice));
}

int SDLCALL WorkerLoop(void*) {
    Player& p = P();
    std::unique_lock lock(p.mutex);
    while (!p.stopping) {
        if (p.held || !p.pending) {
            if (p.current && !p.held) {
                p.wake.wait_for(lock, kEndPoll);
                if (p.current && p.current->finished && !p.pending && !p.stopping) {
                    lock.unlock();
                    Silence(p);
                    lock.lock();
                }
            } else {
                p.wake.wait(lock);
            }
            continue;
        }
        const Request request = std::move(*p.pending);
        p.pending.reset();
        lock.unlock();
        if (request.path.empty()) {
            Silence(p);
        } else {
            Play(p, request.path);
        }
        lock.lock();
        p.settled = request.seq;
        p.idle.notify_all();
    }
    return 0;
}

struct ExitGuard {
    ~ExitGuard() { Shutdown(); }
} g_exitGuard;

}  // namespace

std::vector<PlayRecord> Record() {
    Player& p = P();
    std::lock_guard lock(p.mutex);
    return {p.record.begin(), p.record.end()};
}

void ClearRecord() {
    Player& p = P();
    std::lock_guard lock(p.mutex);
    p.record.clear();
}

bool WaitIdle() {
    Player& p = P();
    std::unique_lock lock(p.mutex);
    return p.idle.wait_for(lock, kIdleWait, [&] { return p.settled >= p.asked; });
}

void Shutdown() {
    Player& p = P();
    SDL_Thread* worker = nullptr;
    {
        std::lock_guard lock(p.mutex);
        p.stopping = true;
        worker = std::exchange(p.worker, nullptr);
    }
    p.wake.notify_all();
    if (worker) SDL_WaitThread(worker, nullptr);
    if (p.device) {
        SDL_CloseAudioDevice(p.device);
        session::StopSdl(SDL_INIT_AUDIO);
    }
    std::shared_ptr<Voice> last;
    std::lock_guard lock(p.mutex);
    p.device = 0;
    p.active = nullptr;
    p.deviceTried = false;
    last = std::exchange(p.current, nullptr);
    p.pending.reset();
    p.settled = p.asked;
    p.stopping = false;
    p.idle.notify_all();
}

Status GetStatus() {
    Player& p = P();
    std::lock_guard lock(p.mutex);
    Status status;
    status.deviceOpen = p.device != 0;
    if (p.current && !p.current->finished) status.playing = p.current->path;
    status.filesRead = p.filesRead;
    return status;
}

std::string CheckSound(const CString& path) {
    const std::optional<std::string> resolved = fs::ResolvePath(path);
    if (!resolved) return "missing";
    const std::string why = WhyNotPlayable(*resolved);
    notice::NotUsed(path, "not played", why);
    return why;
}

void HoldWorker(bool hold) {
    Player& p = P();
    {
        std::lock_guard lock(p.mutex);
        p.held = hold;
    }
    p.wake.notify_all();
}

}  // namespace platform::sound

BOOL PlaySoundW(LPCWSTR path, HMODULE module, DWORD flags) {
    using namespace platform::sound;
    if (!path || module || flags != SND_ASYNC) {
        TRACE("PlaySoundW: only asynchronous plays of a file are offered\n");
        return FALSE;
    }
    const std::uint64_t now = platform::GetClock().NowMs();
    const CString asked(path);
    const std::optional<std::string> resolved = platform::fs::ResolvePath(asked);
    const std::string why = resolved ? WhyNotPlayable(*resolved) : std::string();
    const bool ok = resolved && why.empty();
    platform::notice::NotUsed(asked, "not played", why);

    Player& p = P();
    const bool heard = !SoundOff();
    std::lock_guard lock(p.mutex);
    p.record.push_back({resolved ? *resolved : asked.ToUtf8(), now, ok});
    if (p.record.size() > kRecordLimit) p.record.pop_front();
    // Any play stops the sound that is playing; a refused one then plays nothing.
    if (heard && !p.stopping && (ok || p.worker)) {
        if (!p.worker) p.worker = SDL_CreateThread(&WorkerLoop, "vamora-sound", nullptr);
        if (!p.worker) {
            TRACE("PlaySoundW: no worker thread: %s\n", SDL_GetError());
        } else {
            p.pending = Request{++p.asked, ok ? *resolved : std::string()};
            p.wake.notify_all();
        }
    }
    return ok ? TRUE : FALSE;
}
