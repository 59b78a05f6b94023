// The imaging factory and its two kinds of objects, reached through COM. An image holds the
// file's bytes, read once, and its checked header; a bitmap owns its pixels, which the decoder
// wrote straight into it, and lends them out through LockBits.
//
// A bitmap asked for at another size than the image's is sampled by nearest pixel, as a
// stretching blit samples, a few rows at a time as the decoder writes them (a band of a JPEG, a
// row or a pass's row of a PNG), so its whole picture is never in memory. The bands and rows are
// buffers kept with the factory and reused, so threads that decode a series through one factory
// pay fresh memory once each rather than once per photo.

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#include <optional>
#include <string>
#include <utility>

#include "platform/fs/afxfile.h"
#include "platform/fs/fs.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/imaging.h"
#include "platform/core/raw_memory.h"
#include "platform/core/stretch.h"

namespace platform::imaging {
namespace {

// Reference counting shared by the three classes. Counts are atomic: a bitmap may be made on one
// thread and released on another.
template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    HRESULT Answer(REFIID iid, REFIID own, void** object) {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == own) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// Images and bitmaps answer for IUnknown only: the program never asks them for more.
constexpr IID kNoOtherInterface = IID_IUnknown;

thread_local std::string t_failure;

}  // namespace

void SetFailure(std::string why) { t_failure = std::move(why); }

std::string TooLarge(std::uint64_t width, std::uint64_t height) {
    return "the photo is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than can be shown (at most 16384 on a side and 64 megapixels)";
}

std::string LastLoadFailure() { return t_failure; }

void OverWhite(std::uint8_t* bgra, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, bgra += 4) {
        const unsigned a = bgra[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            const unsigned t = bgra[c] * a + 255 * (255 - a) + 128;
            bgra[c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);  // / 255, rounded
        }
        bgra[3] = 255;
    }
}

namespace {

HRESULT OutOfMemory() {
    // The words need memory too; without it the result alone says it.
    try {
        SetFailure(kNotEnoughMemory);
    } catch (const std::bad_alloc&) {
    }
    return E_OUTOFMEMORY;
}

HRESULT Damaged() {
    if (t_failure.empty()) SetFailure("the photo's data is damaged");
    return t_failure == kNotEnoughMemory ? E_OUTOFMEMORY : E_FAIL;
}

}  // namespace

namespace {

std::optional<Header> ReadHeader(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ReadJpegHeader(data, size);
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::equal(kPngSignature, kPngSignature + 8, data)) return ReadPngHeader(data, size);
    SetFailure("it is not a JPEG or PNG photo");
    return std::nullopt;
}

// Why a content file could not be opened for reading; empty when it is not there at all.
std::string WhyNotOpened(LPCWSTR fileName) {
    const std::optional<std::string> onDisk = fs::ResolvePath(CString(fileName));
    struct stat st {};
    if (!onDisk || ::stat(onDisk->c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a photo";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    return "it cannot be read (no permission)";
}

class ImageFile final : public RefCounted<IImage> {
public:
    ImageFile(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, Header header)
        : m_bytes(std::move(bytes)), m_size(size), m_header(header) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, kNoOtherInterface, object); }
    HRESULT GetImageSize(SIZE* size) override {
        if (!size) return E_POINTER;
        *size = {static_cast<LONG>(m_header.width), static_cast<LONG>(m_header.height)};
        return S_OK;
    }

    // Never changed after construction, so any number of threads may decode the same image.
    const Header& header() const { return m_header; }
    bool Decode(std::uint8_t* out) const {
        return m_header.format == Format::Jpeg ? DecodeJpeg(m_bytes.get(), m_size, m_header, out)
                                               : DecodePng(m_bytes.get(), m_size, m_header, out);
    }
    // Through a buffer of RowBufferBytes(), each batch of rows handed to sink.
    std::size_t RowBufferBytes() const {
        return m_header.format == Format::Jpeg ? JpegBandBytes(m_header.width) : PngRowBytes(m_header.width);
    }
    bool DecodeRows(std::uint8_t* buffer, RowSink& sink) const {
        return m_header.format == Format::Jpeg ? DecodeJpegRows(m_bytes.get(), m_size, m_header, buffer, sink)
                                               : DecodePngRows(m_bytes.get(), m_size, m_header, buffer, sink);
    }

private:
    const std::unique_ptr<std::uint8_t[]> m_bytes;
    const std::size_t m_size;
    const Header m_header;
};

