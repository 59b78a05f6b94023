#include <algorithm>
#include <string>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/gdi/gdi.h"

namespace {

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Where a UTF-8 sequence that the end of text cuts short begins: a lead byte followed by fewer
// continuation bytes than it announces, each one allowed there. needed is the sequence's whole
// length. The length itself when text ends in no such sequence.
int CutSequenceStart(const unsigned char* text, int length, int* needed) {
    *needed = 0;
    for (int i = length - 1; i >= 0 && i >= length - 3; --i) {
        const unsigned char lead = text[i];
        if (IsContinuation(lead)) continue;
        int announced = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            announced = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            announced = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            announced = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        const int present = length - i;
        if (announced == 0 || present >= announced) return length;
        if (present > 1 && (text[i + 1] < low || text[i + 1] > high)) return length;
        *needed = announced;
        return i;
    }
    return length;
}

CString Convert(UINT codePage, DWORD flags, const char* text, int length) {
    if (length <= 0) return CString();
    const int wide = MultiByteToWideChar(codePage, flags, text, length, nullptr, 0);
    if (wide <= 0) return CString();
    std::u16string out(static_cast<size_t>(wide), u'\0');
    if (MultiByteToWideChar(codePage, flags, text, length, reinterpret_cast<LPWSTR>(out.data()), wide) != wide)
        return CString();
    return CString(std::move(out));
}

}  // namespace

CString kelcontent::ShownText(const unsigned char* bytes, int read, bool* utf8) {
    if (utf8) *utf8 = true;
    // The text ends at the first zero byte; of it, the first 100 bytes are shown.
    int available = 0;
    while (available < read && bytes[available] != 0) ++available;
    const int length = std::min(available, kShownBytes);
    if (length == 0) return CString();

    // Captions written on Linux are UTF-8, those copied from the handheld are in its ANSI code
    // page; text that is valid UTF-8 is taken as UTF-8. A character that the limit cuts is judged
    // with its bytes past the limit, so that a Windows-1252 letter there is not mistaken for the
    // start of one; as UTF-8 it is then left out whole.
    const auto* text = reinterpret_cast<const char*>(bytes);
    int needed = 0;
    const int cut = CutSequenceStart(bytes, length, &needed);
    const int judged = cut < length ? std::min(cut + needed, available) : length;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, judged, nullptr, 0) > 0)
        return Convert(CP_UTF8, MB_ERR_INVALID_CHARS, text, cut);
    if (utf8) *utf8 = false;
    return Convert(CP_1252, 0, text, length);
}
