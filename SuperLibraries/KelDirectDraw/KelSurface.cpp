/*
 * Makes DirectDraw surfaces of five kinds, loads image files into surfaces and draws surfaces onto
 * one another. A front surface's Create calls MakeScreen for the primary surface, then builds a
 * Back object that records itself in s_pBackSurface. File constructors go through DecodeFile,
 * which decodes to 32-bit ARGB and flattens the picture over white. LoadBitmap then either lends
 * the bitmap's locked memory to Create through m_pAdoptedPixels or copies the rows with
 * CopyPixels. Drawing reads the shared screen values s_pPrimary, s_pBack and s_windowRect, and the
 * destructor releases the adopted memory before deleting the front's own back object.
 */
#include "SuperLibraries/KelDirectDraw/KelSurface.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <cstring>
#include <new>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelPixelPasses.h"
#include "platform/com/com.h"
#include "platform/core/notice.h"
#include "platform/core/trace.h"
#include "platform/imaging/imaging.h"

// Null until MakeScreen or a Back Create sets them; the destructor clears whichever names the
// object being destroyed.
CKelSurface* CKelSurface::s_pFrontSurface = nullptr;
CKelSurface* CKelSurface::s_pBackSurface = nullptr;

namespace {

// The back buffer attached to the primary surface: the last one reported is kept.
HRESULT KeepAttachedSurface(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC, LPVOID context) {
    *static_cast<LPDIRECTDRAWSURFACE*>(context) = surface;
    // DDENUMRET_OK keeps the enumeration going, so when several surfaces are attached the last one
    // reported overwrites the earlier ones.
    return DDENUMRET_OK;
}

}  // namespace

// 0xFFFFFFFF is the no-key value BlendRows recognises; Create's result becomes *ok.
CKelSurface::CKelSurface(SurfaceType type, CSize size, bool* ok, CWnd* pWnd) : m_colorKey(0xFFFFFFFF), m_alpha(255) {
    *ok = Create(type, size, pWnd);
}

// A place of -1 by -1 fails PlaceKnown, so the picture keeps its own size.
CKelSurface::CKelSurface(CString fileName, bool* ok) : CKelSurface(fileName, CSize(-1, -1), ok) {}

CKelSurface::CKelSurface(CString fileName, CSize place, bool* ok) : m_colorKey(0xFFFFFFFF), m_alpha(255) {
    *ok = true;
    // Set here because Create, which otherwise sets m_type, is not reached on the failure path,
    // and the destructor reads m_type.
    m_type = Standard;
    // A file that cannot be opened or decoded leaves the object without a surface.
    HRESULT hr = S_OK;
    IBitmapImage* pBitmap = DecodeFile(fileName, place, &hr);
    if (!pBitmap) {
        *ok = false;
        PhotoNotLoaded(fileName, hr);
        return;
    }
    LoadBitmap(pBitmap, ok);
    // LoadBitmap takes its own reference when it adopts the memory, so the reference DecodeFile
    // handed over is dropped here on every path.
    pBitmap->Release();
    if (!*ok) PhotoNotLoaded(fileName, E_OUTOFMEMORY);
}

CKelSurface::CKelSurface(CString fileName, IBitmapImage* pBitmap, HRESULT decoded, bool* ok)
    : m_colorKey(0xFFFFFFFF), m_alpha(255) {
    *ok = true;
    m_type = Standard;
    if (!pBitmap) {
        *ok = false;
        PhotoNotLoaded(fileName, decoded);
        return;
    }
    // The caller's bitmap is not released here; LoadBitmap's AddRef keeps it alive if its memory
    // is adopted.
    LoadBitmap(pBitmap, ok);
    if (!*ok) PhotoNotLoaded(fileName, E_OUTOFMEMORY);
}

