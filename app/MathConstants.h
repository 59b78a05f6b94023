// The maths constants live with the support library's random generators; this name stays only
// until its last includer moves to the new header.
#pragma once

#include "WindowsMobileLibraries/KelMath/WM_KelMathConstants.h"
