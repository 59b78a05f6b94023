// The support library's maths constants, computed once per source unit that includes this
// header, before the program's entry runs.
#pragma once

#include <cmath>

static const double g_dPi = 4.0 * std::atan(1.0);
static const double g_d2Pi = g_dPi * 2.0;
static const double g_dDegToRad = g_d2Pi / 360.0;
static const double g_dRadToDeg = 360.0 / g_d2Pi;