class Bitmap final : public RefCounted<IBitmapImage> {
public:
    Bitmap(UINT width, UINT height, std::unique_ptr<RawMemory> pixels)
        : m_width(width), m_height(height), m_pixels(std::move(pixels)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, kNoOtherInterface, object); }
    HRESULT GetSize(SIZE* size) override {
        if (!size) return E_POINTER;
        *size = {static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
        return S_OK;
    }
    HRESULT GetPixelFormatID(PixelFormatID* format) override {
        if (!format) return E_POINTER;
        *format = PixelFormat32bppARGB;
        return S_OK;
    }
    HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) override {
        if (!data) return E_POINTER;
        const RECT whole{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
        const RECT r = rect ? *rect : whole;
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > whole.right ||
            r.bottom > whole.bottom) {
            return E_INVALIDARG;
        }
        if ((flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) return E_INVALIDARG;
        if ((flags & ~(ImageLockModeRead | ImageLockModeWrite)) != 0 || format != PixelFormat32bppARGB) {
            return E_NOTIMPL;
        }
        if (m_locked.exchange(true)) return E_FAIL;  // one lock at a time
        const std::size_t stride = static_cast<std::size_t>(m_width) * 4;
        data->Width = static_cast<UINT>(r.right - r.left);
        data->Height = static_cast<UINT>(r.bottom - r.top);
        data->Stride = static_cast<LONG>(stride);
        data->PixelFormat = PixelFormat32bppARGB;
        data->Scan0 = m_pixels->data() + static_cast<std::size_t>(r.top) * stride + static_cast<std::size_t>(r.left) * 4;
        data->Reserved = 0;
        return S_OK;
    }
    HRESULT UnlockBits(const BitmapData* data) override {
        if (!data) return E_POINTER;
        if (!m_locked.exchange(false)) return E_FAIL;
        return S_OK;
    }

private:
    const UINT m_width;
    const UINT m_height;
    const std::unique_ptr<RawMemory> m_pixels;
    std::atomic<bool> m_locked{false};
};

// The whole file in memory, or nothing for a missing file, a folder or anything not a regular
// file, an empty file or one too large to be a picture we would decode (E_FAIL), or when memory
// runs out (E_OUTOFMEMORY). The bytes live only until the picture is decoded and files come in
// every size, so they come from the heap, which hands back what it no longer needs, and not from
// the regions of kept pictures, which keep a given-back block for the next of its exact size.
HRESULT ReadWhole(LPCWSTR fileName, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size) {
    CFile file;
    if (!file.Open(fileName, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
        SetFailure(WhyNotOpened(fileName));
        return E_FAIL;
    }
    const ULONGLONG length = file.GetLength();
    if (length == 0 || length > kMaxFileBytes) {
        SetFailure(length == 0 ? "the file is empty" : "the file is over 256 MB");
        return E_FAIL;
    }
    bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
    if (!bytes) {
        SetFailure(kNotEnoughMemory);
        return E_OUTOFMEMORY;
    }
    // Fewer bytes than the length said: the file shrank while we read it; what we have is judged.
    const UINT got = file.Read(bytes.get(), static_cast<UINT>(length));
    if (got == 0) {
        SetFailure("the file is empty");
        return E_FAIL;
    }
    size = got;
    return S_OK;
}

// Decode buffers (a JPEG's band of rows, a PNG's row), each kept for the next decode
// once given back.
class BufferPool {
public:
    struct Buffer {
        std::unique_ptr<RawMemory> memory;
        std::size_t bytes = 0;
    };

    // A buffer of at least that many bytes; no memory when none can be had.
    Buffer Take(std::size_t bytes) {
        {
            std::lock_guard lock(m_mutex);
            auto best = m_free.end();
            for (auto it = m_free.begin(); it != m_free.end(); ++it) {
                if (it->bytes >= bytes && (best == m_free.end() || it->bytes < best->bytes)) best = it;
            }
            if (best != m_free.end()) {
                Buffer found = std::move(*best);
                m_free.erase(best);
                return found;
            }
            // None large enough: a smaller one would only be kept beside the new one.
            if (!m_free.empty()) m_free.erase(std::min_element(m_free.begin(), m_free.end(), BySize));
        }
        Buffer made;
        made.memory.reset(new (std::nothrow) RawMemory(bytes));
        made.bytes = made.memory && made.memory->data() ? bytes : 0;
        if (!made.bytes) made.memory.reset();
        return made;
    }
    void Give(Buffer buffer) {
        if (!buffer.memory) return;
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(buffer));
    }

private:
    static bool BySize(const Buffer& a, const Buffer& b) { return a.bytes < b.bytes; }
    std::mutex m_mutex;
    std::vector<Buffer> m_free;
};

