// Pseudo-random numbers: uniform deviates in [0, 1) from the masked minimal-standard generator,
// and standard normal deviates from them by the polar method.
#pragma once

#include <cstdint>

class CKelRandomGenerator {
public:
    CKelRandomGenerator();
    virtual ~CKelRandomGenerator();

    // Any seed but the mask itself, which would leave the generator stuck at 0.0.
    void SetSeed(std::int32_t seed);
    double Uniform();
    double Gaussian();

    // The state as stored between draws: the true state XOR the mask. Unset until SetSeed.
    std::int32_t m_seed;

    // The second deviate of the last normal pair. It belongs to the process, not to one
    // generator: the next Gaussian call on any generator returns it.
    static int s_haveSpare;
    static double s_spare;
};
