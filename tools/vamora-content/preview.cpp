/*
 * Makes pictures of the screens as the program itself draws them, in two ways. Preview runs in the
 * user's command: it checks the folders, builds a private folder holding a link or copy of this
 * executable and a UserData link to the content, starts that copy with "render-screens" and the
 * step variable, and turns its exit code into 0, 1 or 2 with a message. RenderScreens runs in that
 * child: it starts the program headless, captures the title and each activity in turn, and writes
 * the PNGs and a contact sheet. ScreenDrawer instead draws single screens in this process, on
 * windows and a display made once.
 */
#include "tools/vamora-content/preview.h"

#include <dirent.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <vector>
#include <filesystem>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "SuperLibraries/KelDirectDraw/KelSurface.h"
#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelGraphics/KelImageButton.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "app/Vamora.h"
#include "app/VamoraView.h"
#include "platform/com/classes.h"
#include "platform/core/clock.h"
#include "platform/core/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/font.h"
#include "platform/shell/shell.h"
#include "platform/system/system.h"
#include "platform/win/win.h"
#include "tools/vamora-content/folder.h"
#include "platform/device/png.h"

// The spawned copy gets this process's environment, with the step variable replaced.
extern char** environ;

namespace vamora_content {

namespace fs = std::filesystem;

// For example "480x640" gives {480, 640}, while "9000x100" or text ParseSize rejects gives
// nothing.
std::optional<ScreenSize> ParseScreen(std::string_view text) {
    const auto size = platform::settings::ParseSize(text);
    // The preview keeps a few frames of the whole screen: the tool takes no more than 8192 a side.
    if (!size || size->first > 8192 || size->second > 8192) return std::nullopt;
    return ScreenSize{size->first, size->second};
}

namespace {

// What render-screens ends with besides 0 (all written) and 2 (the program did not start).
constexpr int kNotWritten = 3;    // the screens were made but cannot be written
constexpr int kWithoutTexts = 4;  // written, but no font could be had for their texts

}  // namespace

// Returns 0 when all was written, 1 when the screens were written without their texts, and 2 for
// every other failure, with error set for 1 and 2.
int Preview(const std::string& folder, const std::string& outdir, ScreenSize screen, std::string& error) {
    std::error_code ec;
    // The folder is only opened to learn whether it can be read, so that errno explains a refusal;
    // it is closed at once.
    if (DIR* d = opendir(folder.c_str())) {
        closedir(d);
    } else {
        error = "the content folder " + folder + " cannot be read: " + std::strerror(errno);
        return 2;
    }
    // The screens never go among the content's files: into the folder shown (a version, which
    // every later version shares its files with) or below it, or into the versions kept beside it.
    {
        // Errors are ignored here: a folder that cannot be made canonical leaves content empty,
        // and within then finds nothing inside it; weakly_canonical accepts an outdir that does
        // not exist yet.
        const fs::path content = fs::canonical(folder, ec);
        const fs::path out = fs::weakly_canonical(fs::absolute(outdir), ec);
        std::string unused;
        // Only the layout matters; its message is thrown away.
        const auto layout = kelversions::FindLayout(folder, unused);
        // True when out is place or below it. With place /a/c, the output /a/c/shots gives "shots"
        // and /a/c itself gives ".", both inside, while /a/d gives "../d", outside; paths with no
        // relation give an empty result, also outside.
        const auto within = [&out](const fs::path& place) {
            if (place.empty()) return false;
            const auto rel = out.lexically_relative(place);
            return !rel.empty() && *rel.begin() != "..";
        };
        if (within(content) || (layout && layout->versioned && within(layout->versions))) {
            error = "the screens cannot be written to " + outdir + ": it is the content folder " + folder +
                    " or inside it, where they would become part of what the device reads; name another folder";
            return 2;
        }
    }
    // is_directory is checked as well, since an existing plain file of that name fails too.
    fs::create_directories(outdir, ec);
    if (ec || !fs::is_directory(outdir)) {
        error = "the folder " + outdir + " cannot be made: " + ec.message();
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern becomes the path of the new
    // folder.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vamora-content-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = std::string("no private folder can be made for the program: ") + std::strerror(errno);
        return 2;
    }
    const fs::path place = pattern;
    // The executable is hard-linked when possible and copied when the link fails; each later step
    // runs only while ec is clear, and the error_code overloads clear it on success.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path copy = place / "vamora-content";
    fs::create_hard_link(exe, copy, ec);
    if (ec) fs::copy_file(exe, copy, ec);
    // The link is named UserData because RenderScreens looks for its content in UserData beside
    // its own executable.
    if (!ec) fs::create_directory_symlink(fs::absolute(folder), place / "UserData", ec);
    // Stays -1 when no process ran; that is no normal exit, so code becomes -1 and the general
    // message follows.
    int status = -1;
    if (!ec) {
        const std::string program = copy.string();
        const std::string out = fs::absolute(outdir).string();
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("render-screens"),
                        const_cast<char*>(out.c_str()), const_cast<char*>(size.c_str()), nullptr};
        pid_t pid = 0;
        // The variable is put first with the value 1, and any inherited copy of it is dropped;
        // rfind at position 0 is a prefix test.
        std::vector<std::string> variables{std::string(kRenderStepVariable) + "=1"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind(std::string(kRenderStepVariable) + "=", 0) != 0) variables.push_back(*e);
        std::vector<char*> env;
        for (std::string& v : variables) env.push_back(v.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) == 0) waitpid(pid, &status, 0);
    }
    // Removing the folder removes the UserData link and the executable's link, not what they lead
    // to.
    fs::remove_all(place, ec);  // the link to the content goes, not the content
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // When the folder cannot be written to, the reason from access is added; otherwise the message
    // names only the folder.
    if (code == kNotWritten) {
        error = "the screens cannot be written into " + outdir +
                (access(outdir.c_str(), W_OK) != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return 2;
    }
    if (code == kWithoutTexts) {
        error = "there is no font for the device's texts on this computer: the screens were written into " + outdir +
                " without their titles and captions (install fonts-liberation)";
        // The screens exist, so this is a warning rather than a failure.
        return 1;
    }
    if (code != 0) {
        error = "the program could not show the content";
        return 2;
    }
    return 0;
}

