#include "WindowsMobileLibraries/KelMath/WM_KelRandomGenerators.h"

#include <bit>
#include <cmath>

#include "platform/core/trace.h"

namespace {

constexpr std::int32_t kMultiplier = 16807;
constexpr std::int32_t kModulus = 2147483647;
constexpr std::int32_t kQuotient = 127773;  // kModulus / kMultiplier
constexpr std::int32_t kRemainder = 2836;   // kModulus % kMultiplier
constexpr std::int32_t kMask = 123459876;
// The double nearest to 1 / kModulus, given by its bits so that no compiler rounds it otherwise.
constexpr double kScale = std::bit_cast<double>(std::uint64_t{0x3E00000000200000});

}  // namespace

int CKelRandomGenerator::s_haveSpare = 0;
double CKelRandomGenerator::s_spare = 0.0;

// The state is left unset on purpose: SetSeed comes before the first draw.
CKelRandomGenerator::CKelRandomGenerator() {}

CKelRandomGenerator::~CKelRandomGenerator() {}

void CKelRandomGenerator::SetSeed(std::int32_t seed) {
    ASSERT(seed != kMask);
    m_seed = seed;
}

double CKelRandomGenerator::Uniform() {
    // Schrage's method keeps every product inside signed 32 bits; the division truncates
    // toward zero, as the generator's published form does for negative states.
    std::int32_t s = m_seed ^ kMask;
    const std::int32_t k = s / kQuotient;
    s = kMultiplier * (s - k * kQuotient) - kRemainder * k;
    if (s < 0) s += kModulus;
    const double result = static_cast<double>(s) * kScale;
    m_seed = s ^ kMask;
    return result;
}

double CKelRandomGenerator::Gaussian() {
    if (s_haveSpare) {
        s_haveSpare = 0;
        return s_spare;
    }
    double x;
    double y;
    double rsq;
    do {
        x = 2.0 * Uniform() - 1.0;
        y = 2.0 * Uniform() - 1.0;
        rsq = x * x + y * y;
    } while (rsq >= 1.0 || rsq == 0.0);
    const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
    s_spare = x * fac;
    s_haveSpare = 1;
    return y * fac;
}
