#include "SuperLibraries/KelDirectDraw/KelSurface.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/com.h"
#include "platform/core/notice.h"
#include "platform/core/trace.h"
#include "platform/imaging/imaging.h"

CKelSurface* CKelSurface::s_pFrontSurface = nullptr;
CKelSurface* CKelSurface::s_pBackSurface = nullptr;

namespace {

// The back buffer attached to the primary surface: the last one reported is kept.
HRESULT KeepAttachedSurface(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC, LPVOID context) {
    *static_cast<LPDIRECTDRAWSURFACE*>(context) = surface;
    return DDENUMRET_OK;
}

}  // namespace

CKelSurface::CKelSurface(SurfaceType type, CSize size, bool* ok, CWnd* pWnd) : m_colorKey(0xFFFFFFFF), m_alpha(255) {
    *ok = Create(type, size, pWnd);
}

CKelSurface::CKelSurface(CString fileName, bool* ok) : m_colorKey(0xFFFFFFFF), m_alpha(255) {
    *ok = true;
    m_type = Standard;
    // A file that cannot be opened or decoded leaves the object without a surface.
    IBitmapImage* pBitmap = DecodeFile(fileName);
    if (!pBitmap) {
        *ok = false;
        return;
    }
    LoadBitmap(pBitmap, ok);
    pBitmap->Release();
}

IBitmapImage* CKelSurface::DecodeFile(const CString& fileName) {
    IImagingFactory* pFactory = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                        reinterpret_cast<void**>(&pFactory));
    ASSERT(SUCCEEDED(hr));
    if (FAILED(hr) || !pFactory) return nullptr;

    IBitmapImage* pBitmap = nullptr;
    IImage* pImage = nullptr;
    if (SUCCEEDED(pFactory->CreateImageFromFile(fileName, &pImage)) && pImage) {
        // Width and height 0: the image's own size.
        if (FAILED(pFactory->CreateBitmapFromImage(pImage, 0, 0, PixelFormat32bppARGB, InterpolationHintDefault,
                                                   &pBitmap)))
            pBitmap = nullptr;
        pImage->Release();
    }
    pFactory->Release();
    if (!pBitmap) platform::notice::NotUsed(fileName, "not shown", platform::imaging::LastLoadFailure());
    return pBitmap;
}

CKelSurface::CKelSurface(IBitmapImage* pBitmap, bool* ok) : m_colorKey(0xFFFFFFFF), m_alpha(255) {
    *ok = true;
    m_type = Standard;
    if (!pBitmap) {
        *ok = false;
        return;
    }
    LoadBitmap(pBitmap, ok);
}

void CKelSurface::LoadBitmap(IBitmapImage* pBitmap, bool* ok) {
    SIZE size{0, 0};
    pBitmap->GetSize(&size);
    m_size = CSize(size);
    *ok = Create(Standard, m_size, nullptr);
    ASSERT(*ok);

    PixelFormatID format = 0;
    pBitmap->GetPixelFormatID(&format);
    ASSERT(format == PixelFormat32bppARGB);

    // The rows go straight from the decoded bitmap into the surface: no third copy of the photo.
    BitmapData data{};
    if (SUCCEEDED(pBitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data))) {
        if (m_pSurface && !CopyPixels(data.Scan0, data.Stride)) *ok = false;
        pBitmap->UnlockBits(&data);
    } else {
        *ok = false;
    }
}

bool CKelSurface::CopyPixels(const void* pixels, int stride) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (m_pSurface->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr) != DD_OK) return false;
    const auto* from = static_cast<const BYTE*>(pixels);
    auto* to = static_cast<BYTE*>(desc.lpSurface);
    const std::size_t rowBytes = static_cast<std::size_t>(m_size.cx) * 4;
    const std::size_t rows = static_cast<std::size_t>(m_size.cy);
    if (desc.lPitch == stride && static_cast<std::size_t>(stride) == rowBytes) {
        std::memcpy(to, from, rowBytes * rows);
    } else {
        // A padded surface (or bitmap) takes its rows one by one.
        for (std::size_t y = 0; y < rows; ++y) {
            std::memcpy(to + y * static_cast<std::size_t>(desc.lPitch), from + y * static_cast<std::size_t>(stride),
                        rowBytes);
        }
    }
    m_pSurface->Unlock(nullptr);
    return true;
}

