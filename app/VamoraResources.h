// The program's resources: icons, accelerators, menu, menu bar description, tool bar, the About
// dialogs, the string table, the version record and the high-resolution-aware flag.
#pragma once

#include "platform/mfc/afxres.h"

const platform::res::ResourceModule& VamoraResources();