namespace {

// The text after the last '/'; with no '/', npos + 1 wraps to 0 and the whole string is kept.
std::string BaseOf(const CString& path) {
    const std::string s = path.ToUtf8();
    return s.substr(s.find_last_of('/') + 1);
}

// The top byte of each frame pixel is cleared so the picture holds 0x00RRGGBB.
Picture FromFrame(const platform::device::Frame& frame) {
    Picture p;
    p.width = frame.width;
    p.height = frame.height;
    p.pixels = frame.pixels;
    for (auto& px : p.pixels) px &= 0x00FFFFFF;
    return p;
}

// The files a screen shows and plays, as found on disk.
std::vector<std::string> FilesOf(const std::string& folder, std::initializer_list<std::string> names) {
    // Names not found are left out; the rest keep the order given.
    std::vector<std::string> files;
    for (const std::string& n : names)
        if (const auto found = FoundAs(folder, n)) files.push_back(*found);
    return files;
}

// Owns the headless run of the program for RenderScreens: the constructor starts it and paints the
// title screen, the destructor closes it and stops the device.
class RunningProgram {
public:
    // When InitInstance fails, module stays null, which RenderScreens checks before anything else.
    explicit RunningProgram(ScreenSize screen) {
        // No timer fires by itself: the screens are read between taps.
        platform::UseManualClock().SetUnixSeconds(1'700'000'000);
        platform::com::RegisterPlatformClasses();
        platform::device::Start(platform::device::Headless(screen.width, screen.height));
        if (!theApp.InitInstance()) return;
        m_frame = AfxGetMainWnd();
        if (auto* frame = dynamic_cast<CFrameWnd*>(m_frame)) view = dynamic_cast<CVamoraView*>(frame->GetActiveView());
        module = view ? view->m_pModule : nullptr;
        Settle();
    }
    // Posting WM_CLOSE and running the message loop lets the program close itself; the device is
    // shut down even when the program never started.
    ~RunningProgram() {
        if (m_frame) {
            m_frame->PostMessage(WM_CLOSE);
            theApp.Run();
        }
        platform::device::Shutdown();
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Pumps until a round handles nothing or the view has no area left to paint, so that the last
    // presented frame is the finished screen.
    void Settle() {
        while (platform::PumpMessages() && view && GetUpdateRect(view->m_hWnd, nullptr, FALSE)) {
        }
    }
    // Activity k of the series, as an upper tap on the title screen shows it when the order
    // has come to it.
    void Show(int k) {
        // The order position that holds k becomes current; when no position holds k, the current
        // one is left as it was.
        for (int i = 0; i < module->m_nCount; ++i)
            if (module->m_arrOrder[i] == k) module->m_nCurrent = i;
        module->m_nState = CKelVamoraModule::STATE_TITLE;
        platform::DeliverTap(POINT{0, 0});
        Settle();
    }

    CVamoraView* view = nullptr;
    CKelVamoraModule* module = nullptr;

private:
    CWnd* m_frame = nullptr;
};

}  // namespace

// Returns 0, 2 when the program did not start, kNotWritten when any PNG failed, or kWithoutTexts.
int RenderScreens(const std::string& outdir, ScreenSize screenSize) {
    const std::string folder = (GetProgramFolder() + _T("UserData") + kPathSeparator).ToUtf8();
    RunningProgram program(screenSize);
    if (!program.module) {
        std::fprintf(stderr, "vamora-content: the program did not start\n");
        return 2;
    }
    std::vector<Screen> screens;
    const CString titlePhoto = kelcontent::kTitlePhotoName;
    // The title screen is the frame presented after the constructor's Settle.
    screens.push_back(Screen{"title",
                             FilesOf(folder, {titlePhoto.ToUtf8(),
                                              kelcontent::CompanionPath(titlePhoto, _T(".txt")).ToUtf8(),
                                              CString(kelcontent::kTitleSoundName).ToUtf8()}),
                             FromFrame(platform::device::LastPresentedFrame())});
    CKelButtonPanel* series = program.module->m_pSeriesPanel;
    // Only as many activities as both the series panel and the module count; with no panel, only
    // the title screen is made.
    const int count = series ? std::min(series->GetCount(), program.module->m_nCount) : 0;
    for (int k = 0; k < count; ++k) {
        program.Show(k);
        const std::string base = BaseOf(series->GetButton(k)->m_baseName);
        const CString sound = kelcontent::ActivitySoundPath(CString::FromUtf8(folder), series->GetSeriesNumber(k));
        const auto files = FilesOf(folder, {base + ".jpg", base + ".txt", BaseOf(sound)});
        screens.push_back(Screen{base, files, FromFrame(platform::device::LastPresentedFrame())});
    }
    bool ok = true;
    // The write comes before && ok, so every PNG is attempted even after one has failed.
    for (const Screen& s : screens) ok = platform::png::Write((fs::path(outdir) / (s.name + ".png")).string(), s.picture) && ok;
    ok = platform::png::Write((fs::path(outdir) / "contact-sheet.png").string(), ContactSheet(screens)) && ok;
    // The preview that started this process says what went wrong, in its own words.
    if (!ok) return kNotWritten;
    return platform::gdi::MissingFont().empty() ? 0 : kWithoutTexts;
}

// A frame and its view over the whole screen, as the program lays them out, and the display
// object over the view.
struct ScreenDrawer::Windows {
    // The frame and view are made, the display attached to the view, and the display left null
    // when any step fails, which Draw reports as nothing.
    explicit Windows(ScreenSize screen) {
        platform::com::RegisterPlatformClasses();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"VamoraScreenDrawer";
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, wc.lpszClassName, u"Vamora", WS_POPUP | WS_VISIBLE, 0, 0, screen.width,
                                screen.height, nullptr, nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, wc.lpszClassName, u"", WS_CHILD | WS_VISIBLE, 0, 0, screen.width, screen.height,
                               frame, nullptr, nullptr, nullptr);
        if (!frame || !view) return;
        frameWnd.Attach(frame);
        viewWnd.Attach(view);
        // Full screen as the program's kiosk guard makes it: nothing of the shell covers the view.
        SetForegroundWindow(frame);
        SHFullScreen(frame, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
        platform::PumpMessages();
        bool ok = false;
        display = std::make_unique<CKelDirectDrawGraphics>(Front, CSize(screen.width, screen.height), &viewWnd, &ok);
        if (!ok) display.reset();
    }
    // The display goes first because it draws on viewWnd; the CWnds are detached so that they do
    // not own the windows, and destroying the frame also destroys its child view.
    ~Windows() {
        display.reset();
        viewWnd.Detach();
        frameWnd.Detach();
        if (frame) DestroyWindow(frame);
    }
    HWND frame = nullptr;
    HWND view = nullptr;
    CWnd frameWnd;
    CWnd viewWnd;
    std::unique_ptr<CKelDirectDrawGraphics> display;
};

ScreenDrawer::ScreenDrawer(ScreenSize screen) : m_screen(screen) {}
ScreenDrawer::~ScreenDrawer() = default;

std::optional<Picture> ScreenDrawer::Title(const std::string& folder) { return Draw(folder, true); }
std::optional<Picture> ScreenDrawer::FirstActivity(const std::string& folder) { return Draw(folder, false); }

// The windows are made on the first call and kept; when their display failed, it is not tried
// again, and every later call returns nothing.
std::optional<Picture> ScreenDrawer::Draw(const std::string& folder, bool title) {
    if (!m_windows) m_windows = std::make_unique<Windows>(m_screen);
    if (!m_windows->display) return std::nullopt;
    std::string path = fs::absolute(folder).string();
    // The module is given a folder path ending in '/', as RenderScreens's folder ends in a
    // separator.
    if (path.empty() || path.back() != '/') path += '/';
    CKelVamoraModule module(&m_windows->viewWnd, m_windows->display.get(), CString::FromUtf8(path));
    if (!title) {
        // The first activity must exist and carry series number 1; otherwise there is no screen to
        // draw.
        if (module.m_nCount < 1 || !module.m_pSeriesPanel || module.m_pSeriesPanel->GetSeriesNumber(0) != 1)
            return std::nullopt;
        module.m_nCurrent = 0;
        module.m_nState = CKelVamoraModule::STATE_SUGGESTION;
    }
    // Comparing the count before and after tells whether the paint produced a frame at all.
    const unsigned before = platform::device::PresentedFrameCount();
    module.Paint();
    // The device shows the screen at the end of a round of messages; this drawer pumps none (the
    // timer the paint armed goes with the module), so it shows it itself.
    platform::device::Present();
    if (platform::device::PresentedFrameCount() == before) return std::nullopt;
    return FromFrame(platform::device::LastPresentedFrame());
}

// Thumbnails take half the first screen's size and every screen is scaled to it, four columns at
// most. For five 480x640 screens: tw 240, th 320, 4 columns and 2 rows, cells 256 by 384, so a
// sheet of 1040 by 784.
Picture ContactSheet(const std::vector<Screen>& screens) {
    constexpr int kMargin = 16;
    constexpr int kLineHeight = 16;
    constexpr int kLines = 3;
    // With no screens, the thumbnail is 1x1 and the sheet is a single empty cell, 33 by 81, in
    // white.
    const int tw = std::max(1, screens.empty() ? 1 : screens.front().picture.width / 2);
    const int th = std::max(1, screens.empty() ? 1 : screens.front().picture.height / 2);
    const int columns = std::max<int>(1, std::min<int>(4, static_cast<int>(screens.size())));
    const int rows = std::max<int>(1, (static_cast<int>(screens.size()) + columns - 1) / columns);
    const int cellW = tw + kMargin, cellH = th + kLines * kLineHeight + kMargin;
    Picture sheet;
    sheet.width = kMargin + columns * cellW;
    sheet.height = kMargin + rows * cellH;
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, 0x00FFFFFF);
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Picture thumb = Scale(screens[i].picture, tw, th);
        const int x0 = kMargin + static_cast<int>(i % columns) * cellW, y0 = kMargin + static_cast<int>(i / columns) * cellH;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                sheet.pixels[static_cast<std::size_t>(y0 + y) * sheet.width + x0 + x] = thumb.At(x, y);
    }
    // The names are drawn with the program's own drawing, on a surface of the sheet's size.
    bool ok = false;
    CKelSurface surface(Standard, CSize(sheet.width, sheet.height), &ok, nullptr);
    // Without a surface, the sheet is returned with its thumbnails but no names.
    if (!ok || !surface.m_pSurface) return sheet;
    // Copies the sheet into the locked surface with the top byte set, or back out with it cleared;
    // when Lock fails, nothing is copied.
    auto copy = [&](bool toSurface) {
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        if (surface.m_pSurface->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
        auto* row = static_cast<std::uint8_t*>(desc.lpSurface);
        for (int y = 0; y < sheet.height; ++y, row += desc.lPitch) {
            auto* p = reinterpret_cast<std::uint32_t*>(row);
            for (int x = 0; x < sheet.width; ++x) {
                std::uint32_t& s = sheet.pixels[static_cast<std::size_t>(y) * sheet.width + x];
                if (toSurface) p[x] = s | 0xFF000000; else s = p[x] & 0x00FFFFFF;
            }
        }
        surface.m_pSurface->Unlock(nullptr);
    };
    copy(true);
    if (surface.BeginDraw()) {
        surface.SetBkMode(1);
        surface.SetFont(u"DejaVu Sans", 13, 400);
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const int x0 = kMargin + static_cast<int>(i % columns) * cellW;
            const int y0 = kMargin + static_cast<int>(i / columns) * cellH + th + 2;
            std::vector<std::string> lines(kLines);
            int line = 0;
            for (const std::string& f : screens[i].files) {
                // Names are joined with two spaces until a line would pass tw / 8 characters, 30
                // for a 240-wide thumbnail; the last of the three lines takes whatever is left
                // over.
                if (!lines[static_cast<std::size_t>(line)].empty() &&
                    lines[static_cast<std::size_t>(line)].size() + f.size() > static_cast<std::size_t>(tw / 8))
                    line = std::min(line + 1, kLines - 1);
                auto& l = lines[static_cast<std::size_t>(line)];
                l += (l.empty() ? "" : "  ") + f;
            }
            if (screens[i].files.empty()) lines[0] = "(no files)";
            for (int l = 0; l < kLines; ++l)
                surface.Text(x0, y0 + l * kLineHeight, CString::FromUtf8(lines[static_cast<std::size_t>(l)]));
        }
        surface.EndDraw();
    }
    // The names drawn on the surface are copied back into the sheet's pixels.
    copy(false);
    return sheet;
}

}  // namespace vamora_content
