/*
 * Runs the full-screen setup window and watches the pairing folder. Open clears an earlier
 * offer.used, reads the device's name and fingerprint, writes a first offer, creates the window
 * and starts a poll timer. On each tick, Poll ends the screen as paired once offer.used appears,
 * and otherwise renews the offer when the name or fingerprint changed, offer.json is gone, the
 * last write failed or the end is near. Paint draws from the shared state (name, offer, QR
 * modules, problem) and stores the button's rectangle, which the click handler tests. Finish
 * happens once: it removes offer.json, writes done unless stopped, and ends the message loop.
 */
#include "tools/vamora-setup/screen.h"

#include <qrencode.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/core/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/shell.h"
#include "platform/win/win.h"

namespace vamora_setup {

namespace fs = std::filesystem;

namespace {

constexpr WCHAR kClassName[] = u"VamoraSetupScreen";
constexpr UINT_PTR kPollTimer = 1;

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(32, 40, 48);
constexpr COLORREF kQuiet = RGB(96, 104, 112);
constexpr COLORREF kButton = RGB(0, 92, 170);
constexpr COLORREF kButtonInk = RGB(255, 255, 255);

// The texts of one language; orType holds ADDRESS and NAME, and certificate holds NAME, which
// Replace fills in.
struct Words {
    const char* scan;
    const char* orType;      // NAME and ADDRESS replaced
    const char* certificate; // NAME replaced
    const char* fingerprint;
    const char* button;
    const char* noName;
    const char* noOffer;
};

const Words kSwedish{
    "Skanna koden med telefonens kamera",
    "Eller öppna ADDRESS\noch skriv koden:",
    "Telefonen varnar för att anslutningen inte är privat, eftersom enheten har gjort sitt eget certifikat: "
    "tryck på Avancerat (iPhone: Visa information) och sedan på Fortsätt till NAME.local (iPhone: besök webbplatsen).",
    "Certifikatets fingeravtryck (SHA-256):",
    "Starta utan telefon",
    "Enhetens namn är inte klart än.",
    "Telefonen kan inte kopplas ihop just nu:",
};
const Words kEnglish{
    "Scan the code with the phone's camera",
    "Or open ADDRESS\nand type the code:",
    "The phone will warn that the connection is not private, as this device made its own certificate: "
    "tap Advanced (iPhone: Show Details), then Proceed to NAME.local (iPhone: visit this website).",
    "The certificate's fingerprint (SHA-256):",
    "Start without a phone",
    "The device's name is not ready yet.",
    "A phone cannot be paired just now:",
};

// With length -1 the first call counts the terminating NUL, so the string is sized to n and then
// cut to n - 1; text that cannot be converted gives an empty string.
std::u16string Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The search resumes after the inserted value, so a value that itself contains the key is not
// replaced again.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The first line of a small file, or empty.
std::string FirstLine(const fs::path& path) {
    // A missing file leaves line empty because getline fails; a trailing CR and spaces are cut, so
    // "abc \r" gives "abc".
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    // symlink_status makes a dangling link count as present, and an error counts as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

void Remove(const fs::path& path) {
    std::error_code ec;
    // Errors are ignored, and a file that is already gone is no error.
    fs::remove(path, ec);
}

class Font {
public:
    Font(int pixels, bool bold) {
        LOGFONTW lf{};
        // A negative height asks for the character height in pixels rather than the cell height.
        lf.lfHeight = -pixels;
        lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        m_font = CreateFontIndirectW(&lf);
    }
    ~Font() { DeleteObject(m_font); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    HFONT get() const { return m_font; }

private:
    HFONT m_font;
};

int TextWidth(HDC hdc, const std::u16string& text) {
    // DT_CALCRECT only measures, in the font currently selected, within a box large enough for any
    // one line.
    RECT r{0, 0, 100000, 100000};
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT);
    return r.right;
}

// Draws text centred on each line, broken at spaces to fit the width and at line feeds; returns
// the next free y.
int Centred(HDC hdc, const Font& font, COLORREF colour, const std::string& text, int width, int y, int margin) {
    // Each part at a line feed is laid out on its own, one part after another down the screen.
    if (const std::size_t feed = text.find('\n'); feed != std::string::npos) {
        y = Centred(hdc, font, colour, text.substr(0, feed), width, y, margin);
        return Centred(hdc, font, colour, text.substr(feed + 1), width, y, margin);
    }
    SelectObject(hdc, font.get());
    SetTextColor(hdc, colour);
    const std::u16string all = Wide(text);
    std::vector<std::u16string> lines;
    std::u16string line;
    std::size_t start = 0;
    // The condition lets the loop take the last word after the final space; empty text yields one
    // empty word and no lines, so y comes back unchanged.
    while (start <= all.size()) {
        std::size_t end = all.find(u' ', start);
        if (end == std::u16string::npos) end = all.size();
        const std::u16string word = all.substr(start, end - start);
        const std::u16string longer = line.empty() ? word : line + u' ' + word;
        // A word moves to a new line only when the line already holds something, so a single word
        // wider than the space keeps a line to itself.
        if (!line.empty() && TextWidth(hdc, longer) > width - 2 * margin) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    for (const std::u16string& l : lines) {
        const int w = TextWidth(hdc, l);
        RECT r{(width - w) / 2, y, (width - w) / 2 + w + 1, y + 1000};
        // DrawTextW returns the height it drew, which moves y to the next line.
        y += DrawTextW(hdc, l.c_str(), static_cast<int>(l.size()), &r, DT_NOCLIP);
    }
    return y;
}

}  // namespace

Language LanguageFromLocale() {
    // The first variable that is set and not empty decides: a value starting "sv", such as
    // sv_SE.UTF-8, gives Swedish, and any other value gives English without the later variables
    // being read.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        return std::strncmp(value, "sv", 2) == 0 ? Language::Swedish : Language::English;
    }
    return Language::English;
}

SetupScreen::SetupScreen(fs::path folder, Language language) : m_folder(std::move(folder)), m_language(language) {}

// The window's pointer is cleared before DestroyWindow, so messages sent during destruction reach
// Proc with no object and go to DefWindowProcW.
SetupScreen::~SetupScreen() {
    if (m_window && IsWindow(m_window)) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

HWND SetupScreen::Open() {
    // A used offer left from an earlier pairing says nothing about this one.
    Remove(m_folder / "offer.used");
    ReadDevice();
    // ReadDevice comes first because Renew needs the name to build the QR code.
    Renew();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SetupScreen::Proc;
    wc.background = kBackground;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    m_window = CreateWindowExW(0, kClassName, u"Vamora", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                               GetModuleInstance(), nullptr);
    // Until this line, messages sent during creation find no object in Proc and take the default
    // handling.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SHFullScreen(m_window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    UpdateWindow(m_window);
    SetTimer(m_window, kPollTimer, kPollMs, nullptr);
    return m_window;
}

bool SetupScreen::ReadDevice() {
    const std::string name = FirstLine(m_folder / "name");
    const std::string fingerprint = FirstLine(m_folder / "fingerprint");
    // Both files are read again each time, a missing one as empty; the result tells Poll whether
    // either one changed.
    const bool changed = name != m_name || fingerprint != m_fingerprint;
    m_name = name;
    m_fingerprint = fingerprint;
    return changed;
}

void SetupScreen::Renew() {
    m_offer = MakeOffer(platform::GetClock().UnixSeconds());
    std::string why;
    m_offerWritten = WriteOffer(m_folder, m_offer, &why);
    // A failure is printed only when its reason differs from the last one, so a lasting problem is
    // reported once; m_problem is cleared once a write succeeds.
    if (!m_offerWritten && why != m_problem) std::fprintf(stderr, "vamora-setup-screen: %s\n", why.c_str());
    m_problem = m_offerWritten ? std::string() : why;
    m_qr.clear();
    m_qrWidth = 0;
    if (!m_offerWritten || m_name.empty()) return;
    // Version 0 lets libqrencode choose the smallest symbol that fits, and the final 1 keeps
    // letter case.
    QRcode* code = QRcode_encodeString(PairAddress(m_name, m_offer.secret).c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return;
    m_qrWidth = code->width;
    m_qr.resize(static_cast<std::size_t>(code->width) * code->width);
    // In libqrencode's data, bit 0 of each byte marks a dark module; the other bits are dropped.
    for (std::size_t i = 0; i < m_qr.size(); ++i) m_qr[i] = code->data[i] & 1;
    QRcode_free(code);
}

void SetupScreen::Poll() {
    // After Finish, any tick that is still queued does nothing.
    if (m_outcome != Outcome::Showing) return;
    if (Exists(m_folder / "offer.used")) {
        Finish(Outcome::Paired);
        return;
    }
    const bool deviceChanged = ReadDevice();
    // A new offer when the shown one is about to end, was withdrawn (a second screen, a hand), or
    // could not be written; a new name needs a new code too.
    if (deviceChanged || !m_offerWritten || !Exists(m_folder / "offer.json") ||
        platform::GetClock().UnixSeconds() >= m_offer.expires - kRenewBeforeSeconds) {
        Renew();
        // The whole window is painted again with the new code and QR.
        InvalidateRect(m_window, nullptr, TRUE);
    }
}

void SetupScreen::Finish(Outcome outcome) {
    // Only the first outcome counts: a click after a stop, or a stop after pairing, changes
    // nothing.
    if (m_outcome != Outcome::Showing) return;
    m_outcome = outcome;
    KillTimer(m_window, kPollTimer);
    // Nothing of this offer stays open once the screen is gone.
    Remove(m_folder / "offer.json");
    if (outcome != Outcome::Stopped) {
        std::ofstream done(m_folder / "done");
        done << (outcome == Outcome::Paired ? "paired\n" : "without a phone\n");
        done.close();
        // A failed write of done is reported, but the outcome and exit code stay as they are.
        if (!done) std::fprintf(stderr, "vamora-setup-screen: cannot write %s\n", (m_folder / "done").c_str());
    }
    // The exit code ends the GetMessageW loop in main, which then maps Stopped to 1.
    PostQuitMessage(outcome == Outcome::Stopped ? 1 : 0);
}

void SetupScreen::Stop() { Finish(Outcome::Stopped); }

LRESULT SetupScreen::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SetupScreen*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        self->Paint(hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kPollTimer) self->Poll();
        return 0;
    case WM_LBUTTONUP: {
        // Each half of lParam is cast to short so that coordinates left of or above the window
        // keep their sign.
        const POINT p{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
        const RECT& b = self->m_button;
        if (p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom) self->Finish(Outcome::WithoutPhone);
        return 0;
    }
    case WM_CLOSE:
        // Closing is handled as a stop; the window is not destroyed here, and the loop ends
        // through PostQuitMessage.
        self->Stop();
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Lays out from the top with a running y; every brush and font is made and freed within one paint.
void SetupScreen::Paint(HDC hdc) {
    const Words& words = m_language == Language::Swedish ? kSwedish : kEnglish;
    RECT client;
    GetClientRect(m_window, &client);
    const int width = client.right;
    const int height = client.bottom;
    HBRUSH background = CreateSolidBrush(kBackground);
    FillRect(hdc, &client, background);
    DeleteObject(background);
    SetBkMode(hdc, TRANSPARENT);

    const Font body(17, false), small(14, false), tiny(12, false), code(34, true), button(21, true);
    int y = 14;
    const std::string name = m_name.empty() ? std::string("vamora") : m_name;
    // A name chosen by hand may be long: the largest size at which it fits on one line.
    int titleSize = 30;
    // Sizes are tried from largest down; if none fits, the last, 15, is used anyway.
    for (int size : {30, 26, 22, 18, 15}) {
        titleSize = size;
        const Font trial(size, true);
        SelectObject(hdc, trial.get());
        const bool fits = TextWidth(hdc, Wide(name)) <= width - 24;
        // The trial font is deselected before it is destroyed at the end of each pass.
        SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        if (fits) break;
    }
    const Font title(titleSize, true);
    y = Centred(hdc, title, kInk, name, width, y, 12) + 6;
    // Only one of three states is drawn: no name yet, no offer written (with the reason), or the
    // QR and typed code.
    if (m_name.empty()) {
        y = Centred(hdc, body, kInk, words.noName, width, y + 20, 20);
    } else if (!m_offerWritten) {
        y = Centred(hdc, body, kInk, words.noOffer, width, y + 20, 20);
        y = Centred(hdc, small, kQuiet, m_problem, width, y + 4, 20);
    } else {
        y = Centred(hdc, body, kInk, words.scan, width, y, 20) + 6;
        if (m_qrWidth > 0) {
            // Four modules of light margin all round, as readers expect; whole pixels per module.
            const int modules = m_qrWidth + 8;
            // For a 57-module symbol, 65 modules with the margin give a unit of 270 / 65 = 4 px, a
            // 260 px square; the unit is never more than 6 or less than 1.
            const int unit = std::max(1, std::min(6, 270 / modules));
            const int left = (width - modules * unit) / 2 + 4 * unit;
            const int top = y + 4 * unit;
            HBRUSH dark = CreateSolidBrush(RGB(0, 0, 0));
            for (int row = 0; row < m_qrWidth; ++row)
                for (int col = 0; col < m_qrWidth; ++col)
                    if (m_qr[static_cast<std::size_t>(row) * m_qrWidth + col]) {
                        RECT m{left + col * unit, top + row * unit, left + (col + 1) * unit, top + (row + 1) * unit};
                        FillRect(hdc, &m, dark);
                    }
            DeleteObject(dark);
            y += modules * unit + 2;
        }
        // The typed address leaves out the secret, which reaches the phone only through the QR
        // code.
        const std::string address = "https://" + m_name + ".local:8443/pair";
        y = Centred(hdc, small, kInk, Replace(words.orType, "ADDRESS", address), width, y, 16);
        y = Centred(hdc, code, kInk, ShownCode(m_offer.code), width, y + 2, 16) + 6;
    }
    // The certificate warning is shown in every state, after whichever block came before.
    y = Centred(hdc, small, kInk, Replace(words.certificate, "NAME", name), width, y, 16) + 6;
    if (!m_fingerprint.empty()) {
        y = Centred(hdc, tiny, kQuiet, words.fingerprint, width, y, 16);
        // 32 bytes as AB:CD:...: two lines of 16.
        const std::size_t half = std::min<std::size_t>(m_fingerprint.size(), 48);
        y = Centred(hdc, tiny, kQuiet, m_fingerprint.substr(0, half), width, y, 4);
        if (half < m_fingerprint.size()) y = Centred(hdc, tiny, kQuiet, m_fingerprint.substr(half), width, y, 4);
    }

    const int buttonHeight = 58;
    // The button sits 14 px above the bottom edge, or 8 px below the text when the text reaches
    // lower.
    const int buttonTop = std::max(y + 8, height - buttonHeight - 14);
    // Kept for WM_LBUTTONUP, which tests clicks against the rectangle from the last paint.
    m_button = RECT{40, buttonTop, width - 40, buttonTop + buttonHeight};
    HBRUSH fill = CreateSolidBrush(kButton);
    FillRect(hdc, &m_button, fill);
    DeleteObject(fill);
    SelectObject(hdc, button.get());
    RECT cell{0, 0, 1000, 1000};
    // The height of one line in the button font centres the label: a height of 25 puts it (58 -
    // 25) / 2 = 16 px below the button's top.
    const int labelHeight = DrawTextW(hdc, u"X", 1, &cell, DT_CALCRECT);
    Centred(hdc, button, kButtonInk, words.button, width, buttonTop + (buttonHeight - labelHeight) / 2, 48);
    // The stock font is selected back so that none of the fonts destroyed at the end of Paint is
    // left in the device context.
    SelectObject(hdc, GetStockObject(SYSTEM_FONT));
}

}  // namespace vamora_setup
