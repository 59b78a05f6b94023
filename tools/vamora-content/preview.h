// vamora-content preview: the program itself, run headless on the content folder, shows the
// title screen and every activity; each presented frame is saved as a PNG, and a contact sheet
// shows them all with each screen's file names under it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vamora-content/photo.h"

namespace vamora_content {

struct ScreenSize {
    int width = 480;
    int height = 640;
};
// "WxH" as VAMORA_SCREEN takes it, with both at most 8192, or nothing.
std::optional<ScreenSize> ParseScreen(std::string_view text);

// The program finds its content beside its executable: so the screens are made in a process of
// this executable's own, started from a private folder that holds a link to it and a UserData
// that leads to `folder`. Writes title.png, one <photo name>.png per activity and
// contact-sheet.png into outdir. Returns 0, or 2 with a message in error.
int Preview(const std::string& folder, const std::string& outdir, ScreenSize screen, std::string& error);

// In that process: runs the program headless on its UserData and writes the screens.
int RenderScreens(const std::string& outdir, ScreenSize screen);
// Set to 1 in the environment of the preview's own run of RenderScreens ("render-screens"), which
// no person's command line reaches.
constexpr const char* kRenderStepVariable = "VAMORA_CONTENT_RENDER_STEP";

// The program's drawing kept in this process, for a caller that draws screens again and again (the
// studio): the display is made once, and each screen is drawn by the program's own module from a
// folder of that one screen, so that no photo of another screen is decoded. The platform's device
// must have been started on the calling thread, the only one that may use the drawer.
class ScreenDrawer {
public:
    explicit ScreenDrawer(ScreenSize screen);
    ~ScreenDrawer();
    ScreenDrawer(const ScreenDrawer&) = delete;
    ScreenDrawer& operator=(const ScreenDrawer&) = delete;

    // The title screen of folder (its TitlePhoto.Jpg and caption), or the screen of its first
    // activity (B00001.jpg and its caption), as the program presents it; nothing when the
    // program shows no such screen or its display cannot be made.
    std::optional<Picture> Title(const std::string& folder);
    std::optional<Picture> FirstActivity(const std::string& folder);

private:
    struct Windows;
    std::optional<Picture> Draw(const std::string& folder, bool title);
    ScreenSize m_screen;
    std::unique_ptr<Windows> m_windows;
};

struct Screen {
    std::string name;                // file name of its PNG, without ".png"
    std::vector<std::string> files;  // the content files it shows and plays
    Picture picture;
};

// A contact sheet of the screens at half size, each with its file names under it, drawn with the
// program's drawing. The program's display must exist.
Picture ContactSheet(const std::vector<Screen>& screens);

}  // namespace vamora_content
