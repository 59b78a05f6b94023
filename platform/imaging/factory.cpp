// The imaging factory and its two kinds of objects, reached through COM. An image holds the
// file's bytes, read once, and its checked header; a bitmap owns its pixels, which the decoder
// wrote straight into it, and lends them out through LockBits.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/fs/afxfile.h"
#include "platform/fs/fs.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/imaging.h"
#include "platform/core/raw_memory.h"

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
    ImageFile(std::unique_ptr<RawMemory> bytes, std::size_t size, Header header)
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
        return m_header.format == Format::Jpeg ? DecodeJpeg(m_bytes->data(), m_size, m_header, out)
                                               : DecodePng(m_bytes->data(), m_size, m_header, out);
    }

private:
    const std::unique_ptr<RawMemory> m_bytes;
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
// file, an empty file or one too large to be a picture we would decode.
std::optional<std::pair<std::unique_ptr<RawMemory>, std::size_t>> ReadWhole(LPCWSTR fileName) {
    CFile file;
    if (!file.Open(fileName, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
        SetFailure(WhyNotOpened(fileName));
        return std::nullopt;
    }
    const ULONGLONG length = file.GetLength();
    if (length == 0 || length > kMaxFileBytes) {
        SetFailure(length == 0 ? "the file is empty" : "the file is over 256 MB");
        return std::nullopt;
    }
    std::unique_ptr<RawMemory> bytes(new (std::nothrow) RawMemory(static_cast<std::size_t>(length)));
    if (!bytes || !bytes->data()) {
        SetFailure("there is not enough memory for it");
        return std::nullopt;
    }
    // Fewer bytes than the length said: the file shrank while we read it; what we have is judged.
    const UINT got = file.Read(bytes->data(), static_cast<UINT>(length));
    if (got == 0) {
        SetFailure("the file is empty");
        return std::nullopt;
    }
    return std::make_pair(std::move(bytes), static_cast<std::size_t>(got));
}

class Factory final : public RefCounted<IImagingFactory> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, IID_IImagingFactory, object); }

    HRESULT CreateImageFromFile(LPCWSTR fileName, IImage** image) override {
        if (!image) return E_POINTER;
        *image = nullptr;
        SetFailure({});
        if (!fileName) return E_INVALIDARG;
        auto file = ReadWhole(fileName);
        if (!file) return E_FAIL;
        const std::optional<Header> header = ReadHeader(file->first->data(), file->second);
        if (!header) {
            if (t_failure.empty()) SetFailure("the photo's data is damaged");
            return E_FAIL;
        }
        *image = new (std::nothrow) ImageFile(std::move(file->first), file->second, *header);
        return *image ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format, InterpolationHint,
                                  IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        SetFailure({});
        auto* source = dynamic_cast<ImageFile*>(image);
        if (!source) return E_INVALIDARG;
        if (width != 0 || height != 0 || format != PixelFormat32bppARGB) return E_NOTIMPL;
        const Header& header = source->header();
        std::unique_ptr<RawMemory> pixels(
            new (std::nothrow) RawMemory(static_cast<std::size_t>(header.width) * header.height * 4));
        if (!pixels || !pixels->data()) {
            SetFailure("there is not enough memory for it");
            return E_OUTOFMEMORY;
        }
        if (!source->Decode(pixels->data())) {
            if (t_failure.empty()) SetFailure("the photo's data is damaged");
            return E_FAIL;
        }
        *bitmap = new (std::nothrow) Bitmap(header.width, header.height, std::move(pixels));
        return *bitmap ? S_OK : E_OUTOFMEMORY;
    }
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
