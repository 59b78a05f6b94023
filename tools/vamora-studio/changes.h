// The content folder as the studio changes it: the version shown, a change made by one of the
// content tool's operations, and undo. Worker only (see screens.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "WindowsMobileLibraries/KelVersions/KelHistory.h"
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "tools/vamora-content/edit.h"
#include "tools/vamora-studio/error.h"

namespace vamora_studio {

class Changes {
public:
    explicit Changes(std::string folder) : m_folder(std::move(folder)) {}

    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const;
    // A versioned folder: undo and redo walk the history of changes kept beside the versions.
    std::optional<kelversions::Layout> Versions() const;
    // The folder the program reads now: the version the link shows, so that a switch while the
    // screens are drawn cannot mix two versions.
    std::string Shown() const;
    // The version shown and which file each of its names is: a change made by the content tool
    // beside the studio changes it as a change of the studio's own does.
    std::string Stamp() const;
    // Changed beside the studio: in a folder made by hand the files kept for undo are from before
    // that change too, and putting them back would take it away unasked.
    void ChangedBeside();

    // A change made by one of the content tool's operations on the folder given to op: in a
    // versioned folder a whole new version, switched to last; in a hand-made one the folder
    // itself, with the folder as it was kept for undo. op returns empty when done, else why not
    // (the folder then as it was). step: what the change is, recorded for undo in a versioned folder.
    std::optional<Error> Change(const std::function<std::string(const std::string& into)>& op,
                                const kelversions::Step& step = {});
    // The edits' change applied under the folder's lock; empty when done, else why not.
    std::string ApplyLocked(const std::string& into, const vamora_content::Change& change);

    bool CanUndo() const;
    std::optional<Error> Undo();
    // Only a versioned folder keeps what was undone.
    bool CanRedo() const;
    std::optional<Error> Redo();

private:
    bool MakeSnapshot();
    void KeepSnapshot(bool changed);

    std::string m_folder;
};

}  // namespace vamora_studio
