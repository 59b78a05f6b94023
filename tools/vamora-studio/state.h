// What the studio's parts share: its options, who is let in, the folder and its changes, and the
// drawing worker with its screens.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "tools/vamora-studio/changes.h"
#include "tools/vamora-studio/error.h"
#include "tools/vamora-studio/screens.h"
#include "tools/vamora-studio/sessions.h"
#include "tools/vamora-studio/studio.h"

namespace vamora_studio {

struct State {
    explicit State(StudioOptions o);

    StudioOptions options;
    Sessions sessions;
    Changes changes;
    std::atomic<int> uploads{0};
    std::atomic<int> previews{0};  // a photo's preview has a slot of its own: it never keeps a change waiting
    std::string shownStamp;  // worker only: the folder's files as the screens published saw them
    std::string readyWhy;    // worker only
    // Last: its worker starts at once and draws the folder.
    Screens screens;

    // Worker only. The screens drawn anew on the folder shown.
    void Refresh();
    // Drawn anew when the folder shown changed since.
    void RefreshIfChanged();
    // A change (see Changes::Change), then its screens.
    std::optional<Error> Change(const std::function<std::string(const std::string& into)>& op);
};

// The routes, on a server made by the caller.
void RegisterRoutes(httplib::Server& server, State& s);

}  // namespace vamora_studio
