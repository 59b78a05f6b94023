// The setup screen: shown on the device, before the program, while no phone is paired. It shows
// the device's name, a QR code of the pairing address with a fresh secret, the same as a short
// code, a sentence on the certificate warning the phone will give, the certificate's fingerprint
// and a button that starts the kiosk without a phone. It ends when the studio says a phone used
// the offer (offer.used), or at the button; either way it writes `done`, so it does not come back.
//
// The pairing folder holds what the device side wrote (name, fingerprint), the offer it writes
// (offer.json) and what the studio leaves (offer.used).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/wintypes.h"
#include "tools/vamora-setup/offer.h"

namespace vamora_setup {

enum class Language { Swedish, English };
// Swedish when the locale's language (LC_ALL, then LC_MESSAGES, then LANG) is Swedish.
Language LanguageFromLocale();

enum class Outcome { Showing, Paired, WithoutPhone, Stopped };

inline constexpr UINT kPollMs = 500;
// A new offer is made this long before the shown one ends, so a phone never scans a dead code.
inline constexpr std::int64_t kRenewBeforeSeconds = 60;

class SetupScreen {
public:
    SetupScreen(std::filesystem::path folder, Language language);
    ~SetupScreen();
    SetupScreen(const SetupScreen&) = delete;
    SetupScreen& operator=(const SetupScreen&) = delete;

    // Makes the first offer and shows the screen on the started device, over the whole screen.
    HWND Open();
    // Withdraws the offer and ends the message loop (SIGTERM).
    void Stop();

    Outcome Result() const { return m_outcome; }
    HWND Window() const { return m_window; }
    RECT ButtonRect() const { return m_button; }
    const Offer& CurrentOffer() const { return m_offer; }
    const std::string& Name() const { return m_name; }

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Poll();
    bool ReadDevice();  // true when the name or the fingerprint changed
    void Renew();
    void Finish(Outcome outcome);
    void Paint(HDC hdc);

    std::filesystem::path m_folder;
    Language m_language;
    HWND m_window = nullptr;
    Outcome m_outcome = Outcome::Showing;
    std::string m_name;
    std::string m_fingerprint;
    Offer m_offer{};
    bool m_offerWritten = false;
    std::string m_problem;  // why no offer could be written, shown and said once
    int m_qrWidth = 0;
    std::vector<std::uint8_t> m_qr;  // m_qrWidth * m_qrWidth, 1 = dark
    RECT m_button{};
};

}  // namespace vamora_setup
