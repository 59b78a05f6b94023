/*
 * Works out the module's random order independently and collects recorded sounds. ReferenceOrder
 * draws from a seeded generator and rejects repeats. SecondGiving steps start seconds forward
 * until one reproduces a wanted order, and TakeSounds drains the sound record.
 */
#include "tests/support/ModuleRuns.h"

#include <algorithm>

#include "WindowsMobileLibraries/KelMath/WM_KelRandomGenerators.h"
#include "platform/sound/sound.h"

namespace testsupport {

std::vector<int> ReferenceOrder(std::int64_t seconds, int n) {
    CKelRandomGenerator generator;
    // The seed is the start second times 10000, wrapped to 32 bits and then read as signed.
    generator.SetSeed(static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds) * 10000u));
    std::vector<int> order;
    for (int i = 0; i < n; ++i) {
        int k;
        do {
            // The draw is scaled by n and truncated. A value already in the order is drawn again,
            // so the loop ends only once all n distinct values are in; n of 0 gives an empty
            // order.
            k = static_cast<int>(generator.Uniform() * static_cast<double>(n));
        } while (std::find(order.begin(), order.end(), k) != order.end());
        order.push_back(k);
    }
    return order;
}

std::int64_t SecondGiving(const std::vector<int>& order) {
    // Each step reruns ReferenceOrder from scratch, and the function returns only when a second
    // matches.
    for (std::int64_t t = 1'700'000'000;; ++t) {
        if (ReferenceOrder(t, static_cast<int>(order.size())) == order) return t;
    }
}

Sounds TakeSounds(std::uint64_t startMs) {
    Sounds out;
    for (const auto& r : platform::sound::Record())
        out.emplace_back(r.path.substr(r.path.find_last_of('/') + 1), r.timeMs - startMs);
    platform::sound::ClearRecord();
    return out;
}

}  // namespace testsupport