// Fills a width x height picture with the nearest pixels of the rows it is given, which come in
// picture order, each batch sampled as it arrives.
class Sampler final : public RowSink {
public:
    Sampler(UINT fromWidth, UINT fromHeight, std::uint8_t* to, UINT width, UINT height)
        : m_fromHeight(fromHeight), m_to(reinterpret_cast<std::uint32_t*>(to)), m_width(width), m_height(height),
          m_columns(width) {
        for (UINT x = 0; x < width; ++x)
            m_columns[x] =
                NearestSourceIndex(static_cast<int>(x), static_cast<int>(fromWidth), static_cast<int>(width));
    }

    UINT NextNeededRow() const override {
        return m_y < m_height ? static_cast<UINT>(NearestSourceIndex(static_cast<int>(m_y), static_cast<int>(m_fromHeight),
                                                                     static_cast<int>(m_height)))
                              : m_fromHeight;
    }

    // The rows of a pass come in no order with the other passes' rows, so the output rows that take
    // row y are found from y; they are next to each other, as the sampling never goes back.
    void TakeSpaced(UINT y, const std::uint8_t* pixels, UINT firstColumn, UINT step) override {
        if (m_rows.empty()) {
            m_rows.resize(m_height);
            for (UINT m = 0; m < m_height; ++m)
                m_rows[m] = NearestSourceIndex(static_cast<int>(m), static_cast<int>(m_fromHeight),
                                               static_cast<int>(m_height));
        }
        const auto [from, to] = std::equal_range(m_rows.begin(), m_rows.end(), static_cast<int>(y));
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels);
        const int first = static_cast<int>(firstColumn);
        const int mask = static_cast<int>(step) - 1;  // the passes step by powers of two
        const int shift = std::countr_zero(step);
        for (auto it = from; it != to; ++it) {
            std::uint32_t* out = m_to + static_cast<std::size_t>(it - m_rows.begin()) * m_width;
            for (UINT x = 0; x < m_width; ++x) {
                const int c = m_columns[x] - first;
                if (c >= 0 && (c & mask) == 0) out[x] = row[c >> shift];
            }
        }
    }

    void Take(UINT first, const std::uint8_t* rows, UINT count, std::size_t stride) override {
        // Locals, so that the stores into the picture cannot be taken to change them.
        const int* columns = m_columns.data();
        const UINT width = m_width;
        for (; m_y < m_height; ++m_y) {
            const auto sy = static_cast<UINT>(
                NearestSourceIndex(static_cast<int>(m_y), static_cast<int>(m_fromHeight), static_cast<int>(m_height)));
            // Rows come in order, and each output row takes the source row of the one before or a
            // later one.
            if (sy >= first + count) return;
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(rows + static_cast<std::size_t>(sy - first) * stride);
            std::uint32_t* out = m_to + static_cast<std::size_t>(m_y) * width;
            for (UINT x = 0; x < width; ++x) out[x] = row[columns[x]];
        }
    }

