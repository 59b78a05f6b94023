// The support library's maths constants in double precision. They are computed once, before the
// program's entry runs, by the one source unit that defines them; a static initialiser of another
// unit must not read them.
#pragma once

extern const double g_dPi;        // 4 atan(1)
extern const double g_d2Pi;       // 2 pi
extern const double g_dDegToRad;  // 2 pi / 360
extern const double g_dRadToDeg;  // 360 / (2 pi)
