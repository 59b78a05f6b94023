// MultiByteToWideChar for the ANSI code page (Windows-1252) and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"

namespace {

TEST(GdiCodePage, ConversionRows) {
    struct Row {
        const char* name;
        UINT codePage;
        DWORD flags;
        std::string bytes;
        int count;  // -1: up to and with the terminator
        int result;
        std::u16string text;  // what was written, terminator included when converted
    };
    // A count of −1 includes the terminator in the result, so four characters give 5. One code
    // point above U+FFFF becomes a surrogate pair, two units from four bytes. Without
    // MB_ERR_INVALID_CHARS, a cut-off sequence gives one U+FFFD, an overlong pair gives two and an
    // encoded surrogate gives three. With the flag, each of these fails with 0.
    const Row rows[] = {
        {"ACP a-ring", CP_ACP, 0, "P\xE5 \xF6", -1, 5, std::u16string(u"P\u00E5 \u00F6") + u'\0'},
        {"1252 a-ring", CP_1252, 0, "\xE5\xE4\xF6\xC5\xC4\xD6", 6, 6, u"\u00E5\u00E4\u00F6\u00C5\u00C4\u00D6"},
        {"1252 high controls", CP_1252, MB_ERR_INVALID_CHARS, "\x80\x81\x92\x9F", 4, 4, u"\u20AC\u0081\u2019\u0178"},
        {"CR LF kept", CP_ACP, 0, "a\r\nb", 4, 4, u"a\r\nb"},
        {"count stops early", CP_ACP, 0, "abc", 2, 2, u"ab"},
        {"UTF-8", CP_UTF8, MB_ERR_INVALID_CHARS, "N\xC3\xA5 \xE2\x82\xAC", -1, 5, std::u16string(u"N\u00E5 \u20AC") + u'\0'},
        {"UTF-8 four bytes", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, 2, u"\U0001F600"},
        {"UTF-8 invalid replaced", CP_UTF8, 0, "a\xE5z", 3, 3, u"a\uFFFDz"},
        {"UTF-8 cut off replaced once", CP_UTF8, 0, "a\xE2\x82", 3, 2, u"a\uFFFD"},
        {"UTF-8 overlong replaced", CP_UTF8, 0, "\xC0\xAF", 2, 2, u"\uFFFD\uFFFD"},
        {"UTF-8 surrogate replaced", CP_UTF8, 0, "\xED\xA0\x80", 3, 3, u"\uFFFD\uFFFD\uFFFD"},
        {"UTF-8 invalid refused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xE5z", 3, 0, u""},
        {"UTF-8 cut off refused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xE2\x82", 3, 0, u""},
        {"unknown code page", 437, 0, "abc", 3, 0, u""},
        {"zero count", CP_ACP, 0, "abc", 0, 0, u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A null output asks for the length.
        EXPECT_EQ(MultiByteToWideChar(r.codePage, r.flags, r.bytes.c_str(), r.count, nullptr, 0), r.result);
        WCHAR out[16];
        // The output is prefilled with '#' so that any unit written past the result shows at
        // out[result].
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(MultiByteToWideChar(r.codePage, r.flags, r.bytes.c_str(), r.count, out, 16), r.result);
        EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(r.result)), r.text);
        EXPECT_EQ(out[r.result], u'#');  // nothing written beyond
    }
}

TEST(GdiCodePage, AShortOutputFailsAndWritesNothing) {
    WCHAR out[4] = {u'#', u'#', u'#', u'#'};
    // "abcd" with its terminator needs 5 units, so a 4-unit buffer fails and keeps every '#'.
    // "abc" needs exactly 4 and succeeds, and a null input fails with 0.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, out, 4), 0);
    EXPECT_EQ(std::u16string(out, 4), u"####");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 4), 4);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, out, 4), 0);
}

}  // namespace
