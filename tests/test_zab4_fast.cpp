// The fast form of the fit: blocks of frequencies fitted side by side,
// against the literal sequence of three correlations, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "tests/support.h"
#include "zab4/fit.h"
#include "zab4/stats.h"

namespace {

// Set to n, the n-th allocation of the calling thread from then on fails, as
// one does when memory runs out (0: none fails).
thread_local int fail_allocation = 0;

}  // namespace

// The thread sanitizer's runtime brings its own operator new and delete, which
// a test cannot replace; there the allocation that fails is not tested.
#if defined(__SANITIZE_THREAD__)
#define ZAB_REPLACED_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAB_REPLACED_NEW 0
#endif
#endif
#ifndef ZAB_REPLACED_NEW
#define ZAB_REPLACED_NEW 1
#endif

#if ZAB_REPLACED_NEW
// Takes its memory from malloc, and the matching operator delete gives it
// back to free, so that a sanitizer sees every pair match.
void* operator new(std::size_t size) {
    if (fail_allocation > 0 && --fail_allocation == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// The compiler takes free() inside a replacement operator delete for a
// mismatch with new; here it is the pair's own allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace {

// The diagnostics the computations here note (none is written).
zab::MathNotes notes;

using namespace zab4;

std::uint32_t bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// A random station series as the reader leaves it.
struct Station {
    std::vector<float> data, time;
    float tref = 0, fac = 0;
};

Station random_station(ts::Random& rnd, int index) {
    auto next = [&rnd] { return rnd.uniform(); };
    Station st;
    const int n = 4 + static_cast<int>(next() * (index % 5 == 0 ? 3000 : 300));
    const double gap = next() * 0.3;
    const bool monthly = index % 4 == 1;
    st.tref = index % 3 == 0 ? 1900.0f : 1700.0f + index;
    st.fac = index % 2 == 0 ? 0.0f : static_cast<float>(next() * 90.0);
    for (int k = 0; k < n; ++k) {
        st.time.push_back(monthly ? static_cast<float>(1700 + index + (k + 0.5) / 12.0)
                                  : static_cast<float>(1700 + index + k));
        const double u = next();
        st.data.push_back(u < gap          ? 100099.0f
                          : u < gap + 0.01 ? XMISS
                                           : static_cast<float>(500.0 * (next() - 0.4) * (index % 7 + 1)));
    }
    return st;
}

// The correlations of band i, the same bits in both fits.
void expect_same_correlations(const BandFit& f, const BandFit& plain, int i) {
    for (int j = 0; j < 3; ++j) {
        ASSERT_EQ(bits(f.AVG[j]), bits(plain.AVG[j])) << i << " " << j;
        ASSERT_EQ(bits(f.SD[j]), bits(plain.SD[j])) << i << " " << j;
        ASSERT_EQ(bits(f.C[j]), bits(plain.C[j])) << i << " " << j;
        ASSERT_EQ(bits(f.PERR[j]), bits(plain.PERR[j])) << i << " " << j;
    }
    ASSERT_EQ(f.NPAIR, plain.NPAIR) << i;
    ASSERT_EQ(bits(f.DEN), bits(plain.DEN)) << i;
    ASSERT_EQ(f.resolved, plain.resolved) << i;
}

// Fits the frequencies of a station in blocks and band by band in turn by
// the literal sequence (the first band marking the series), and expects the
// same bits from both; counts the bands compared.
void expect_blocks_equal_literal_fit(Station st, const std::vector<float>& freq, long& bands) {
    const auto n = static_cast<std::int32_t>(st.data.size());
    const int nfreq = static_cast<int>(freq.size());
    auto mask = std::make_unique<bool[]>(n);
    std::int32_t ngood = 0;
    GETMSK(st.data.data(), n, XMISS, true, mask.get(), ngood);
    const bool whole = all_whole(st.time.data(), mask.get(), n);
    const float DF = static_cast<float>(ngood - 3);

    FitSeries series;
    prepare_series(st.data.data(), st.time.data(), n, st.tref, st.fac, series);
    int present = 0;
    for (float v : st.data) present += v < XMISS;
    ASSERT_EQ(series.usable, present >= 2);
    if (!series.usable) return;
    std::vector<BandFit> fast(nfreq);
    for (int i = 0; i < nfreq; i += BLOCK)
        fit_correlate_block(series, &freq[i], std::min(BLOCK, nfreq - i), whole, &fast[i]);

    std::vector<float> work(2 * n);
    for (int i = 0; i < nfreq; ++i) {
        ASSERT_TRUE(band_is_fast(series, freq[i]));
        BandFit plain{};
        fit_correlate_plain(st.data.data(), st.time.data(), n, mask.get(), work.data(), freq[i], st.tref, st.fac,
                            whole, plain, notes);
        BandFit& f = fast[i];
        ASSERT_NO_FATAL_FAILURE(expect_same_correlations(f, plain, i));
        fit_results(DF, freq[i], st.fac, plain, notes);
        fit_results(DF, freq[i], st.fac, f, notes);
        for (float BandFit::*v :
             {&BandFit::CAPA, &BandFit::CAPB, &BandFit::RSQ, &BandFit::AMP, &BandFit::PHA, &BandFit::PHAREF,
              &BandFit::FRATIO})
            ASSERT_EQ(bits(f.*v), bits(plain.*v)) << i;
        ++bands;
    }
    // The series the blocks were prepared from, before the marking, gives
    // the same blocks as the marked one.
    FitSeries marked;
    prepare_series(st.data.data(), st.time.data(), n, st.tref, st.fac, marked);
    EXPECT_EQ(marked.x, series.x);
    EXPECT_EQ(marked.dev, series.dev);
    EXPECT_EQ(bits(marked.vd), bits(series.vd));
}

TEST(FitBlock, EveryBandEqualsTheLiteralFitBitForBit) {
    // Random stations (lengths up to 3000, gaps, values exactly at the
    // threshold, yearly and monthly times, time origins and offsets), each
    // with a list of frequencies.
    ts::Random rnd(2718);
    auto next = [&rnd] { return rnd.uniform(); };
    long bands = 0;
    for (int index = 0; index < 40; ++index) {
        SCOPED_TRACE(index);
        Station st = random_station(rnd, index);
        const int nfreq = 1 + static_cast<int>(next() * 60);
        std::vector<float> freq(nfreq);
        for (int i = 0; i < nfreq; ++i) {
            const double u = next();
            freq[i] = static_cast<float>(u < 0.05   ? 0.5
                                         : u < 0.08 ? 0.0
                                         : u < 0.12 ? 1e-6 * next()
                                         : u < 0.2  ? 40.0 * next()
                                                    : 0.5 * next());
        }
        ASSERT_NO_FATAL_FAILURE(expect_blocks_equal_literal_fit(st, freq, bands));
    }
    EXPECT_GT(bands, 800);
}

TEST(FitBlock, ExtremeValuesAndAnglesEqualTheLiteralFit) {
    // Sums that cannot be rounded by the bits of the doubles (data so small
    // that the products fall below the normal floats, data whose sums
    // overflow, sines so small that the library's values are taken) and
    // angles beyond the reduction, beside scales where they can.
    struct Case {
        const char* what;
        float scale;    // of the data
        float freq;     // the frequencies are freq * (1 .. 20)
        bool harmonic;  // data: scale times the cosine of the first frequency
    };
    const std::vector<Case> cases = {
        {"data of the size of subnormal floats", 1e-43f, 0.013f, false},
        {"data below 2**-41", 1e-30f, 0.013f, false},
        {"data whose sums of products overflow", 3e38f, 0.013f, true},
        {"large data whose sums do not overflow", 1e25f, 0.013f, false},
        {"sines below 2**-31", 1.0f, 1e-13f, false},
        {"sines of the size of subnormal floats", 1.0f, 1e-42f, false},
        {"angles beyond the reduction", 1.0f, 1e3f, false},
    };
    ts::Random rnd(1618);
    long bands = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Station st = random_station(rnd, 3);
        for (std::size_t k = 0; k < st.data.size(); ++k) {
            if (st.data[k] >= XMISS) continue;
            const double x = (static_cast<double>(st.time[k]) - st.tref) + st.fac;
            st.data[k] = c.harmonic ? static_cast<float>(c.scale * std::cos(x * c.freq * 6.283185307179586))
                                    : st.data[k] * c.scale;
        }
        std::vector<float> freq;
        for (int i = 1; i <= 20; ++i) freq.push_back(c.freq * static_cast<float>(i));
        ASSERT_NO_FATAL_FAILURE(expect_blocks_equal_literal_fit(st, freq, bands));
    }
    EXPECT_EQ(bands, 20 * static_cast<long>(cases.size()));
}

TEST(FitBlock, WhatMustBeFittedInPlace) {
    // A series with a NaN, one with fewer than two values below the
    // threshold, and frequencies whose angles would write a diagnostic.
    struct Case {
        const char* what;
        std::vector<float> data;
        float freq;
        bool usable, fast;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"ordinary", {1, 2, 4, 3, 5}, 0.2f, true, true},
        {"a NaN among the data", {1, 2, nan, 3, 5}, 0.2f, false, false},
        {"one value below the threshold", {1, XMISS, 100099.0f, XMISS, XMISS}, 0.2f, false, false},
        {"angles beyond 2**63", {1, 2, 4, 3, 5}, 1e16f, true, false},
        {"angles below 2**63", {1, 2, 4, 3, 5}, 1e15f, true, true},
        {"frequency not finite", {1, 2, 4, 3, 5}, std::numeric_limits<float>::infinity(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> time = {1900, 1901, 1902, 1903, 1904};
        FitSeries s;
        prepare_series(c.data.data(), time.data(), 5, 1000.0f, 0.0f, s);
        EXPECT_EQ(s.usable, c.usable);
        EXPECT_EQ(band_is_fast(s, c.freq), c.fast);
    }
}

// Threads that each run one piece of work and then stay until the end, so
// that every one has an identity of its own (a thread started after another
// has ended may be given its identity, and with it its scratch).
class ParkedThreads {
public:
    ~ParkedThreads() {
        release_.count_down();
        for (std::thread& t : threads_) t.join();
    }
    void run(const std::function<void()>& work) {
        std::promise<void> finished;
        threads_.emplace_back([&] {
            work();
            finished.set_value();
            release_.wait();
        });
        finished.get_future().wait();
    }

private:
    std::latch release_{1};
    std::vector<std::thread> threads_;
};

// A thread's scratch for the blocks grows with the longest series it has
// fitted. An allocation that fails while it grows (memory short under a
// limit of address space, while stations are worked out ahead) raises
// bad_alloc, and the thread fits again later: that fit is whole, the bits of
// a thread that never failed. Each allocation of the growth is made to fail
// in turn, on a thread of its own.
TEST(FitBlock, AFailedAllocationLeavesTheThreadAbleToFitAgain) {
    if (!ZAB_REPLACED_NEW) GTEST_SKIP() << "operator new is the thread sanitizer's own";
    ts::Random rnd(99);
    Station st = random_station(rnd, 5);
    const auto n = static_cast<std::int32_t>(st.data.size());
    ASSERT_GT(n, 100);
    FitSeries series;
    prepare_series(st.data.data(), st.time.data(), n, st.tref, st.fac, series);
    ASSERT_TRUE(series.usable);
    float freq[BLOCK];
    for (int l = 0; l < BLOCK; ++l) freq[l] = 0.011f * static_cast<float>(l + 1);
    ParkedThreads threads;
    BandFit want[BLOCK];
    threads.run([&] { fit_correlate_block(series, freq, BLOCK, false, want); });

    int failures = 0;
    for (int nth = 1; nth < 100; ++nth) {
        SCOPED_TRACE(nth);
        bool failed = false;
        BandFit got[BLOCK];
        threads.run([&] {
            fail_allocation = nth;
            try {
                fit_correlate_block(series, freq, BLOCK, false, got);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            fail_allocation = 0;
            fit_correlate_block(series, freq, BLOCK, false, got);
        });
        for (int l = 0; l < BLOCK; ++l) ASSERT_NO_FATAL_FAILURE(expect_same_correlations(got[l], want[l], l));
        if (!failed) break;
        ++failures;
    }
    // Both buffers of the scratch failed once.
    EXPECT_GE(failures, 2);
}

}  // namespace
