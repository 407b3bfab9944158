// Reconstruction rows: time per (row x band) on the largest harmonic set,
// 120 grid rows x 1200 bands.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/recon.h"

namespace {

void BM_ReconRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int bands = static_cast<int>(state.range(1));
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> fq(0.0005f, 0.5f), am(0.0f, 50.0f), ph(-0.5f, 0.5f);
    std::vector<float> freq(bands), amp(bands), pha(bands);
    for (int j = 0; j < bands; ++j) {
        freq[j] = fq(gen);
        amp[j] = am(gen);
        pha[j] = ph(gen);
    }
    zab::Harmonics h;
    h.TREF = 1901.0f;
    h.NFREQ = bands;
    h.AVG = 12.5f;
    h.FREQ = freq.data();
    h.AMP = amp.data();
    h.PHA = pha.data();
    for (auto _ : state) {
        for (int k = 0; k < rows; ++k) {
            float S, P, D;
            zab::recon_row(h, static_cast<float>(1901 + k), S, P, D, false);
            benchmark::DoNotOptimize(S);
            benchmark::DoNotOptimize(P);
            benchmark::DoNotOptimize(D);
        }
    }
    const double pairs = static_cast<double>(rows) * bands;
    // Seconds per (row x band), shown with an SI prefix (n for nanoseconds).
    state.counters["per_row_band"] =
        benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReconRows)->Args({120, 1200})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