CKelSurface::~CKelSurface() {
    // The back surface object goes before the screen and the DirectDraw object are released.
    if (m_type == Front || m_type == FrontFullScreen) delete m_pOwnBack;
    // Nothing may find a destroyed object through the shared pointers.
    if (s_pFrontSurface == this) s_pFrontSurface = nullptr;
    if (s_pBackSurface == this) s_pBackSurface = nullptr;
}

bool CKelSurface::Create(SurfaceType type, CSize size, CWnd* pWnd) {
    m_type = type;
    m_size = size;
    m_pSurface = nullptr;
    bool result = false;
    DDSURFACEDESC desc{};

    switch (type) {
    case Front: {
        MakeScreen(pWnd, 0);
        CSize backSize = size;
        s_fixedBackSize = true;
        if (size.cx <= 0) {
            backSize = s_windowRect.Size();
            s_fixedBackSize = false;
        }
        bool ok = false;
        s_pBackSurface = new (std::nothrow) CKelSurface(Back, backSize, &ok, nullptr);
        m_pOwnBack = s_pBackSurface;
        ASSERT(ok);
        result = true;
        break;
    }
    case FrontFullScreen: {
        MakeScreen(pWnd, 1);
        LPDIRECTDRAWSURFACE attached = nullptr;
        const HRESULT hr = s_pPrimary ? s_pPrimary->EnumAttachedSurfaces(&attached, &KeepAttachedSurface)
                                      : DDERR_INVALIDOBJECT;
        ASSERT(hr == DD_OK);
        bool ok = false;
        s_pBackSurface = new (std::nothrow) CKelSurface(Back, s_windowRect.Size(), &ok, nullptr);
        m_pOwnBack = s_pBackSurface;
        if (s_pBackSurface) {
            // The flipping chain's own back buffer takes the place of the one just made.
            if (s_pBackSurface->m_pSurface) s_pBackSurface->m_pSurface->Release();
            s_pBackSurface->m_pSurface = attached;
            s_pBack = attached;
        }
        ASSERT(ok);
        result = true;
        break;
    }
    case Back: {
        result = CreateBackSurface(size.cx, size.cy);
        ASSERT(result);
        s_pBackSurface = this;
        m_pSurface = s_pBack;
        result = m_pSurface != nullptr;
        break;
    }
    case Standard:
        m_pSurface = CreateStandardSurface(size.cx, size.cy);
        result = m_pSurface != nullptr;
        ASSERT(result);
        break;
    case Overlay:
        m_pSurface = CreateOverlaySurface(size.cx, size.cy);
        result = m_pSurface != nullptr;
        ASSERT(result);
        break;
    default:
        // An unknown kind makes no surface.
        return false;
    }

    const bool read = ReadSurfaceDesc(m_pSurface, desc);
    ASSERT(read);
    ClearColorKey();
    ResetAlpha();
    return result;
}

void CKelSurface::MakeScreen(CWnd* pWnd, int mode) {
    const bool made = CreateFrontSurface(pWnd, mode);
    ASSERT(made);
    s_pFrontSurface = this;
    m_pSurface = s_pPrimary;
    // The screen's size, not the one asked for.
    DDSURFACEDESC desc;
    const bool read = ReadSurfaceDesc(s_pPrimary, desc);
    ASSERT(read);
    m_size = CSize(static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight));
}

CPoint CKelSurface::GetBackCentre() const {
    if (!s_pBackSurface) return CPoint(0, 0);
    return CPoint(s_pBackSurface->m_size.cx / 2, s_pBackSurface->m_size.cy / 2);
}

bool CKelSurface::Draw(CKelSurface* source, CPoint position, double scaleX, double scaleY) {
    if (!source) return false;
    if (m_type != Standard) {
        if (!CanDraw()) return false;
        if (!IsWindowOnScreen()) return false;
    }
    switch (m_type) {
    case Front: {
        ASSERT(source->m_type == Back);
        // A window-sized rectangle centred on the back surface; odd sizes lose a column or row,
        // which the blit stretches over the window.
        const CPoint centre(source->m_size.cx / 2, source->m_size.cy / 2);
        const int w = s_windowRect.Width();
        const int h = s_windowRect.Height();
        BltBackToScreen(s_windowRect, CRect(centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2));
        break;
    }
    case FrontFullScreen: {
        const HRESULT hr = s_pFrontSurface && s_pFrontSurface->m_pSurface
                               ? s_pFrontSurface->m_pSurface->Flip(nullptr, DDFLIP_WAITNOTBUSY)
                               : DDERR_INVALIDOBJECT;
        ASSERT(hr == DD_OK);
        break;
    }
    default:
        AlphaDraw(source, position.x, position.y, scaleX, scaleY, m_alpha);
        break;
    }
    return true;
}