// Said once however many paths lead here: the decode names its own failures, and a surface that
// cannot be had for a decoded photo is named here in the same words.
void CKelSurface::PhotoNotLoaded(const CString& fileName, HRESULT why) {
    // Only memory shortage is reported here; DecodeFile reports its own failures when it runs.
    if (why == E_OUTOFMEMORY) platform::notice::NotUsed(fileName, "not shown", "there is not enough memory for it");
}

bool CKelSurface::PlaceKnown(CSize place) { return place.cx > 0 && place.cy > 0; }

bool CKelSurface::KeptAtPlace(CSize picture, CSize place) {
    // The products are taken in long long so that large sides cannot overflow int. Only areas are
    // compared: a 4000x3000 picture (12,000,000 pixels) at an 800x600 place (480,000) is kept at
    // 800x600, while a 640x480 picture (307,200) at that place keeps its own size.
    return PlaceKnown(place) &&
           static_cast<long long>(place.cx) * place.cy < static_cast<long long>(picture.cx) * picture.cy;
}

IBitmapImage* CKelSurface::DecodeFile(const CString& fileName, CSize place, HRESULT* result,
                                      IImagingFactory* pShared, std::string* why) {
    HRESULT ignored = S_OK;
    // hr aliases either the caller's result or a local, so every step below writes one name
    // whether or not a result was asked for.
    HRESULT& hr = result ? *result : ignored;
    IImagingFactory* pFactory = pShared;
    if (pFactory) {
        // A shared factory gets its own reference so that the single Release after decoding
        // balances both paths.
        pFactory->AddRef();
    } else {
        hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                              reinterpret_cast<void**>(&pFactory));
        ASSERT(SUCCEEDED(hr));
        if (FAILED(hr) || !pFactory) return nullptr;
    }

    IBitmapImage* pBitmap = nullptr;
    IImage* pImage = nullptr;
    hr = pFactory->CreateImageFromFile(fileName, &pImage);
    if (SUCCEEDED(hr) && pImage) {
        SIZE own{0, 0};
        // If the size cannot be read it stays 0x0, whose area is never above a place's, so the
        // picture is made at its own size.
        pImage->GetImageSize(&own);
        // Width and height 0: the image's own size.
        const CSize size = KeptAtPlace(CSize(own), place) ? place : CSize(0, 0);
        hr = pFactory->CreateBitmapFromImage(pImage, static_cast<UINT>(size.cx), static_cast<UINT>(size.cy),
                                             PixelFormat32bppARGB, InterpolationHintDefault, &pBitmap);
        // Clears anything the call may have left, so the later null checks decide the outcome.
        if (FAILED(hr)) pBitmap = nullptr;
        pImage->Release();
        // The picture is copied onto the screen as it is, without its transparency: what is
        // transparent is shown over white, as a pictogram is drawn, not in the colour hidden under it.
        BitmapData data{};
        if (pBitmap && SUCCEEDED(pBitmap->LockBits(nullptr, ImageLockModeRead | ImageLockModeWrite,
                                                   PixelFormat32bppARGB, &data))) {
            auto* row = static_cast<std::uint8_t*>(data.Scan0);
            // Rows are stepped by Stride, which can differ from Width * 4.
            for (UINT y = 0; y < data.Height; ++y, row += data.Stride) platform::imaging::OverWhite(row, data.Width);
            pBitmap->UnlockBits(&data);
        }
    }
    pFactory->Release();
    if (!pBitmap) {
        // With why given, the words are handed back for the caller to report on its own thread;
        // otherwise they are reported at once.
        if (why) {
            *why = platform::imaging::LastLoadFailure();
        } else {
            platform::notice::NotUsed(fileName, "not shown", platform::imaging::LastLoadFailure());
        }
    }
    return pBitmap;
}

