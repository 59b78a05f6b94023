/*
 * Wraps platform calls that find the executable's folder, test whether a file can be opened, and
 * trace the platform type and screen size.
 */
#include "SuperLibraries/KelStandard/KelStandard_WM.h"

#include "platform/core/trace.h"
#include "platform/fs/afxfile.h"
#include "platform/system/system.h"
#include "platform/win/win.h"

CString GetProgramFolder() {
    constexpr DWORD kSize = 1024;
    CString path;
    LPTSTR buffer = path.GetBuffer(kSize);
    // If the name cannot be read the text stays empty, ReverseFind gives -1 and the result is
    // empty.
    buffer[0] = 0;
    GetModuleFileNameW(nullptr, buffer, kSize);
    path.ReleaseBuffer();
    const int separator = path.ReverseFind(kPathSeparator);
    if (separator < 0) return CString();
    return path.Left(separator + 1);
}

bool FileExists(const CString& path) {
    CFile file;
    // shareDenyNone lets a file that another process holds open still count as present.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return false;
    file.Close();
    return true;
}

void ReportPlatform() {
    WCHAR platform[64] = {};
    SystemParametersInfoW(SPI_GETPLATFORMTYPE, 64, platform, 0);
    TRACE("Platform ='%s'\n", ToUtf8(platform).c_str());
    TRACE("Screen Size: WxH = %dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}
