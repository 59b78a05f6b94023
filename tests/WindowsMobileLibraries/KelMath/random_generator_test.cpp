#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "WindowsMobileLibraries/KelMath/WM_KelRandomGenerators.h"
#include "platform/core/trace.h"

namespace {

constexpr std::int32_t kMask = 123459876;

TEST(CKelRandomGenerator, FirstDrawsAreExact) {
    struct Row {
        std::int32_t seed;
        double first;
        std::int32_t state;  // the unmasked state after the first draw
    };
    const Row rows[] = {
        {0, 0.24257829889775176, 520932930},
        {1, 0.24258612526701118, 520949737},
        {-1, 0.7574138747329888, 1626533910},
        {2024023771, 0.0, 0},
        // Dividing by the modulus would give 0.24422183644223114, one bit above.
        {210, 0.2442218364422311, 524462400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        CKelRandomGenerator gen;
        gen.SetSeed(row.seed);
        // Bit for bit: a result one unit in the last place off is a different generator.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(gen.Uniform()), std::bit_cast<std::uint64_t>(row.first));
        EXPECT_EQ(gen.m_seed ^ kMask, row.state);
    }
}

TEST(CKelRandomGenerator, SeedZeroSequence) {
    CKelRandomGenerator gen;
    gen.SetSeed(0);
    EXPECT_EQ(gen.Uniform(), 0.24257829889775176);
    EXPECT_EQ(gen.m_seed, 408360806);
    EXPECT_EQ(gen.Uniform(), 0.013469574513598146);
    EXPECT_EQ(gen.Uniform(), 0.3831388500440581);
}

TEST(CKelRandomGenerator, StuckSeedStaysAtZero) {
    CKelRandomGenerator gen;
    gen.SetSeed(kMask ^ 2147483647);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(gen.Uniform(), 0.0) << i;
}

TEST(CKelRandomGenerator, MaskSeedIsAFailedAssertion) {
    platform::SetTraceSink([](const std::string&) {});
    const int before = platform::AssertionFailures();
    CKelRandomGenerator gen;
    gen.SetSeed(16);
    EXPECT_EQ(platform::AssertionFailures(), before);
    gen.SetSeed(kMask);
    EXPECT_EQ(platform::AssertionFailures(), before + 1);
    EXPECT_EQ(gen.m_seed, kMask);  // stored anyway; execution goes on
    platform::SetTraceSink({});
}

TEST(CKelRandomGenerator, LargestStateStaysBelowOne) {
    // 739806647 steps to 2147483646, the largest state the generator can reach.
    CKelRandomGenerator gen;
    gen.SetSeed(739806647 ^ kMask);
    const double r = gen.Uniform();
    EXPECT_EQ(gen.m_seed ^ kMask, 2147483646);
    EXPECT_LT(r, 1.0);
    for (std::int64_t n : {1LL, 2LL, 3LL, 1000LL, 65536LL, 2147483647LL}) {
        SCOPED_TRACE(n);
        EXPECT_LT(static_cast<std::int64_t>(r * static_cast<double>(n)), n);
    }
}

TEST(CKelRandomGenerator, IndexFromUniformAlwaysInRange) {
    for (std::int32_t seed : {0, 1, -1, static_cast<std::int32_t>(1'700'000'000u * 10000u), 160000}) {
        SCOPED_TRACE(seed);
        CKelRandomGenerator gen;
        gen.SetSeed(seed);
        for (int i = 0; i < 200'000; ++i) {
            const double r = gen.Uniform();
            ASSERT_GE(r, 0.0);
            ASSERT_LT(r, 1.0);
            for (int n : {1, 5, 7, 100}) {
                const int index = static_cast<int>(r * n);
                ASSERT_GE(index, 0);
                ASSERT_LT(index, n);
            }
        }
    }
}

TEST(CKelRandomGenerator, GaussianSparePairIsSharedByTheProcess) {
    CKelRandomGenerator::s_haveSpare = 0;
    CKelRandomGenerator a;
    CKelRandomGenerator twin;
    a.SetSeed(12345);
    twin.SetSeed(12345);

    // The pair the polar method must produce, from the same uniform stream.
    double x, y, rsq;
    do {
        x = 2.0 * twin.Uniform() - 1.0;
        y = 2.0 * twin.Uniform() - 1.0;
        rsq = x * x + y * y;
    } while (rsq >= 1.0 || rsq == 0.0);
    const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);

    EXPECT_EQ(a.Gaussian(), y * fac);
    EXPECT_EQ(a.m_seed, twin.m_seed);
    EXPECT_EQ(a.Gaussian(), x * fac);  // the spare, without a draw
    EXPECT_EQ(a.m_seed, twin.m_seed);

    const std::int32_t before = a.m_seed;
    a.Gaussian();  // draws a new pair
    EXPECT_NE(a.m_seed, before);

    // The spare left by a is returned by b, whose own state is not touched.
    CKelRandomGenerator b;
    b.SetSeed(7);
    const double spare = CKelRandomGenerator::s_spare;
    ASSERT_EQ(CKelRandomGenerator::s_haveSpare, 1);
    EXPECT_EQ(b.Gaussian(), spare);
    EXPECT_EQ(b.m_seed, 7);
    EXPECT_EQ(CKelRandomGenerator::s_haveSpare, 0);
}

}  // namespace