void CKelSurface::LoadBitmap(IBitmapImage* pBitmap, bool* ok) {
    SIZE size{0, 0};
    pBitmap->GetSize(&size);
    m_size = CSize(size);

    PixelFormatID format = 0;
    pBitmap->GetPixelFormatID(&format);
    ASSERT(format == PixelFormat32bppARGB);

    BitmapData data{};
    // A lock failure leaves the object without a surface.
    if (FAILED(pBitmap->LockBits(nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data))) {
        *ok = false;
        return;
    }
    // Only tightly packed rows can be shown in place: an 800-pixel row must take exactly 3200
    // bytes.
    if (data.Stride == m_size.cx * 4) {
        // The surface shows the decoded rows where they are: no second copy of the photo.
        m_pAdoptedPixels = data.Scan0;
        *ok = Create(Standard, m_size, nullptr);
        // Cleared at once so that a later Create on this object makes a surface with memory of its
        // own.
        m_pAdoptedPixels = nullptr;
        ASSERT(*ok);
        if (*ok) {
            pBitmap->AddRef();
            // The bitmap stays locked while the surface shows its memory; ReleasePixels unlocks
            // and releases it. If Create fails, control falls through to UnlockBits below.
            m_pPixels = pBitmap;
            return;
        }
    } else {
        *ok = Create(Standard, m_size, nullptr);
        ASSERT(*ok);
        // A padded bitmap cannot be adopted, so its rows are copied into the surface Create
        // allocated.
        if (m_pSurface && !CopyPixels(data.Scan0, data.Stride)) *ok = false;
    }
    pBitmap->UnlockBits(&data);
}

void CKelSurface::ReleasePixels() {
    if (!m_pPixels) return;
    // The surface showing the locked memory is released before that memory is unlocked and given
    // back.
    if (m_pSurface) {
        m_pSurface->Release();
        m_pSurface = nullptr;
    }
    BitmapData data{};
    m_pPixels->UnlockBits(&data);
    m_pPixels->Release();
    m_pPixels = nullptr;
}

void CKelSurface::ShrinkTo(CSize place) {
    // Runs only when a surface exists and the picture has more pixels than the place.
    if (!m_pSurface || !KeptAtPlace(m_size, place)) return;
    // A surface of the picture's format made directly, like the photo's own: no trace line.
    LPDIRECTDRAWSURFACE shrunk = NewArgbSurface(place.cx, place.cy);
    if (!shrunk) return;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwROP = SRCCOPY;
    // Null rectangles stretch the whole old surface over the whole new one; on failure the old
    // surface and size stay as they were.
    if (shrunk->Blt(nullptr, m_pSurface, nullptr, DDBLT_WAITNOTBUSY | DDBLT_ROP, &fx) != DD_OK) {
        shrunk->Release();
        return;
    }
    if (m_pPixels) {
        // Adopted memory is given back through ReleasePixels, which also releases the old surface;
        // an unadopted surface is released on its own.
        ReleasePixels();
    } else {
        m_pSurface->Release();
    }
    m_pSurface = shrunk;
    m_size = place;
}

bool CKelSurface::CopyPixels(const void* pixels, int stride) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (m_pSurface->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr) != DD_OK) return false;
    const auto* from = static_cast<const BYTE*>(pixels);
    auto* to = static_cast<BYTE*>(desc.lpSurface);
    const std::size_t rowBytes = static_cast<std::size_t>(m_size.cx) * 4;
    const std::size_t rows = static_cast<std::size_t>(m_size.cy);
    // The single copy is used only when the surface pitch and the bitmap stride both equal the row
    // width: 100 pixels take 400 bytes, and a surface pitch of 416 sends the copy through the row
    // loop.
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
    // The surface goes before the memory it shows.
    ReleasePixels();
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
        // A width of zero or less means no size was asked for: the back surface then takes the
        // window's size and s_fixedBackSize becomes false.
        s_fixedBackSize = true;
        if (size.cx <= 0) {
            backSize = s_windowRect.Size();
            s_fixedBackSize = false;
        }
        bool ok = false;
        // The Back object's own Create already sets s_pBackSurface; m_pOwnBack records it so the
        // destructor deletes this one and no other.
        s_pBackSurface = new (std::nothrow) CKelSurface(Back, backSize, &ok, nullptr);
        m_pOwnBack = s_pBackSurface;
        ASSERT(ok);
        result = true;
        break;
    }
    case FrontFullScreen: {
        MakeScreen(pWnd, 1);
        LPDIRECTDRAWSURFACE attached = nullptr;
        // Without a primary surface the enumeration is skipped and attached stays null.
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
        // The outcome is whether s_pBack was set, not CreateBackSurface's own return value.
        result = m_pSurface != nullptr;
        break;
    }
    case Standard:
        // m_pAdoptedPixels is non-null only during LoadBitmap's call, when the new surface shows
        // the bitmap's memory instead of allocating its own.
        m_pSurface = CreateStandardSurface(size.cx, size.cy, m_pAdoptedPixels);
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
    // Every new surface starts with no colour key and full opacity.
    ClearColorKey();
    ResetAlpha();
    return result;
}

