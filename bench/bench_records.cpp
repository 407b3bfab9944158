// The facility's hot statements: a band row of a spectral result file and a
// list-output record of three reals, composed and written to a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/records/io.h"

namespace {

// Runs in a scratch directory so that the written file does not stay.
struct Scratch {
    std::filesystem::path old, dir;
    Scratch() {
        old = std::filesystem::current_path();
        std::string t = (std::filesystem::temp_directory_path() / "zabbench.XXXXXX").string();
        dir = mkdtemp(t.data());
        std::filesystem::current_path(dir);
    }
    ~Scratch() {
        rec::reset();
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

void BM_BandRow(benchmark::State& state) {
    Scratch s;
    static const rec::Format row("(I8,6X,2F13.7,4(F13.5))");
    rec::open_new(20, "ROWS.DFT");
    std::int32_t band = 1;
    float freq = 0.0500000007f, per = 20.0f, rsq = 0.0214312f, amp = 0.223241f, pha = 0.368271f, fr = 0.634951f;
    for (auto _ : state) {
        rec::write(20, row, band, freq, per, rsq, amp, pha, fr);
        band = band % 1200 + 1;
        amp += 1.0e-3f;
    }
    rec::close(20);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BandRow);

void BM_ListThreeReals(benchmark::State& state) {
    Scratch s;
    std::string sink;
    rec::capture_console(&sink);
    float a = 22.701632f, b = -0.3695f, c = 1.0e-7f;
    for (auto _ : state) {
        rec::list(a, b, c);
        if (sink.size() > (1 << 20)) sink.clear();
        a += 0.25f;
    }
    rec::capture_console(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListThreeReals);

// Delivering composed records: a thousand band rows with a console line
// before each, composed into memory once, then sent to a file and to the
// console (standard output, which `make bench` sends where it likes).
void BM_DeliverComposed(benchmark::State& state) {
    Scratch s;
    static const rec::Format row("(I8,6X,2F13.7,4(F13.5))");
    rec::MemorySink m;
    float amp = 0.223241f;
    rec::open_new(20, "ROWS.DFT");
    for (std::int32_t band = 1; band <= 1000; ++band) {
        rec::list(m, "  BAND", band, amp, 0.368271f, 0.634951f);
        rec::write(m, 20, row, band, 0.05f, 20.0f, 0.0214312f, amp, 0.368271f, 0.634951f);
        amp += 1.0e-3f;
    }
    for (auto _ : state) rec::deliver(m);
    rec::close(20);
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_DeliverComposed);

}  // namespace

BENCHMARK_MAIN();
