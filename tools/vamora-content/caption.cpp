#include "tools/vamora-content/caption.h"

#include <algorithm>

#include "SuperLibraries/KelDirectDraw/KelPigs.h"
#include "platform/gdi/gdi.h"

namespace vamora_content {

namespace {

// Bytes kept when the last UTF-8 sequence of the buffer is cut short by its end.
std::size_t WithoutCutSequence(const std::uint8_t* s, std::size_t n) {
    std::size_t start = n;
    for (std::size_t back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((s[start] & 0xC0) != 0x80) break;
    }
    if (start >= n) return n;
    const std::uint8_t lead = s[start];
    const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return n - start < want ? start : n;
}

std::u16string Convert(UINT codePage, DWORD flags, const std::uint8_t* s, std::size_t n) {
    const auto* text = reinterpret_cast<const char*>(s);
    const int count = MultiByteToWideChar(codePage, flags, text, static_cast<int>(n), nullptr, 0);
    if (count <= 0) return {};
    std::u16string out(static_cast<std::size_t>(count), u'\0');
    MultiByteToWideChar(codePage, flags, text, static_cast<int>(n), out.data(), count);
    return out;
}

}  // namespace

Caption ReadCaption(const std::vector<std::uint8_t>& file) {
    Caption c;
    c.fileBytes = file.size();
    const std::size_t read = std::min(file.size(), kCaptionBytes);
    // Only a line end or spaces past the hundredth byte (an editor's last newline) is no loss.
    c.cut = std::any_of(file.begin() + static_cast<std::ptrdiff_t>(read), file.end(),
                        [](std::uint8_t b) { return b != '\n' && b != '\r' && b != ' ' && b != '\t'; });
    std::size_t length = 0;
    while (length < read && file[length] != 0) ++length;
    c.endsAtZero = length < read;
    for (std::size_t i = 0; i < length; ++i)
        if (file[i] >= 0x80) c.plainAscii = false;
    if (length == 0) return c;
    const std::size_t utf8Length = length == kCaptionBytes ? WithoutCutSequence(file.data(), length) : length;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(file.data()),
                            static_cast<int>(utf8Length), nullptr, 0) > 0) {
        c.text = Convert(CP_UTF8, MB_ERR_INVALID_CHARS, file.data(), utf8Length);
        c.utf8 = true;
    } else {
        c.text = Convert(CP_1252, 0, file.data(), length);
        c.utf8 = false;
    }
    return c;
}

TextSize MeasureText(const std::u16string& text, const char16_t* face, int height, int weight) {
    HDC dc = GetDC(nullptr);
    if (!dc) return {};
    CRect r(0, 0, 0, 0);
    {
        // The primitives give their objects back to the context before it goes.
        CKelPigs pigs;
        pigs.AttachDC(dc);
        pigs.SetFont(face, height, weight);
        pigs.Text(r, CString(text), DT_CALCRECT);
    }
    ReleaseDC(nullptr, dc);
    return TextSize{r.right - r.left, r.bottom - r.top};
}

std::string CaptionRefusal(const std::string& utf8) {
    if (utf8.find('\0') != std::string::npos) return "it holds a zero byte, where the device would stop reading it";
    if (!utf8.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                             nullptr, 0) <= 0)
        return "it is not UTF-8 text";
    if (utf8.size() > kCaptionBytes)
        return "it is " + std::to_string(utf8.size()) + " bytes long; the device shows only the first " +
               std::to_string(kCaptionBytes) + " bytes, so shorten it";
    return {};
}

}  // namespace vamora_content
