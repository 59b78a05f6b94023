// The framework's file class, for reading content files. Paths go through
// platform::fs::ResolvePath, so names match without regard to letter case or Unicode form.
//
// Opening for reading succeeds only for a regular file that can be read: a missing file, a
// folder, a pipe or a device fails at once (a pipe is never waited on). Not provided: writing,
// seeking, the framework's file exceptions (a failed read returns the bytes read so far).
#pragma once

#include <cstdint>

#include "platform/core/wintypes.h"

using ULONGLONG = std::uint64_t;

class CFile {
public:
    // Only reading is offered; a request with write access in the mode bits fails.
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareDenyNone = 0x0040,
        typeBinary = 0x8000,
    };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    BOOL Open(LPCTSTR path, UINT flags);
    // Up to count bytes; fewer only at the end of the file. 0 on a closed file.
    UINT Read(void* buffer, UINT count);
    void Close();
    ULONGLONG GetLength() const;

private:
    int m_fd = -1;
};
