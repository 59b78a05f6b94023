#include <gtest/gtest.h>

#include "WindowsMobileLibraries/KelMath/WM_KelMathConstants.h"

namespace {

// Each constant is the double that its formula gives, to the last bit: the drawing code turns
// degrees into radians with the factor and must land on the same pixels as the handheld did.
TEST(KelMathConstants, AreTheirFormulasInDoublePrecision) {
    EXPECT_EQ(g_dPi, 3.141592653589793);
    EXPECT_EQ(g_d2Pi, 6.283185307179586);
    EXPECT_EQ(g_dDegToRad, 6.283185307179586 / 360.0);
    EXPECT_EQ(g_dRadToDeg, 360.0 / 6.283185307179586);
    EXPECT_DOUBLE_EQ(g_dDegToRad * 180.0, g_dPi);
    EXPECT_DOUBLE_EQ(g_dRadToDeg * g_dPi, 180.0);
}

}  // namespace
