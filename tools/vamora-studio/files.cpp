/*
 * Small POSIX helpers shared by the studio. It gives file identities read from stat, a short
 * libsodium hash, plain writes and folder listings. It also has two scoped holders: a temporary
 * folder that is removed with its object, and an exclusive flock held on a folder's descriptor for
 * the object's life.
 */
#include "tools/vamora-studio/files.h"

#include <dirent.h>
#include <sodium.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/vamora-content/folder.h"

namespace vamora_studio {

namespace fs = std::filesystem;

std::string FileNode(const std::string& path) {
    struct stat st {};
    // "-" stands for a path that cannot be stat'ed, so two missing files compare equal.
    if (::stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string ShortHash(const std::string& bytes, std::size_t size) {
    std::vector<unsigned char> out(size);
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    // sodium_bin2hex writes a closing NUL, hence the extra byte popped after; example: size 16
    // gives 32 hex characters.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), out.data(), out.size());
    hex.pop_back();
    return hex;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // False when the file cannot be opened or not every byte reached it.
    return static_cast<bool>(out.flush());
}

std::vector<std::string> VisibleFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // Dot names are skipped: ".", "..", hidden files and the studio's own .vamora-studio.
            if (n.empty() || n[0] == '.') continue;
            struct stat st {};
            // lstat, so a symbolic link is never listed, even one to a plain file.
            if (::lstat(vamora_content::Join(folder, n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(n);
        }
        closedir(d);
    }
    // Sorted, since readdir gives no order and Stamp compares its lists as text.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "-";
    // Size and nanosecond modification time make a rewrite of the same inode show as a change too.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp fills in the six X's in place.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vamora-studio-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

FolderLock::FolderLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Non-blocking: a folder already locked through another descriptor leaves Held false at once;
    // the lock lasts until the destructor closes the descriptor.
    m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace vamora_studio
