/*
 * Checks the session layer's start and stop. The SDL subsystems started through StartSdl are
 * stopped in either order while their shared events subsystem lasts until the last stop. End runs
 * OnEnd callbacks and keeps them for later calls, and the headless flag holds what it was last set
 * to.
 */
#include <gtest/gtest.h>
#include <SDL.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "platform/session/session.h"

namespace {

TEST(SdlSession, WindowAndSoundStopInEitherOrder) {
    // Dummy drivers let video and audio start with no display or sound card.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Row {
        const char* what;
        std::uint32_t first, second;  // stopped in this order
    };
    const Row rows[] = {{"window first", SDL_INIT_VIDEO, SDL_INIT_AUDIO},
                        {"sound first", SDL_INIT_AUDIO, SDL_INIT_VIDEO}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(platform::session::StartSdl(SDL_INIT_VIDEO));
        ASSERT_TRUE(platform::session::StartSdl(SDL_INIT_AUDIO));
        platform::session::StopSdl(row.first);
        EXPECT_EQ(SDL_WasInit(row.first), 0u);
        EXPECT_NE(SDL_WasInit(row.second), 0u);
        EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u);  // both need events; one stop leaves them
        platform::session::StopSdl(row.second);
        // SDL_WasInit(0) gives every subsystem still running, so 0 means the next row starts from
        // nothing.
        EXPECT_EQ(SDL_WasInit(0), 0u);
    }
}

std::string g_stops;
void StopA() { g_stops += "A"; }
void StopB() { g_stops += "B"; }

TEST(HostSession, EndStopsEachServiceOnceNewestFirstAtEveryEnd) {
    platform::session::End();  // nothing to stop yet
    EXPECT_EQ(g_stops, "");
    platform::session::OnEnd(&StopA);
    platform::session::OnEnd(&StopB);
    platform::session::OnEnd(&StopA);  // kept once
    platform::session::End();
    EXPECT_EQ(g_stops, "BA");
    // A second End stops the same services again, so registrations outlast an End.
    platform::session::End();
    EXPECT_EQ(g_stops, "BABA");
}

TEST(HostSession, HeadlessIsWhatTheDeviceLastSaid) {
    EXPECT_FALSE(platform::session::IsHeadless());
    platform::session::SetHeadless(true);
    // End leaves the headless flag as it was.
    platform::session::End();
    EXPECT_TRUE(platform::session::IsHeadless());
    platform::session::SetHeadless(false);
    EXPECT_FALSE(platform::session::IsHeadless());
}

}  // namespace