bool CKelSurface::AlphaDraw(CKelSurface* source, int x, int y, double scaleX, double scaleY, BYTE opacity) {
    ASSERT(m_hDrawDC != nullptr);
    if (!source) return false;
    const int w = RoundToInt(scaleX * static_cast<double>(source->m_size.cx));
    const int h = RoundToInt(scaleY * static_cast<double>(source->m_size.cy));
    HDC sourceDC = nullptr;
    HRESULT hr = source->m_pSurface ? source->m_pSurface->GetDC(&sourceDC) : DDERR_INVALIDOBJECT;
    ASSERT(hr == DD_OK);
    if (hr != DD_OK) return true;
    // The source's own alpha counts too.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
    AlphaBlend(m_hDrawDC, x, y, w, h, sourceDC, 0, 0, source->m_size.cx, source->m_size.cy, blend);
    hr = source->m_pSurface->ReleaseDC(sourceDC);
    ASSERT(hr == DD_OK);
    return true;
}

bool CKelSurface::DrawPart(CKelSurface* source, CRect sourceRect, CRect destRect) {
    if (!source) return false;
    if (!CanDraw()) return false;
    if (m_type != Standard && !IsWindowOnScreen()) return false;
    ASSERT(m_type == Front);
    ASSERT(source->m_type == Back);
    BltBackToScreen(destRect, sourceRect);
    return true;
}

void CKelSurface::BltBackToScreen(CRect destRect, CRect sourceRect) {
    if (s_pFrontSurface && s_pFrontSurface->m_pSurface)
        s_pFrontSurface->m_pSurface->Blt(&destRect, s_pBack, &sourceRect, DDBLT_WAITNOTBUSY, nullptr);
}

bool CKelSurface::StretchDraw(CKelSurface* source, CRect sourceRect, CRect destRect) {
    if (!source) return false;
    if (m_type != Standard) {
        if (!CanDraw() || !IsWindowOnScreen()) return false;
    }
    if (m_pSurface) m_pSurface->Blt(&destRect, source->m_pSurface, &sourceRect, DDBLT_WAITNOTBUSY, nullptr);
    return true;
}

void CKelSurface::CopyFrom(CKelSurface* source, CPoint position, CSize size) {
    ASSERT(source != nullptr);
    if (!source) return;
    CopyFromSurface(source->m_pSurface, source->GetSize(), position, size);
}

void CKelSurface::CopyFromSurface(LPDIRECTDRAWSURFACE source, CSize sourceSize, CPoint position, CSize size) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwROP = SRCCOPY;
    // Only the width decides: a negative one takes the source's own size.
    CSize s = sourceSize;
    if (size.cx >= 0) s = size;
    CRect destRect(position.x, position.y, position.x + s.cx, position.y + s.cy);
    const HRESULT hr = m_pSurface && source
                           ? m_pSurface->Blt(&destRect, source, nullptr, DDBLT_WAITNOTBUSY | DDBLT_ROP, &fx)
                           : DDERR_INVALIDOBJECT;
    ASSERT(hr == DD_OK);
}

