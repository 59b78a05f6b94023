// What the suggestion module's tests share, whether they drive the module alone or the whole
// program: the random order it must show, and the sounds it asked for.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The order of n activities the module draws from a start second, worked out plainly: the
// generator seeded as the module seeds it, each draw taken unless already in the order.
std::vector<int> ReferenceOrder(std::int64_t seconds, int n);
// The first start second from 1,700,000,000 whose order of order.size() activities is the given one.
std::int64_t SecondGiving(const std::vector<int>& order);

// File name, and milliseconds on the platform clock after a mark.
using Sounds = std::vector<std::pair<std::string, std::uint64_t>>;
// The plays the sound player recorded, timed from startMs; the record is cleared.
Sounds TakeSounds(std::uint64_t startMs);

}  // namespace testsupport
