#include "WindowsMobileLibraries/KelMath/WM_KelMathConstants.h"

#include <cmath>

// In this order: each one is made from the one before.
const double g_dPi = 4.0 * std::atan(1.0);
const double g_d2Pi = g_dPi * 2.0;
const double g_dDegToRad = g_d2Pi / 360.0;
const double g_dRadToDeg = 360.0 / g_d2Pi;
