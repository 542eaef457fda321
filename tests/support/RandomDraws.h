#pragma once
// The draws the random-network generators of the differential tests make,
// from one seeded engine, so that a seed always gives the same network.

#include <cstdint>
#include <random>

class RandomDraws {
public:
    explicit RandomDraws(uint32_t seed) : rng(seed) {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

protected:
    std::mt19937 rng;
};
