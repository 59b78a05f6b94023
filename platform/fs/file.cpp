#include "platform/fs/afxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/cstring.h"
#include "platform/core/trace.h"
#include "platform/fs/fs.h"

namespace {
constexpr UINT kAccessBits = 0x0003;
}

CFile::~CFile() { Close(); }

BOOL CFile::Open(LPCTSTR path, UINT flags) {
    Close();
    if (!path || (flags & kAccessBits) != modeRead) return FALSE;
    const std::optional<std::string> onDisk = platform::fs::ResolvePath(CString(path));
    if (!onDisk) return FALSE;
    // Non-blocking, so that opening a pipe returns at once; fstat then turns it away. It stays
    // non-blocking: a file on disk reads the same, and a kernel file that says it is regular but
    // would wait for data (/proc/kmsg) ends the read instead.
    const int fd = ::open(onDisk->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FALSE;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FALSE;
    }
    m_fd = fd;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    ASSERT(m_fd >= 0);
    if (m_fd < 0 || !buffer) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    UINT done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

ULONGLONG CFile::GetLength() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
    return static_cast<ULONGLONG>(st.st_size);
}
