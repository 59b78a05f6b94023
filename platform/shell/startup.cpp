#include "platform/shell/shell.h"

// Programs call this once at start; on the handheld it readies controls the program never uses.
// The shell's own windows are made when the device starts, so nothing is left to do here.
BOOL ShellStartupEntry9() { return TRUE; }
