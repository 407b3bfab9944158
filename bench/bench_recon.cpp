// Reconstruction rows: time per (row x band) on the largest harmonic set,
// 120 grid rows x 1200 bands, computed alone and composed as records.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "common/pipeline.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "tests/support.h"

namespace {

// A random harmonic set of the given size, kept alive by the caller's vectors.
zab::Harmonics make_set(int bands, std::vector<float>& freq, std::vector<float>& amp, std::vector<float>& pha) {
    ts::Random rnd(7);
    freq.resize(bands);
    amp.resize(bands);
    pha.resize(bands);
    for (int j = 0; j < bands; ++j) {
        freq[j] = rnd.uniform_float(0.0005f, 0.5f);
        amp[j] = rnd.uniform_float(0.0f, 50.0f);
        pha[j] = rnd.uniform_float(-0.5f, 0.5f);
    }
    zab::Harmonics h;
    h.TREF = 1901.0f;
    h.NFREQ = bands;
    h.AVG = 12.5f;
    h.FREQ = freq.data();
    h.AMP = amp.data();
    h.PHA = pha.data();
    return h;
}

// Seconds per (row x band), shown with an SI prefix (n for nanoseconds).
void per_pair(benchmark::State& state, int rows, int bands) {
    state.counters["per_row_band"] = benchmark::Counter(static_cast<double>(rows) * bands,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One row after another, as recon_row gives them.
void BM_ReconRowByRow(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int bands = static_cast<int>(state.range(1));
    std::vector<float> freq, amp, pha;
    const zab::Harmonics h = make_set(bands, freq, amp, pha);
    zab::MathNotes notes;
    for (auto _ : state) {
        for (int k = 0; k < rows; ++k) {
            float S, P, D;
            zab::recon_row(h, static_cast<float>(1901 + k), S, P, D, false, notes);
            benchmark::DoNotOptimize(S);
            benchmark::DoNotOptimize(P);
            benchmark::DoNotOptimize(D);
        }
    }
    per_pair(state, rows, bands);
}

// The whole table at once, as the programs compute it.
void BM_ReconTable(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int bands = static_cast<int>(state.range(1));
    std::vector<float> freq, amp, pha;
    const zab::Harmonics h = make_set(bands, freq, amp, pha);
    std::vector<float> T(rows), S(rows), P(rows), D(rows);
    for (int k = 0; k < rows; ++k) T[k] = static_cast<float>(1901 + k);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zab::recon_rows(h, T.data(), rows, S.data(), P.data(), D.data(), false));
        benchmark::ClobberMemory();
    }
    per_pair(state, rows, bands);
}

// The whole table composed as records, a chunk of rows to a thread, and
// delivered in order; the console and the file are the captured console.
// Shows what the composing costs beside the computing, and how far the
// chunks share out.
void BM_ReconChunks(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int bands = static_cast<int>(state.range(1));
    zab::Threads threads(static_cast<int>(state.range(2)));
    std::vector<float> freq, amp, pha;
    const zab::Harmonics h = make_set(bands, freq, amp, pha);
    std::string console;
    rec::capture_console(&console);
    for (auto _ : state) {
        std::int32_t step = 1;
        zab::write_recon_rows(rec::units(), rec::kConsoleOut, 1901, 1900 + rows, step, 0.0f, h, false, &threads);
        console.clear();
    }
    rec::capture_console(nullptr);
    per_pair(state, rows, bands);
}

BENCHMARK(BM_ReconRowByRow)->Args({120, 1200})->Unit(benchmark::kMillisecond);
// 120 rows: the table of a station; 8 and 24: the chunks of a table shared
// out among 15 and 5 threads.
BENCHMARK(BM_ReconTable)->Args({120, 1200})->Args({24, 1200})->Args({8, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconChunks)->Args({120, 1200, 1})->Args({120, 1200, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
