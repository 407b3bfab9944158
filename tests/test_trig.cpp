// The fast cosines and sines of float angles against the library's, bit for
// bit, and their unrounded values against the error budget they are checked
// with; in every form of the kernel that the processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "common/isa.h"
#include "common/trig.h"

namespace {

using zab::isa::Level;
namespace trig = zab::trig;

std::uint32_t bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
float from_bits(std::uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// The library's values as the plain fit and the row-by-row reconstruction
// store them.
bool same_as_library(float arg, float c, float s) {
    const float lc = static_cast<float>(std::cos(static_cast<double>(arg)));
    const float ls = static_cast<float>(std::sin(static_cast<double>(arg)));
    if (std::isnan(lc)) return std::isnan(c) && std::isnan(s) && std::isnan(ls);
    return bits(c) == bits(lc) && bits(s) == bits(ls);
}

class FastSinCos : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (!zab::isa::runs(GetParam())) GTEST_SKIP() << "this processor does not run this form";
    }

    // Checks every float with a bit pattern from 0 up to `top` in steps of
    // `stride`, with both signs, on all cores; returns the first wrong angle
    // or 0.
    float first_wrong(std::uint32_t top, std::uint32_t stride) const {
        const Level level = GetParam();
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        std::atomic<std::uint32_t> wrong{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                constexpr int CHUNK = 4096;
                std::vector<float> arg(CHUNK), c(CHUNK), s(CHUNK);
                const std::uint64_t span = static_cast<std::uint64_t>(stride) * CHUNK;
                for (std::uint64_t base = t * span; base <= top && wrong == 0; base += threads * span) {
                    for (std::uint32_t sign : {0u, 0x80000000u}) {
                        int m = 0;
                        for (std::uint64_t u = base; u < base + span && u <= top; u += stride)
                            arg[m++] = from_bits(static_cast<std::uint32_t>(u) | sign);
                        trig::sincos_floats(arg.data(), m, c.data(), s.data(), level);
                        for (int k = 0; k < m; ++k)
                            if (!same_as_library(arg[k], c[k], s[k])) wrong = bits(arg[k]);
                    }
                }
            });
        }
        for (auto& th : pool) th.join();
        return from_bits(wrong);
    }
};

TEST_P(FastSinCos, EqualsTheLibraryBitForBit) {
    // Angles of every size up to beyond the reduced range, sampled evenly
    // over the bit patterns (every exponent, many mantissas).
    EXPECT_EQ(first_wrong(bits(4.0f * static_cast<float>(trig::REDUCE_LIMIT)), 997), 0.0f);

    // Angles near multiples of pi/2 (results near zero or one, where the
    // float boundaries are densest), zeros, tiny, huge and not finite ones;
    // counts that leave part of the last vector unused.
    std::vector<float> arg = {0.0f, -0.0f, 1e-45f, -1e-30f, 1e-8f, 3.0e5f, 1048575.9f, 1048576.0f, 1e10f, -3e38f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    for (int k = 1; k < 400000; k += 37) {
        const float near = static_cast<float>(k * 1.5707963267948966);
        for (int d = -3; d <= 3; ++d) arg.push_back(from_bits(bits(near) + d));
    }
    for (const std::size_t n : {arg.size(), std::size_t{13}, std::size_t{6}}) {
        std::vector<float> c(n), s(n);
        trig::sincos_floats(arg.data(), static_cast<std::int32_t>(n), c.data(), s.data(), GetParam());
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_TRUE(same_as_library(arg[k], c[k], s[k])) << arg[k] << " " << c[k] << " " << s[k];
    }
}

TEST_P(FastSinCos, WithinTheErrorBudgetOfTheLibrary) {
    // The fast values before rounding against the library's, over angles
    // sampled evenly over the bit patterns of the reduced range, leaving out
    // those near a multiple of pi/2 (where the remainder is too small to be
    // taken): the largest relative difference stays within the bound that
    // the polynomials were chosen for, and few values are left uncertain.
    std::vector<float> arg;
    for (std::uint32_t u = bits(0x1p-29f); u < bits(static_cast<float>(trig::REDUCE_LIMIT)); u += 997) {
        arg.push_back(from_bits(u));
        arg.push_back(-from_bits(u));
    }
    const auto n = static_cast<std::int32_t>(arg.size());
    std::vector<double> c(n), s(n);
    auto certain = std::make_unique<bool[]>(n);
    trig::sincos_unrounded(arg.data(), n, c.data(), s.data(), certain.get(), GetParam());
    double worst = 0.0;
    long taken = 0, uncertain = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const double lc = std::cos(static_cast<double>(arg[k]));
        const double ls = std::sin(static_cast<double>(arg[k]));
        if (std::fabs(lc) < 0x1p-29 || std::fabs(ls) < 0x1p-29) continue;
        worst = std::max({worst, std::fabs(c[k] - lc) / std::fabs(lc), std::fabs(s[k] - ls) / std::fabs(ls)});
        ++taken;
        uncertain += !certain[k];
    }
    EXPECT_GT(taken, 800000);
    EXPECT_LT(worst, 0.6 * trig::REL_BOUND);
    EXPECT_GT(worst, 0.4 * trig::REL_BOUND);  // the polynomials' own error, seen near pi/4
    EXPECT_LT(static_cast<double>(uncertain) / static_cast<double>(taken), 1e-4);
}

// Every float angle of the reduced range, both signs (a minute on one core,
// seconds on many): run with --gtest_also_run_disabled_tests.
TEST_P(FastSinCos, DISABLED_EveryAngleOfTheReducedRange) {
    EXPECT_EQ(first_wrong(bits(static_cast<float>(trig::REDUCE_LIMIT)), 1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Forms, FastSinCos, ::testing::Values(Level::base, Level::avx2),
                         [](const ::testing::TestParamInfo<Level>& info) {
                             return info.param == Level::avx2 ? std::string("avx2") : std::string("base");
                         });

}  // namespace
