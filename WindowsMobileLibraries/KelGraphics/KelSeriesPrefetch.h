// Decodes the photos of a numbered series (prefix + 00001 + ".jpg", prefix + 00002 + ".jpg", ...)
// on worker threads ahead of the panel's loop, which still finds the files in order and builds
// the buttons one by one. The workers look at the numbers in order and stop at the first photo
// that is missing, opening nothing past it; one that cannot be decoded is handed out as failed
// (the loop does not decode it again) and the workers go on. Beyond the one the loop took last
// they hold at most four photos per worker decoded to their place, or one per worker decoded
// whole, so that memory stays near the pixels kept.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/com/com.h"
#include "platform/core/wintypes.h"

struct IBitmapImage;
struct IImagingFactory;

class CKelSeriesPrefetch {
public:
    // Photos are decoded for place (CKelSurface::DecodeFile); threads 0: one per core, up to eight.
    // whole: the workers decode the whole series without waiting for a loop, as a content to come
    // is made ready in the background (its photos are held at their place's size).
    CKelSeriesPrefetch(const CString& prefix, CSize place, int threads = 0, bool whole = false);
    // Stops the workers and releases the photos not taken.
    ~CKelSeriesPrefetch();
    CKelSeriesPrefetch(const CKelSeriesPrefetch&) = delete;
    CKelSeriesPrefetch& operator=(const CKelSeriesPrefetch&) = delete;

    struct Photo {
        IBitmapImage* bitmap = nullptr;  // the caller's to release; null when decoding failed
        HRESULT result = S_OK;           // why it failed
        std::string why;                 // the same in words, for the taker to say on stderr
        bool tried = false;              // false: the workers did not get there (missing, past the end they saw)
    };
    // What the workers made of series index k (number k + 1). The loop takes the indexes in
    // increasing order.
    Photo Take(int k);

    // Until every photo of the series is decoded (or failed) and the workers are gone.
    void WaitUntilDecoded();

    // A series decoded ahead for a panel still to be made, on the user-interface thread: the next
    // PrefetchSeries of the same prefix and place takes it instead of starting its own.
    static void Stage(std::unique_ptr<CKelSeriesPrefetch> prefetch);
    static std::unique_ptr<CKelSeriesPrefetch> TakeStaged(const CString& prefix, CSize place);

    static CString FileName(const CString& prefix, int k);
    // Whether this decodes the series of that prefix for that place.
    bool IsFor(const CString& prefix, CSize place) const { return m_prefix == prefix && m_place == place; }

private:
    void Work();
    // Records photo k as skipped for want of memory; false when even that cannot be had.
    bool Skipped(int k);

    CString m_prefix;
    CSize m_place;
    // One factory for every worker: each decode reuses a buffer it kept (a band of rows for a
    // JPEG, the whole picture for a PNG).
    IImagingFactory* m_pFactory = nullptr;
    int m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;         // the next index a worker claims
    int m_taken = 0;        // the indexes below this the loop has taken
    int m_end;              // the first index known to end the series
    bool m_stop = false;
    int m_running = 0;      // workers not yet finished
    std::map<int, Photo> m_done;  // photos decoded (or failed) and not yet taken
    std::vector<std::thread> m_workers;
};
