// The small file helpers the studio's parts share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vamora_studio {

bool WriteFile(const std::string& path, const std::string& bytes);

// The visible files of the folder: what the program may read.
std::vector<std::string> VisibleFiles(const std::string& folder);

// Which file this is on disk: a file of the folder that a change left alone keeps it (a new
// version holds the same file under a second name; an edit writes a new file and renames it).
std::string FileIdentity(const std::string& path);

// Which file this is, whatever its name: the same after a move renumbers it or a new version
// holds it under a second name.
std::string FileNode(const std::string& path);

// A short name for bytes: the first `size` bytes of their BLAKE2b hash, in hex.
std::string ShortHash(const std::string& bytes, std::size_t size);

// A private folder for one request's files, outside the content folder; gone with the object.
// path is empty when none could be made.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};

// One edit at a time in the folder, with the content tool run beside the studio too.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

}  // namespace vamora_studio
