// Decodes the photos of a numbered series (kelcontent::SeriesPhotoPath) on worker threads ahead of
// the panel's loop, which takes them one by one in order until it is given the end. The workers
// look at the numbers in order and stop at the first photo that is missing, opening nothing past
// it; one that cannot be decoded is handed out as failed (it is not decoded again) and the workers
// go on. A photo no worker got to (none started, or they stopped short of memory) is decoded by
// Take itself. Beyond the one the loop took last the workers hold at most four photos each decoded
// to their place, or one each decoded whole, so that memory stays near the pixels kept.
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
    // Photos are decoded for place (CKelSurface::DecodeFile); threads 0: one per core, up to eight;
    // fewer than 0: none, every photo is decoded by Take.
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
        bool tried = false;              // false: the end, the series has no photo there
    };
    // Series index k (number k + 1), decoded, or the end. The loop takes the indexes in
    // increasing order.
    Photo Take(int k);

    // Until every photo of the series is decoded (or failed) and the workers are gone.
    void WaitUntilDecoded();
    // The workers start no other photo (each finishes the one it has), so that WaitUntilDecoded
    // returns soon; for a series no longer wanted. Any thread.
    void Stop();

    // A series decoded ahead for a panel still to be made, on the user-interface thread: the next
    // PrefetchSeries of the same prefix and place takes it instead of starting its own.
    static void Stage(std::unique_ptr<CKelSeriesPrefetch> prefetch);
    static std::unique_ptr<CKelSeriesPrefetch> TakeStaged(const CString& prefix, CSize place);

    // Whether this decodes the series of that prefix for that place.
    bool IsFor(const CString& prefix, CSize place) const { return m_prefix == prefix && m_place == place; }

private:
    void Work();
    // Photo k decoded on the calling thread; short of memory, a failed one.
    Photo Decode(int k);
    // Records photo k as skipped for want of memory; false when even that cannot be had.
    bool Skipped(int k);
    // Whether the photo of index k (m_next: the files are looked at in order) is there; the first
    // one missing is the end. With the lock held.
    bool GoesOn(int k);

    CString m_prefix;
    CSize m_place;
    // One factory for every worker: each decode reuses a buffer it kept (a band of rows for a
    // JPEG, the whole picture for a PNG).
    IImagingFactory* m_pFactory = nullptr;
    int m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;         // the next index whose file is looked at, claimed by a worker
    int m_taken = 0;        // the indexes below this the loop has taken
    int m_end;              // the first index known to be missing, which ends the series
    int m_claimable;        // the workers claim no index from this one on
    bool m_stop = false;
    int m_running = 0;      // workers not yet finished
    std::map<int, Photo> m_done;  // photos decoded (or failed) and not yet taken
    std::vector<std::thread> m_workers;
};