private:
    UINT m_fromHeight;
    std::uint32_t* m_to;
    UINT m_width, m_height;
    std::vector<int> m_columns;
    std::vector<int> m_rows;  // the source row of each output row, made for an interlaced picture
    UINT m_y = 0;
};

class Factory final : public RefCounted<IImagingFactory> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, IID_IImagingFactory, object); }

    // A call that cannot get memory says so in its result, as every call of the factory reports:
    // nothing is thrown out of it into a caller that releases by hand.
    HRESULT CreateImageFromFile(LPCWSTR fileName, IImage** image) override {
        try {
            return ImageFromFile(fileName, image);
        } catch (const std::bad_alloc&) {
            return OutOfMemory();
        }
    }

    HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format, InterpolationHint hint,
                                  IBitmapImage** bitmap) override {
        try {
            return BitmapFromImage(image, width, height, format, hint, bitmap);
        } catch (const std::bad_alloc&) {
            if (bitmap && *bitmap) {
                (*bitmap)->Release();
                *bitmap = nullptr;
            }
            return OutOfMemory();
        }
    }

private:
    HRESULT ImageFromFile(LPCWSTR fileName, IImage** image) {
        if (!image) return E_POINTER;
        *image = nullptr;
        SetFailure({});
        if (!fileName) return E_INVALIDARG;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        if (const HRESULT hr = ReadWhole(fileName, bytes, size); FAILED(hr)) return hr;
        const std::optional<Header> header = ReadHeader(bytes.get(), size);
        if (!header) {
            if (t_failure.empty()) SetFailure("the photo's data is damaged");
            return E_FAIL;
        }
        *image = new (std::nothrow) ImageFile(std::move(bytes), size, *header);
        return *image ? S_OK : E_OUTOFMEMORY;
    }

    // width and height 0: the image's own size. Any other size: the whole picture sampled to it by
    // nearest pixel, decoded through a buffer (a band of rows, or a PNG's row) that the factory
    // keeps for its next decode.
    HRESULT BitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format, InterpolationHint,
                            IBitmapImage** bitmap) {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        SetFailure({});
        auto* source = dynamic_cast<ImageFile*>(image);
        if (!source) return E_INVALIDARG;
        if ((width == 0) != (height == 0) || format != PixelFormat32bppARGB) return E_NOTIMPL;
        const Header& header = source->header();
        if (width == 0 || (width == header.width && height == header.height)) {
            std::unique_ptr<RawMemory> pixels(
                new (std::nothrow) RawMemory(static_cast<std::size_t>(header.width) * header.height * 4));
            if (!pixels || !pixels->data()) return OutOfMemory();
            if (!source->Decode(pixels->data())) return Damaged();
            *bitmap = new (std::nothrow) Bitmap(header.width, header.height, std::move(pixels));
            return *bitmap ? S_OK : E_OUTOFMEMORY;
        }
        if (!PictureSizeAllowed(width, height)) return E_INVALIDARG;
        std::unique_ptr<RawMemory> pixels(new (std::nothrow) RawMemory(static_cast<std::size_t>(width) * height * 4));
        if (!pixels || !pixels->data()) return OutOfMemory();
        Sampler sampler(header.width, header.height, pixels->data(), width, height);
        BufferPool::Buffer buffer = m_pool.Take(source->RowBufferBytes());
        if (!buffer.memory) return OutOfMemory();
        const bool decoded = source->DecodeRows(buffer.memory->data(), sampler);
        m_pool.Give(std::move(buffer));
        if (!decoded) return Damaged();
        *bitmap = new (std::nothrow) Bitmap(width, height, std::move(pixels));
        return *bitmap ? S_OK : E_OUTOFMEMORY;
    }

private:
    BufferPool m_pool;
};

HRESULT CreateFactory(REFIID iid, void** object) {
    auto* factory = new (std::nothrow) Factory;
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

}  // namespace

void RegisterImagingFactory() { com::RegisterClassCreator(CLSID_ImagingFactory, CreateFactory); }

}  // namespace platform::imaging
