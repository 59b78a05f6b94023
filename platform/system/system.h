// System information: the executable's path (GetModuleFileNameW), the platform type text, and
// the separator of the host's paths.
//
// Not provided: any system parameter other than the platform type; module handles other than
// the program's own (the program is one image, so every handle names the executable).
#pragma once

#include "platform/core/wintypes.h"

// The host's path separator. The handheld's paths use a backslash; on Linux the program folder
// ends with this character instead, and paths are formed by appending to it.
constexpr TCHAR kPathSeparator = u'/';

using PVOID = void*;

// The executable's path, whatever the module handle. A path longer than the buffer is cut to
// size - 1 characters plus the terminator, and the result is then size; 0 for no buffer.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

constexpr UINT SPI_GETPLATFORMTYPE = 257;

// SPI_GETPLATFORMTYPE writes "PocketPC" and its terminator into pv, a buffer of param
// characters. Fails for any other action, a null buffer or one too small for the whole text.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID pv, UINT winIni);
