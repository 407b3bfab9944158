// The harmonic fit of one station: every frequency of a full control file
// (1200) on a series of 120 yearly values and on one of 12000 (the capacity),
// about 5% of them missing. Reported per (value x frequency) pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support.h"
#include "zab4/fit.h"
#include "zab4/stats.h"

namespace {

using namespace zab4;

constexpr int kFrequencies = 1200;

struct Station {
    std::vector<float> data, time, freq, work;
    std::unique_ptr<bool[]> mask;
    std::int32_t ndata = 0, ngood = 0;
    bool whole = true;

    explicit Station(int n) : data(n), time(n), freq(kFrequencies), work(2 * n), mask(new bool[n]), ndata(n) {
        ts::Random rnd(2024);
        for (int k = 0; k < n; ++k) {
            time[k] = static_cast<float>(1800 + k);
            const bool missing = rnd.uniform() < 0.05;
            data[k] = missing ? missing_marker(XMISS) : static_cast<float>(rnd.uniform(10.0, 266.0));
        }
        // Periods from 2 years up, none of them a whole or half cycle per year.
        for (int i = 0; i < kFrequencies; ++i) freq[i] = 0.5f * static_cast<float>(i + 1) / (kFrequencies + 1);
        GETMSK(data.data(), ndata, XMISS, true, mask.get(), ngood);
        whole = all_whole(time.data(), mask.get(), ndata);
    }
};

template <auto correlate>
void station_fit(benchmark::State& state) {
    Station s(static_cast<int>(state.range(0)));
    const float DF = static_cast<float>(s.ngood - 3);
    BandFit out{};
    zab::MathNotes notes;
    for (auto _ : state) {
        for (int i = 0; i < kFrequencies; ++i) {
            correlate(s.data.data(), s.time.data(), s.ndata, s.mask.get(), s.work.data(), s.freq[i], 1800.0f, 0.0f,
                      s.whole, out, notes);
            fit_results(DF, s.freq[i], 0.0f, out, notes);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(s.ndata) * kFrequencies,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The fit band by band on the two-pass path.
void BM_StationFit(benchmark::State& state) { station_fit<fit_correlate>(state); }
// The literal sequence of three correlations, for comparison.
void BM_StationFitPlain(benchmark::State& state) { station_fit<fit_correlate_plain>(state); }

// The fit as the program runs it on one thread: BLOCK frequencies side by
// side over the series prepared once.
void BM_StationFitBlock(benchmark::State& state) {
    Station s(static_cast<int>(state.range(0)));
    const float DF = static_cast<float>(s.ngood - 3);
    FitSeries series;
    BandFit out[kFrequencies];
    zab::MathNotes notes;
    for (auto _ : state) {
        prepare_series(s.data.data(), s.time.data(), s.ndata, 1800.0f, 0.0f, series);
        for (int i = 0; i < kFrequencies; i += BLOCK) {
            fit_correlate_block(series, &s.freq[i], std::min(BLOCK, kFrequencies - i), s.whole, &out[i]);
        }
        for (int i = 0; i < kFrequencies; ++i) fit_results(DF, s.freq[i], 0.0f, out[i], notes);
        benchmark::DoNotOptimize(out);
    }
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(s.ndata) * kFrequencies,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

BENCHMARK(BM_StationFitBlock)->Arg(120)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationFit)->Arg(120)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationFitPlain)->Arg(120)->Arg(12000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
