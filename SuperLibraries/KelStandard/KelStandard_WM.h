// Small shared helpers: the program's folder, a file-existence test, numbers as fixed-width text
// with leading zeros, and a diagnostic report of the platform. Stateless; any thread may call them.
#pragma once

#include "platform/core/cstring.h"

// The executable's folder, up to and including the last path separator; empty without one.
CString GetProgramFolder();
// Whether the file can be opened for reading; a folder or a missing file cannot.
bool FileExists(const CString& path);

// printf's "%2i", "%5i", "%6i", "%2x", "%4x", with each blank among the first 2, 5 or 6, 2 or 4
// characters made a '0'. A wider number is written in full; a minus sign stays where printf put
// it, after the zeros (IntText5(-7) is "000-7").
CString IntText2(int number);
CString IntText5(int number);
CString IntText6(int number);
CString HexText2(int number);
CString HexText4(int number);

// Traces the platform type and the screen size.
void ReportPlatform();