bool CKelSurface::BlendFrom(CKelSurface* source, CPoint position, BYTE opacity) {
    if (!source || !source->m_pSurface || !m_pSurface) return false;
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    source->m_pSurface->GetPixelFormat(&format);
    const DWORD masks[3] = {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};  // red, green, blue

    DDSURFACEDESC from{};
    from.dwSize = sizeof from;
    if (source->m_pSurface->Lock(nullptr, &from, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) return false;
    CRect destRect(position.x, position.y, position.x + static_cast<int>(from.dwWidth),
                   position.y + static_cast<int>(from.dwHeight));
    DDSURFACEDESC to{};
    to.dwSize = sizeof to;
    if (m_pSurface->Lock(&destRect, &to, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) {
        source->m_pSurface->Unlock(nullptr);
        return false;
    }

    const DWORD key = m_colorKey;
    const DWORD alpha = opacity;
    const DWORD red = masks[0];
    const DWORD green = masks[1];
    const DWORD blue = masks[2];
    // Unsigned on purpose: the wrap-around of sc - dc is what makes the shift floor.
    auto channel = [alpha](DWORD s, DWORD d, DWORD mask) {
        const DWORD sc = s & mask;
        const DWORD dc = d & mask;
        return (((alpha * (sc - dc)) >> 8) + dc) & mask;
    };
    // With a byte for each channel, dc + floor(alpha * (sc - dc) / 256) is the same as
    // (alpha * sc + (256 - alpha) * dc) >> 8, which never leaves 16 bits: the compiler can then
    // blend eight bytes to an instruction.
    const bool byteChannels = red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF;
    const auto weight = static_cast<std::uint16_t>(alpha);
    const auto rest = static_cast<std::uint16_t>(256 - alpha);
    // No pixel can have the colour 0xFFFFFFFF: without a key every pixel is blended in place.
    const bool keyed = key != 0xFFFFFFFF;
    // Locals, not the descriptions' fields, which a pixel pointer might alias as far as the
    // compiler knows.
    const DWORD width = from.dwWidth;
    const DWORD height = from.dwHeight;
    std::vector<DWORD> blended(keyed || !byteChannels ? width : 0);
    const auto* sourceRow = static_cast<const BYTE*>(from.lpSurface);
    auto* destRow = static_cast<BYTE*>(to.lpSurface);
    for (DWORD y = 0; y < height; ++y) {
        const auto* s = reinterpret_cast<const DWORD*>(sourceRow);
        auto* d = reinterpret_cast<DWORD*>(destRow);
        if (byteChannels) {
            BYTE* out = keyed ? reinterpret_cast<BYTE*>(blended.data()) : destRow;
            const BYTE* sb = sourceRow;
            const BYTE* db = destRow;
            for (DWORD i = 0; i < width * 4; ++i)
                out[i] = static_cast<BYTE>(static_cast<std::uint16_t>(weight * sb[i] + rest * db[i]) >> 8);
            if (!keyed) {
                for (DWORD x = 0; x < width; ++x) d[x] &= 0x00FFFFFF;  // the alpha byte is cleared
            }
        } else {
            for (DWORD x = 0; x < width; ++x)
                blended[x] = channel(s[x], d[x], red) | channel(s[x], d[x], green) | channel(s[x], d[x], blue);
        }
        if (keyed || !byteChannels) {
            // A source pixel of the key's colour leaves its destination as it was; any other gets
            // the blend with its alpha byte cleared.
            for (DWORD x = 0; x < width; ++x)
                d[x] = (s[x] & 0x00FFFFFF) == key ? d[x] : blended[x] & 0x00FFFFFF;
        }
        sourceRow += from.lPitch;
        destRow += to.lPitch;
    }

    m_pSurface->Unlock(&destRect);
    source->m_pSurface->Unlock(nullptr);
    return true;
}

void CKelSurface::SetColorKey(DWORD key) {
    m_colorKey = key;
    const bool keyed = KeyOutDarkPixels();
    ASSERT(keyed);
}

bool CKelSurface::KeyOutDarkPixels() {
    if (!m_pSurface) return false;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (m_pSurface->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) return false;
    auto* row = static_cast<BYTE*>(desc.lpSurface);
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        for (DWORD x = 0; x < desc.dwWidth; ++x) {
            BYTE* p = row + x * 4;  // blue, green, red, alpha
            p[3] = (p[2] < 100 && p[1] < 100 && p[0] < 100) ? 0 : 255;
        }
        row += desc.lPitch;
    }
    return m_pSurface->Unlock(nullptr) == DD_OK;
}

bool CKelSurface::SetOverlayVisible(CRect rect, bool visible) {
    HRESULT hr = DDERR_INVALIDOBJECT;
    if (m_pSurface && visible) {
        DDOVERLAYFX fx{};
        fx.dwSize = sizeof fx;
        fx.dckSrcColorkey.dwColorSpaceLowValue = 0;
        fx.dckSrcColorkey.dwColorSpaceHighValue = 0;
        hr = m_pSurface->UpdateOverlay(nullptr, s_pPrimary, &rect, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, &fx);
    } else if (m_pSurface) {
        hr = m_pSurface->UpdateOverlay(nullptr, s_pPrimary, nullptr, DDOVER_HIDE, nullptr);
    }
    ASSERT(hr == DD_OK);
    return hr == DD_OK;
}

bool CKelSurface::MoveOverlay(int x, int y) {
    return m_pSurface && m_pSurface->SetOverlayPosition(x, y) == DD_OK;
}
