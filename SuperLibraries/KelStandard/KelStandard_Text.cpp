#include <string>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"

namespace {

// The blanks of printf's right alignment become zeros; the blanks only, so that a minus sign
// stays where printf put it.
CString ZeroFilled(const CString& text, int width) {
    std::u16string s = text.str();
    for (size_t i = 0; i < s.size() && i < static_cast<size_t>(width); ++i) {
        if (s[i] == u' ') s[i] = u'0';
    }
    return CString(std::move(s));
}

}  // namespace

CString IntText2(int number) {
    CString text;
    text.Format("%2i", number);
    return ZeroFilled(text, 2);
}

CString IntText5(int number) {
    CString text;
    text.Format("%5i", number);
    return ZeroFilled(text, 5);
}

CString IntText6(int number) {
    CString text;
    text.Format("%6i", number);
    return ZeroFilled(text, 6);
}

CString HexText2(int number) {
    CString text;
    text.Format("%2x", static_cast<unsigned>(number));
    return ZeroFilled(text, 2);
}

CString HexText4(int number) {
    CString text;
    text.Format("%4x", static_cast<unsigned>(number));
    return ZeroFilled(text, 4);
}
