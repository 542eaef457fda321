#pragma once
// Uniform numbers in [0, 1) from a fixed sequence, the same on every
// platform (the standard distributions are not), for generated road sets
// that come out the same on every machine.

#include <cstdint>
#include <random>

namespace bench {

class FixedRandom {
public:
    explicit FixedRandom(uint64_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 engine_;
};

}  // namespace bench
