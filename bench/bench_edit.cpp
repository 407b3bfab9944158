// Cost of editing one numeric field, for the descriptors of the large tables.
// The values are spread like the programs' data: station values, amplitudes,
// phases, R-squares and frequencies, a few missing markers and large F-ratios.
#include "common/records/edit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tests/support.h"

namespace {

// Built once from a fixed seed, on the first call, which its users make before their timed loops,
// so building is not timed and they all edit the same numbers.
const std::vector<float>& values() {
    static const std::vector<float> v = [] {
        ts::Random rnd(42);
        std::vector<float> out(4096);
        for (std::size_t i = 0; i < out.size(); ++i) {
            float x = std::pow(10.0f, rnd.uniform_float(-4.0f, 4.0f));
            if (i % 50 == 0) x = 100099.0f;
            // Comes after the line above, so index 0, the only one below 4096 divisible by both 50
            // and 97, gets this value.
            if (i % 97 == 0) x = 123456.7f;
            // The sign is drawn last, so the two fixed values also occur negated.
            out[i] = rnd.integer(0, 1) ? -x : x;
        }
        return out;
    }();
    return v;
}

void BM_put_F(benchmark::State& st) {
    const int w = static_cast<int>(st.range(0)), d = static_cast<int>(st.range(1));
    const auto& v = values();
    char buf[64];
    std::size_t i = 0;
    for (auto _ : st) {
        // The mask wraps the index because the table holds 4096 values, a power of two; another
        // table size needs another mask in every loop that reads it.
        rec::edit::put_F(v[i++ & 4095], w, d, buf);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}
// Each pair is width and decimals. At 13 and 7, 123456.7 needs at least 14 characters, so a value
// too wide for its field is timed too.
BENCHMARK(BM_put_F)->Args({13, 5})->Args({13, 7})->Args({9, 1});

void BM_put_G(benchmark::State& st) {
    const int w = static_cast<int>(st.range(0)), d = static_cast<int>(st.range(1));
    const auto& v = values();
    char buf[64];
    std::size_t i = 0;
    for (auto _ : st) {
        rec::edit::put_G(v[i++ & 4095], w, d, buf);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_put_G)->Args({14, 8})->Args({11, 4});

void BM_list_real(benchmark::State& st) {
    const auto& v = values();
    char buf[rec::edit::kListRealWidth];
    std::size_t i = 0;
    for (auto _ : st) {
        rec::edit::list_real(v[i++ & 4095], buf);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_list_real);

void BM_get_F(benchmark::State& st) {
    // Nine columns each, with a written decimal point; the last adds an exponent, 0.25E2 being 25.
    const char* fields[] = {"   1234.5", "    -12.3", "  100099.", "     -9.0", "   0.25E2"};
    float f = 0.0f;
    std::size_t i = 0;
    for (auto _ : st) {
        rec::edit::get_F(fields[i++ % 5], 1, f);
        benchmark::DoNotOptimize(f);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_get_F);

}  // namespace

BENCHMARK_MAIN();
