#include "WindowsMobileLibraries/KelGraphics/KelSeriesPrefetch.h"

#include <algorithm>
#include <climits>
#include <new>
#include <system_error>
#include <utility>

#include "platform/com/com.h"
#include "SuperLibraries/KelDirectDraw/KelSurface.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/imaging/imaging.h"

namespace {
// Past this many the decodes wait on memory and the loop rather than on cores, and every worker
// holds a decoded photo of its own.
constexpr int kMaxThreads = 8;
// How far each worker may decode ahead of the loop. With a place to decode for no photo comes
// out larger than it (a smaller one keeps its own size), and the loop keeps each at that size
// anyway, so a deep window costs little and keeps the workers going while the loop makes a
// button; with one photo per worker they waited on it, and half the cores idled. Whole photos can
// be large and are only passing through, so that a worker then keeps one only.
constexpr int kPlaceSizedAheadPerWorker = 4;
}  // namespace

CKelSeriesPrefetch::CKelSeriesPrefetch(const CString& prefix, CSize place, int threads, bool whole)
    : m_prefix(prefix), m_place(place), m_end(INT_MAX), m_claimable(INT_MAX) {
    // Without a factory of their own the workers each make one per photo, and so fresh buffers.
    if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                reinterpret_cast<void**>(&m_pFactory))))
        m_pFactory = nullptr;
    if (threads == 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    threads = threads < 0 ? 0 : std::clamp(threads, 1, kMaxThreads);
    m_window = whole                                ? INT_MAX / 2
               : CKelSurface::PlaceKnown(m_place) ? threads * kPlaceSizedAheadPerWorker
                                                  : threads;
    m_workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        try {
            std::lock_guard lock(m_mutex);
            m_workers.emplace_back(&CKelSeriesPrefetch::Work, this);
            ++m_running;
        } catch (const std::system_error&) {
            // Fewer workers, or none: Take decodes what they leave.
            break;
        }
    }
}

CKelSeriesPrefetch::~CKelSeriesPrefetch() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_workers) t.join();
    for (auto& [k, photo] : m_done) {
        if (photo.bitmap) photo.bitmap->Release();
    }
    // The decode buffers go with the factory.
    if (m_pFactory) m_pFactory->Release();
}

bool CKelSeriesPrefetch::GoesOn(int k) {
    if (!kelcontent::SeriesGoesOn(kelcontent::SeriesPhotoPath(m_prefix, k + 1))) {
        m_end = k;
        m_claimable = std::min(m_claimable, k);
        return false;
    }
    m_next = k + 1;
    return true;
}

CKelSeriesPrefetch::Photo CKelSeriesPrefetch::Decode(int k) {
    Photo photo;
    photo.tried = true;
    try {
        // A failure's words wait for the loop, so that they are said in the series' order and
        // after anything the user-interface thread says before it takes the photos.
        photo.bitmap = CKelSurface::DecodeFile(kelcontent::SeriesPhotoPath(m_prefix, k + 1), m_place, &photo.result,
                                               m_pFactory, &photo.why);
    } catch (const std::bad_alloc&) {
        // Short of memory the photo is skipped, not the program ended: the loop names it.
        photo.bitmap = nullptr;
        photo.result = E_OUTOFMEMORY;
        photo.why.clear();
    }
    return photo;
}

void CKelSeriesPrefetch::Work() {
    CoInitializeEx(nullptr, 0);
    for (;;) {
        int k;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_next >= m_claimable || m_next < m_taken + m_window; });
            if (m_stop || m_next >= m_claimable) break;
            k = m_next;
            // The numbers are tried in order, one at a time, so that no file past the first one
            // missing is ever opened; a photo that cannot be decoded does not end the series.
            if (!GoesOn(k)) {
                lock.unlock();
                m_changed.notify_all();
                break;
            }
        }
        Photo photo = Decode(k);
        try {
            std::lock_guard lock(m_mutex);
            m_done.emplace(k, std::move(photo));
        } catch (const std::bad_alloc&) {
            if (photo.bitmap) photo.bitmap->Release();
            if (!Skipped(k)) break;
        }
        m_changed.notify_all();
    }
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }
    m_changed.notify_all();
    CoUninitialize();
}

bool CKelSeriesPrefetch::Skipped(int k) {
    std::lock_guard lock(m_mutex);
    try {
        Photo failed;
        failed.tried = true;
        failed.result = E_OUTOFMEMORY;
        m_done.emplace(k, std::move(failed));
        return true;
    } catch (const std::bad_alloc&) {
        // Not even its record: the workers claim nothing more, Take decodes the rest.
        m_claimable = std::min(m_claimable, k);
        m_changed.notify_all();
        return false;
    }
}

void CKelSeriesPrefetch::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
}

void CKelSeriesPrefetch::WaitUntilDecoded() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_running == 0; });
}

namespace {
std::mutex s_stagedMutex;
std::unique_ptr<CKelSeriesPrefetch> s_staged;
}  // namespace

void CKelSeriesPrefetch::Stage(std::unique_ptr<CKelSeriesPrefetch> prefetch) {
    std::lock_guard lock(s_stagedMutex);
    s_staged = std::move(prefetch);
}

std::unique_ptr<CKelSeriesPrefetch> CKelSeriesPrefetch::TakeStaged(const CString& prefix, CSize place) {
    std::lock_guard lock(s_stagedMutex);
    if (!s_staged || !s_staged->IsFor(prefix, place)) return nullptr;
    return std::move(s_staged);
}

CKelSeriesPrefetch::Photo CKelSeriesPrefetch::Take(int k) {
    std::unique_lock lock(m_mutex);
    m_taken = std::max(m_taken, k);
    m_changed.notify_all();
    // Until a worker has it, or none will: the series ends before it, the workers stop short of
    // it, or there are none left.
    m_changed.wait(lock, [&] { return m_done.count(k) != 0 || k >= m_end || k >= m_claimable || m_running == 0; });
    Photo photo;
    if (auto found = m_done.find(k); found != m_done.end()) {
        photo = std::move(found->second);
        m_done.erase(found);
    } else {
        // No worker got there: the files up to it are looked at in order here, and it is decoded.
        while (m_next <= k && GoesOn(m_next)) {
        }
        if (k < m_end) {
            lock.unlock();
            photo = Decode(k);
            lock.lock();
        }
    }
    m_taken = std::max(m_taken, k + 1);
    lock.unlock();
    m_changed.notify_all();
    return photo;
}
