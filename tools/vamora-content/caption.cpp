#include "tools/vamora-content/caption.h"

#include <algorithm>

#include "SuperLibraries/KelDirectDraw/KelPigs.h"
#include "platform/gdi/gdi.h"

namespace vamora_content {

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
    // The program's own reading of the bytes it reads, the look-ahead past the hundredth included.
    const std::size_t asked = kCaptionBytes + kelcaption::kLookAheadBytes;
    c.text = kelcaption::ShownText(file.data(), static_cast<int>(std::min(file.size(), asked)), &c.utf8).str();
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
