// A content folder kept as complete versions, so that a reader never sees half a change.
//
// Versioned, the folder the program reads (UserData) is a symbolic link to one version,
// versions/NNNNNN in the link's own folder, and a change is switched in one step by renaming a new
// link over it. A writer makes each change as a whole new version: the files it does not change
// are hard links to the current version's, and last of all a manifest (kManifestName) names
// every file with its size and SHA-256, so that a reader, or a device that receives the folder
// file by file, knows when the version is whole. The last kKeep versions stay, for undo.
//
// A folder made by hand (a plain folder, no link) is not versioned: edits are made in it in
// place, as before, until Init makes it versioned.
//
// Files and folders written here are group-writable, and folders keep their group (setgid), so
// that any member of the kiosk's group can make the next version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelversions {

namespace fs = std::filesystem;

constexpr const char* kManifestName = ".vamora-manifest";
constexpr const char* kVersionsFolder = "versions";
constexpr int kKeep = 8;
// The largest manifest read (some 90,000 files): a larger one is refused before it is read.
constexpr std::uint64_t kMaxManifestBytes = 8u << 20;

// Where a content folder's versions are. content is the path the program is given (UserData);
// links before the versioned one are followed (an installed UserData links to /var/lib/...).
struct Layout {
    bool versioned = false;
    fs::path link;      // the link switched at each change; for a hand-made folder, the folder
    fs::path versions;  // the link's folder + "versions"; empty when not versioned
    fs::path current;   // the version the link shows now (or the hand-made folder)
    int number = 0;     // the current version's number; 0 when not versioned
};
std::optional<Layout> FindLayout(const fs::path& content, std::string& error);

// The folder of version n.
fs::path VersionFolder(const Layout& layout, int n);
// The versions present, oldest first (complete or not).
std::vector<int> ListVersions(const Layout& layout);

// The manifest.
struct ManifestEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};
// Every regular file of the folder, by name, but hidden ones (the manifest and working names).
bool MakeManifest(const fs::path& folder, std::vector<ManifestEntry>& entries, std::string& error);
bool ReadManifest(const fs::path& folder, std::vector<ManifestEntry>& entries, std::string& error);
// Writes the folder's manifest under a temporary name, syncs it and renames it into place.
bool WriteManifest(const fs::path& folder, std::string& error);

// Whether a version is whole: its manifest is there, and every file it names has its size and
// hash, and no other file is there. why says, in one short phrase, what is not right.
enum class Whole { Yes, NoManifest, Mismatch };
struct Verdict {
    Whole whole = Whole::NoManifest;
    std::string why;
};
Verdict Verify(const fs::path& version);
// Only the sizes and that every file named is there; no hashing.
Verdict QuickVerify(const fs::path& version);

// Makes a hand-made folder versioned: its files become version 000001 (moved, not copied) with
// its manifest, and the folder's name becomes the link to it. A folder already versioned is
// left as it is.
bool Init(const fs::path& content, std::string& error);

// A new version being made. Its folder starts as the current version (hard links), or empty
// when Begin is told so. Write into it by making a new file and renaming it over the old name,
// never by writing into a file in place: that file is also the versions' before. A draft not
// published is removed.
class Draft {
public:
    static std::optional<Draft> Begin(const Layout& layout, std::string& error, bool empty = false);
    Draft(Draft&& other) noexcept;
    Draft& operator=(Draft&&) = delete;
    Draft(const Draft&) = delete;
    ~Draft();

    const fs::path& Folder() const { return m_folder; }
    int Number() const { return m_number; }
    // Writes the manifest, syncs, names the folder versions/NNNNNN, switches the link to it,
    // and lets all but kKeep versions go: it and the newest others, those in keep first (the
    // versions undo goes back to), but never one a reader holds (Hold). false with why, and the
    // link as it was.
    bool Publish(std::string& error, const std::vector<int>& keep = {});

private:
    Draft(Layout layout, fs::path folder, int number);
    Layout m_layout;
    fs::path m_folder;
    int m_number = 0;
    bool m_published = false;
};

// Writers of one content folder take turns: the lock is held from reading which version is shown
// to switching the link (or, in a folder made by hand, for the whole edit), so that no change is
// made on a version another writer is replacing. It is the folder holding the link and versions/,
// which every writer can open; a writer that does not get it within a minute gives up.
class WriterLock {
public:
    WriterLock() = default;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock();
    // false with why when the folder cannot be locked; required: whether that stops the writer
    // (a folder made by hand whose parent cannot be opened is edited as before, under its own lock).
    bool Take(const fs::path& link, bool required, std::string& error);

private:
    int m_fd = -1;
    fs::path m_folder;
};
// The layout read under the writers' lock.
std::optional<Layout> LockedLayout(const fs::path& content, WriterLock& lock, std::string& error);

// Makes one change of the content folder: in a new version that is published when change
// answers true (the folder given to change is the draft's), or, for a hand-made folder, in the
// folder itself. change returns false with why in error to abandon the change.
bool Change(const fs::path& content, const std::function<bool(const fs::path& folder, std::string& error)>& change,
            std::string& error);
// The same with the writers' lock held and layout read under it (LockedLayout), for a writer
// that does more under the same lock (the history of changes); keep as Draft::Publish's.
bool ChangeLocked(const Layout& layout,
                  const std::function<bool(const fs::path& folder, std::string& error)>& change, std::string& error,
                  const std::vector<int>& keep = {});

// Switches the link to version n, which must be whole. false with why. (Undo and redo, which
// go back and forth along the changes made, are KelHistory.h's.)
bool SwitchTo(const Layout& layout, int n, std::string& error);

// A reader's hold on a version it shows or is making ready: while any process holds it, a
// writer's pruning leaves that version alone. A shared lock on the version's folder, which goes
// with the holder (or its process); nothing is written.
class Hold {
public:
    explicit Hold(const fs::path& version);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Makes files written from here on group-writable (the process's umask loses 020).
void AllowGroupWrites();

}  // namespace kelversions
