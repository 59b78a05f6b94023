/*
 * Keeps each studio change to the content folder undoable in one of two ways. When kelversions
 * finds a versioned layout, a change becomes a new version through kelversions::Change, and undo
 * and redo walk its history. Otherwise the folder is edited in place. Before each change,
 * MakeSnapshot gives every visible file a second name under .vamora-studio/undo.new, and
 * KeepSnapshot turns that into undo only when the change finished. Undo there puts those names
 * back with the content tool's own change, under the folder lock, then removes the snapshot, so a
 * hand-made folder undoes one change and redoes none.
 */
#include "tools/vamora-studio/changes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "tools/vamora-content/folder.h"
#include "tools/vamora-studio/files.h"

namespace vamora_studio {

namespace fs = std::filesystem;
namespace vc = vamora_content;

namespace {

// Starts with a dot, which VisibleFiles skips, so the snapshots never count as content, are never
// snapshotted themselves and never enter Stamp.
const std::string kStudioDir = ".vamora-studio";  // hidden: the program's lookup never matches it
const std::string kUndoDir = kStudioDir + "/undo";
// undo holds the snapshot of the last finished change; undo.new is built beside it first, so a
// failed change leaves undo untouched.
const std::string kUndoNew = kStudioDir + "/undo.new";

}  // namespace

std::string Changes::Path(const std::string& name) const { return vc::Join(m_folder, name); }

// The reason FindLayout may give is dropped: any folder it cannot read as a versioned layout is
// handled as one made by hand.
std::optional<kelversions::Layout> Changes::Versions() const {
    std::string ignored;
    auto layout = kelversions::FindLayout(m_folder, ignored);
    if (!layout || !layout->versioned) return std::nullopt;
    return layout;
}

std::string Changes::Shown() const {
    if (auto layout = Versions()) return layout->current.string();
    return m_folder;
}

// Example: a shown folder holding only a.jpg gives "<shown>\na.jpg 2049:77:5120:100.5"; a switch
// of version, a rename onto another file, or a rewrite that changes size or time gives a different
// string.
std::string Changes::Stamp() const {
    const std::string shown = Shown();
    std::string stamp = shown;
    for (const std::string& n : VisibleFiles(shown)) stamp += "\n" + n + " " + FileIdentity(vc::Join(shown, n));
    return stamp;
}

void Changes::ChangedBeside() {
    // A versioned folder keeps its history beside the versions, so only a hand-made folder's
    // snapshot is made stale by a change from outside.
    if (Versions()) return;
    std::error_code ec;
    fs::remove_all(Path(kUndoDir), ec);
}

// --- Undo in a folder made by hand: its files as they were before the last change, kept as
// second names.

bool Changes::MakeSnapshot() {
    // Any undo.new left from before is cleared first, so the snapshot holds exactly the files as
    // they are now.
    std::error_code ec;
    fs::remove_all(Path(kUndoNew), ec);
    fs::create_directories(Path(kUndoNew), ec);
    if (ec) return false;
    for (const std::string& n : VisibleFiles(m_folder)) {
        const std::string to = vc::Join(Path(kUndoNew), n);
        // A hard link copies nothing and still keeps the old bytes, because an edit writes a new
        // file and renames it over the name; a copy is the fallback when no link can be made.
        if (::link(Path(n).c_str(), to.c_str()) != 0) {
            fs::copy_file(Path(n), to, ec);
            if (ec) return false;
        }
    }
    return true;
}

void Changes::KeepSnapshot(bool changed) {
    std::error_code ec;
    // Only a finished change replaces the kept snapshot; otherwise the previous undo still matches
    // the folder, and undo.new is just discarded.
    if (changed) {
        fs::remove_all(Path(kUndoDir), ec);
        fs::rename(Path(kUndoNew), Path(kUndoDir), ec);
    }
    fs::remove_all(Path(kUndoNew), ec);
}

bool Changes::CanUndo() const {
    if (Versions()) return kelversions::LookAtHistory(m_folder).undo.has_value();
    std::error_code ec;
    return fs::is_directory(Path(kUndoDir), ec);
}

namespace {

// The library's reason, in its own words, for the person at the terminal; the page is told the
// code, which it words for a caregiver.
Error Logged(Error e, const std::string& why) {
    std::cerr << "vamora-studio: " << e.code << ": " << why << "\n";
    return e;
}

}  // namespace

std::optional<Error> Changes::Change(const std::function<std::string(const std::string& into)>& op,
                                     const kelversions::Step& step) {
    const bool versioned = Versions().has_value();
    // The snapshot must exist before op runs; if it cannot be made, nothing is changed and the
    // partial undo.new is removed.
    if (!versioned && !MakeSnapshot()) {
        KeepSnapshot(false);
        return Error{500, "cannot-keep-for-undo"};
    }
    std::string refused, error;
    // Any member of the kiosk's group may make the next version, the content tool too.
    kelversions::AllowGroupWrites();
    // op's message doubles as the library's reason, and an empty message tells the library the
    // change is done.
    const bool done = kelversions::Change(m_folder, step, [&](const fs::path& into, std::string& why) {
        refused = op(into.string());
        why = refused;
        return refused.empty();
    }, error);
    if (!versioned) KeepSnapshot(done);
    // A refusal by op is checked first and answered 400, since a refused change is also not done;
    // only a failure of the library itself is a 500.
    if (!refused.empty()) return Logged(Error{400, "not-saved"}, refused);
    if (!done) return Logged(Error{500, "write-failed"}, error);
    return std::nullopt;
}

std::string Changes::ApplyLocked(const std::string& into, const vc::Change& change) {
    // The lock is taken without waiting: a second edit, from the studio or the content tool, gets
    // a reason back instead of blocking.
    FolderLock lock(into);
    if (!lock.Held()) return "another edit of the folder is running; nothing was changed";
    std::string error;
    // vc::RecoverEdit runs on the folder before the change, and its failure stops the change with
    // its reason.
    if (!vc::RecoverEdit(into, error)) return error;
    if (!vc::ApplyChange(into, change, nullptr, error, m_folder)) return error;
    return {};
}

std::optional<Error> Changes::Undo() {
    if (!CanUndo()) return Error{409, "nothing-to-undo"};
    if (Versions()) {
        const kelversions::Walk walk = kelversions::Undo(m_folder);
        if (!walk.Done())
            return Logged(Error{409, "undo-failed"}, walk.error + " (" + kelversions::StopCode(walk.stop) + ")");
        return std::nullopt;
    }
    vc::Change change;
    std::set<std::string> kept;
    // Each file of the snapshot is put back under its name from its second name in the undo
    // folder.
    for (const std::string& n : VisibleFiles(Path(kUndoDir))) {
        kept.insert(n);
        // A file the change left alone is the same file still: a rename onto a second name of
        // itself does nothing, so it is not put again.
        struct stat was {}, is {};
        if (::stat(vc::Join(Path(kUndoDir), n).c_str(), &was) == 0 && ::stat(Path(n).c_str(), &is) == 0 &&
            was.st_dev == is.st_dev && was.st_ino == is.st_ino)
            continue;
        change.puts.push_back(vc::Put{n, kUndoDir + "/" + n, {}});
    }
    // A visible file that the snapshot lacks came with the undone change, so it is dropped.
    for (const std::string& n : VisibleFiles(m_folder))
        if (!kept.count(n)) change.drops.push_back(n);
    // On a refusal the snapshot stays, so the undo can be tried again.
    if (std::string why = ApplyLocked(m_folder, change); !why.empty()) return Logged(Error{409, "undo-failed"}, why);
    std::error_code ec;
    // With the snapshot gone, CanUndo is false until the next change.
    fs::remove_all(Path(kUndoDir), ec);
    return std::nullopt;
}

bool Changes::CanRedo() const { return Versions() && kelversions::LookAtHistory(m_folder).redo.has_value(); }

std::optional<Error> Changes::Redo() {
    // A hand-made folder keeps nothing that was undone, so it never has a redo.
    if (!Versions()) return Error{409, "nothing-to-redo"};
    const kelversions::Walk walk = kelversions::Redo(m_folder);
    // An empty redo history is an ordinary answer and is not logged; any other stop is.
    if (walk.stop == kelversions::Stop::NothingToRedo) return Error{409, "nothing-to-redo"};
    if (!walk.Done())
        return Logged(Error{409, "redo-failed"}, walk.error + " (" + kelversions::StopCode(walk.stop) + ")");
    return std::nullopt;
}

}  // namespace vamora_studio