void CKelSurface::MakeScreen(CWnd* pWnd, int mode) {
    // Mode 0 is passed for Front and 1 for FrontFullScreen.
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
    // Half sizes are truncated: a 1025x769 back surface gives (512, 384). Without a back surface
    // the centre is (0, 0).
    return CPoint(s_pBackSurface->m_size.cx / 2, s_pBackSurface->m_size.cy / 2);
}

bool CKelSurface::Draw(CKelSurface* source, CPoint position, double scaleX, double scaleY) {
    if (!source) return false;
    // Standard surfaces are drawn to without the CanDraw and window checks.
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
        // With a 1025x769 back surface and an 800x600 window, the centre (512, 384) gives the
        // rectangle 112,84 to 912,684, exactly 800x600.
        BltBackToScreen(s_windowRect, CRect(centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2));
        break;
    }
    case FrontFullScreen: {
        // Full screen presents by flipping the chain; source, position and scale are not used.
        const HRESULT hr = s_pFrontSurface && s_pFrontSurface->m_pSurface
                               ? s_pFrontSurface->m_pSurface->Flip(nullptr, DDFLIP_WAITNOTBUSY)
                               : DDERR_INVALIDOBJECT;
        ASSERT(hr == DD_OK);
        break;
    }
    default:
        // Draws with the target's own m_alpha as opacity. True is returned whatever AlphaDraw
        // reports.
        AlphaDraw(source, position.x, position.y, scaleX, scaleY, m_alpha);
        break;
    }
    return true;
}

bool CKelSurface::AlphaDraw(CKelSurface* source, int x, int y, double scaleX, double scaleY, BYTE opacity) {
    ASSERT(m_hDrawDC != nullptr);
    if (!source) return false;
    // The drawn size is the source size times the scale: a 640x480 source at 1.5 becomes 960x720.
    const int w = RoundToInt(scaleX * static_cast<double>(source->m_size.cx));
    const int h = RoundToInt(scaleY * static_cast<double>(source->m_size.cy));
    HDC sourceDC = nullptr;
    HRESULT hr = source->m_pSurface ? source->m_pSurface->GetDC(&sourceDC) : DDERR_INVALIDOBJECT;
    ASSERT(hr == DD_OK);
    // The return value reports only a missing source; a failed GetDC draws nothing and still
    // returns true.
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
    // CanDraw is checked for every kind, while the window check is skipped for Standard targets.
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
    // With no destination surface nothing is drawn, but true is still returned.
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
    // Sizes of (-1, 50) give the source's full size, ignoring the 50.
    if (size.cx >= 0) s = size;
    CRect destRect(position.x, position.y, position.x + s.cx, position.y + s.cy);
    // A null source rectangle stretches the whole source into destRect.
    const HRESULT hr = m_pSurface && source
                           ? m_pSurface->Blt(&destRect, source, nullptr, DDBLT_WAITNOTBUSY | DDBLT_ROP, &fx)
                           : DDERR_INVALIDOBJECT;
    ASSERT(hr == DD_OK);
}

