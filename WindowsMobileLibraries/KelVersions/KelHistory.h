// The history of changes of a versioned content folder, for undo and redo.
//
// Each change made through Change (below) is recorded as a step: the version it was made on, the
// version it made, and what it was (its kind and the activity it concerned, as the caller names
// it). Undo switches the link back to the step's version before; redo to its version after. A new
// change after an undo ends the steps that were undone, so that undo never brings one back.
//
// The history is the file versions/.vamora-history, replaced whole (written under another name,
// synced, renamed). It reaches as far back as the versions it names are kept (the last kKeep);
// undo past them says so. A change, an undo and a redo each hold the writers' lock (WriterLock)
// from reading the history until they have switched the link and written the history again, so
// that writers at once take turns.
//
// A change made beside the history (Change of KelVersions.h, another program switching the link)
// leaves the version shown other than the one the history last left: undo and redo then refuse
// rather than take that change away, and the next recorded change starts the history anew.
//
// A folder made by hand is not versioned and has no history: Change edits it in place, Undo and
// Redo refuse.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "WindowsMobileLibraries/KelVersions/KelVersions.h"

namespace kelversions {

constexpr const char* kHistoryName = ".vamora-history";
// The history keeps at most this many steps, however many versions are kept.
constexpr int kMaxSteps = 64;

// What a change was, for a person: its kind and the activity it concerned.
enum class Kind { Change, Caption, Remove, Add, Move, Photo, Sound, Title, Clear, Import };
// The kind's word, as the history file and a page's data give it: "caption", "remove", ...
const char* KindName(Kind kind);
std::optional<Kind> KindNamed(const std::string& name);

struct Step {
    Kind kind = Kind::Change;
    // The activity's number when the change was made (1 upwards); 0 for the title screen or the
    // folder as a whole.
    int activity = 0;
    // The caption that names that activity to a person (UTF-8): for a caption or an addition the
    // new one, else the one it had. May be empty.
    std::string caption;
};

// Why an undo, a redo or a recorded change did not happen.
enum class Stop {
    None,
    NotVersioned,      // a folder made by hand (or no folder)
    NothingToUndo,
    NothingToRedo,
    NotKept,           // the version to go to is no longer kept (or is another by now)
    NotWhole,          // the version to go to is not whole
    ChangedBeside,     // the version shown is not the one the history last left
    ChangedMeanwhile,  // the version shown is not the one the caller saw
    Busy,              // another writer has held the lock for a minute
    Failed,            // a write failed
};
// The stop's word for a page's table: "not-versioned", "nothing-to-undo", ...
const char* StopCode(Stop stop);

// What an undo or a redo did.
struct Walk {
    Stop stop = Stop::None;  // None: done
    Step step;               // what was taken back (undo) or brought back (redo)
    int version = 0;         // the version shown afterwards
    std::string error;       // when not done, why, in English words for the tool
    bool Done() const { return stop == Stop::None; }
};

// Makes one change as kelversions::Change does, and records it in the history as step (read
// once the change is made, so that change may fill it in). seen, when not 0, is the version the
// caller saw: another one shown refuses the change (ChangedMeanwhile), nothing touched. false
// with why in error; the folder is then as it was, its history too.
bool Change(const fs::path& content, const Step& step,
            const std::function<bool(const fs::path& folder, std::string& error)>& change, std::string& error,
            int seen = 0);

// Returns the content to what it was before the last change not yet undone.
Walk Undo(const fs::path& content, int seen = 0);
// Brings back the last change undone, unless a change was made since.
Walk Redo(const fs::path& content, int seen = 0);

// What undo and redo would do now, without the lock (for showing; Undo and Redo look again).
struct Reach {
    std::optional<Step> undo;  // none when its version is no longer kept
    std::optional<Step> redo;
    int undoSteps = 0;  // how many undos in a row the history holds (their versions perhaps not all kept)
    int redoSteps = 0;
};
Reach LookAtHistory(const fs::path& content);

}  // namespace kelversions
