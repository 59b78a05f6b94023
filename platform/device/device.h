// The emulated handheld: its screen and the back end that shows it and feeds it input.
//
// Settings (environment variables, read by Start):
//   VAMORA_SCREEN=WxH        the device screen size; default 480x640, on every back end and
//                            output (the window back end scales it to fit)
//   VAMORA_ROTATE=0|90|180|270
//                            degrees clockwise the window back end turns the picture (and taps)
//                            for a screen mounted on its side; frames stay unturned
//   VAMORA_BACKEND=window|headless
//                            the back end; unset: window when a host display works, else
//                            headless (with one line on stderr saying so)
//   VAMORA_KIOSK=1           the window back end may take the whole host display and its keyboard
//   VAMORA_FRAME_DIR=dir     every presented frame is written there as frame-000001.png,
//                            frame-000002.png, ..., with either back end
//
// A value that is not understood stops the process with one line and exit code 2; a window
// asked for that cannot be opened stops it with exit code 1.
//
// Back ends. window: an SDL window showing the device screen at the largest scale that fits it,
// centred on a black margin; left mouse button and touch become taps at the device pixel under
// them, host keys become key events (see VirtualKeyFromHostKey), closing the
// window asks the program's foreground window to close (WM_CLOSE). headless: frames are kept
// in memory (and written as PNG on request). The device is started and driven from one thread,
// the user-interface thread, whose message loop pumps the host's events.
//
// The device drives the host session (platform/session): its start says whether the session is
// headless (and so makes no sound), its shutdown ends the session, which stops the sound player.
//
// Not provided: more than one device, host mouse moves and right button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/wintypes.h"
#include "platform/gdi/screen.h"

namespace platform::device {

// How the device is started: what the settings say, or what a tool or a test asks for directly.
struct Options {
    std::string backend;   // "window" or "headless"; empty: the first of the table that opens
    int width = 0;         // the device screen; 0 and 0: the back end's own, 480 x 640
    int height = 0;
    int rotation = 0;      // degrees clockwise the window back end turns the picture
    bool kiosk = false;    // the window back end may take the whole host display and its keyboard
    bool sound = true;     // false: nothing is heard, though plays are checked and recorded
    std::string frameDir;  // every presented frame is written there too, when not empty
};
// The headless back end with a screen of that size (0 and 0: the device's own): what a tool or a
// test draws on. It is silent, as every headless device is.
Options Headless(int width = 0, int height = 0);
// The settings read into options. A value that is not understood stops the process here (exit 2).
Options OptionsFromSettings();

// Resets the desktop to the screen size, starts the shell's windows and opens the back end.
// Calling it again first shuts the running device down. A back end named in the options that
// cannot open stops the process (exit 1).
void Start(const Options& options);
// Start(OptionsFromSettings()): the program's own start.
void Start();
// Closes the back end; windows and the screen stay as they are.
void Shutdown();
bool IsStarted();
bool IsHeadless();
const char* BackendName();  // "window" or "headless"; "" before Start

// With the window back end and VAMORA_KIOSK set: true puts the host window full screen on the
// host and grabs the host keyboard so that host shortcuts reach the program; false releases the
// grab. Otherwise nothing happens. Call it on the user-interface thread.
void SetHostKiosk(bool on);

// The device screen (also platform::GetDeviceScreen()).
DeviceScreen& Screen();

// Shows the screen now if it changed since the last time (the message loop does this at the end
// of each dispatch round). The frame is composed under the screen's mutex (the screen's pixels,
// then the visible overlays) into the device's own copy; the mutex is let go before the back end
// shows that copy. Call it on the user-interface thread.
void Present();

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // B, G, R, X with X zero; width * height
};
// How many frames were presented since Start, and a copy of the last one.
unsigned PresentedFrameCount();
Frame LastPresentedFrame();

// Returns when the device's next frame begins: the next tick of the back end's refresh rate
// (60 Hz headless, or without a started device) on the platform clock, so a manual clock moves
// to it when the user-interface thread waits.
void WaitForNextFrame();

// The device's virtual-key code for a host key (an SDL key code), or 0 for keys the device does
// not have: letters and digits give 'A'..'Z' and '0'..'9'; Return 13, Escape 27, arrows 37..40,
// Space 32, Backspace 8, Tab 9, F1..F8 112..119, F11 122, F12 123; the handheld's hardware
// buttons are F9 (234, 0xEA) and F10 (237, 0xED).
DWORD VirtualKeyFromHostKey(int hostKey);

}  // namespace platform::device