bool CKelSurface::BlendFrom(CKelSurface* source, CPoint position, BYTE opacity) {
    if (!source || !source->m_pSurface || !m_pSurface) return false;
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    // The masks come from the source's pixel format.
    source->m_pSurface->GetPixelFormat(&format);
    const DWORD masks[3] = {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};  // red, green, blue

    DDSURFACEDESC from{};
    from.dwSize = sizeof from;
    if (source->m_pSurface->Lock(nullptr, &from, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) return false;
    CRect destRect(position.x, position.y, position.x + static_cast<int>(from.dwWidth),
                   position.y + static_cast<int>(from.dwHeight));
    DDSURFACEDESC to{};
    to.dwSize = sizeof to;
    // Only the destination rectangle the source's size covers at position is locked; if that lock
    // fails, the source lock is undone before returning.
    if (m_pSurface->Lock(&destRect, &to, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) {
        source->m_pSurface->Unlock(nullptr);
        return false;
    }

    // The pointer and pitch of each lock; width and height from the source's.
    const int width = static_cast<int>(from.dwWidth);
    const int height = static_cast<int>(from.dwHeight);
    const platform::Pixels sourcePixels{static_cast<std::uint32_t*>(from.lpSurface), width, height, from.lPitch};
    const platform::Pixels destPixels{static_cast<std::uint32_t*>(to.lpSurface), width, height, to.lPitch};
    // The key is the destination's m_colorKey. At opacity 128, a destination channel of 100 under
    // a source channel of 200 becomes 100 + floor(128 * 100 / 256) = 150.
    kelpixels::BlendRows(destPixels, sourcePixels, opacity, m_colorKey, {masks[0], masks[1], masks[2]});

    m_pSurface->Unlock(&destRect);
    // Locks are released in the reverse order of taking them.
    source->m_pSurface->Unlock(nullptr);
    return true;
}

void CKelSurface::SetColorKey(DWORD key) {
    m_colorKey = key;
    // The key is stored for BlendFrom; the dark-pixel pass that follows does not read it.
    const bool keyed = KeyOutDarkPixels();
    ASSERT(keyed);
}

bool CKelSurface::KeyOutDarkPixels() {
    if (!m_pSurface) return false;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (m_pSurface->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) return false;
    // Every pixel of the whole locked surface is given alpha 0 or 255 by its darkness.
    kelpixels::KeyOutDarkRows(platform::Pixels{static_cast<std::uint32_t*>(desc.lpSurface),
                                               static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight),
                                               desc.lPitch});
    return m_pSurface->Unlock(nullptr) == DD_OK;
}

bool CKelSurface::SetOverlayVisible(CRect rect, bool visible) {
    HRESULT hr = DDERR_INVALIDOBJECT;
    if (m_pSurface && visible) {
        DDOVERLAYFX fx{};
        fx.dwSize = sizeof fx;
        // With DDOVER_KEYSRCOVERRIDE this range replaces the surface's own key, so only pixels of
        // value 0 show the screen beneath.
        fx.dckSrcColorkey.dwColorSpaceLowValue = 0;
        fx.dckSrcColorkey.dwColorSpaceHighValue = 0;
        hr = m_pSurface->UpdateOverlay(nullptr, s_pPrimary, &rect, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, &fx);
    } else if (m_pSurface) {
        hr = m_pSurface->UpdateOverlay(nullptr, s_pPrimary, nullptr, DDOVER_HIDE, nullptr);
    }
    // With no surface, hr stays DDERR_INVALIDOBJECT and the result is false.
    ASSERT(hr == DD_OK);
    return hr == DD_OK;
}

bool CKelSurface::MoveOverlay(int x, int y) {
    return m_pSurface && m_pSurface->SetOverlayPosition(x, y) == DD_OK;
}
