// The companion tools' band statistics on W1 (350 stations x 1200 bands x
// 120 yearly values): the result files and the observed values behind them
// read once, then the band tables of every station made, on one thread and
// on all of them (the benchmark argument: the thread count, 0 for all that
// ZAB_THREADS or the processors allow). A second benchmark times the
// reading alone (the result files and the data files), on one thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/band_table.h"
#include "common/dft_read.h"
#include "common/observed.h"
#include "common/records/io.h"
#include "common/threads.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

constexpr int LUNTXT = 30, LUNNUM = 31;

// The W1 directory of bench_run, with zab4's results in it.
fs::path w1_results() {
    const ts::Workload w{350, 1200, 120};
    const fs::path dir = fs::temp_directory_path() / "zabbench_w1";
    if (!fs::exists(dir / "VOLP" / "ZAB4.NL")) ts::write_workload(dir, w);
    if (!fs::exists(dir / "T1000350.DFT")) {
        ts::RunOptions o;
        o.out_file = "console.out";
        o.err_file = "console.err";
        o.seconds = 0;
        ts::run(ZAB4_BIN, dir, "", o);
    }
    return dir;
}

struct Station {
    zab::Dft dft;
    zab::Observed observed;
};

// Every station's result file and observed values, in the order of the
// stations.
std::vector<std::unique_ptr<Station>> read_w1(const fs::path& dir) {
    std::vector<std::unique_ptr<Station>> out;
    for (int k = 1; k <= 350; ++k) {
        std::string name = std::to_string(1000000 + k);
        name.insert(0, 1, 'T');
        name += ".DFT";
        const std::string path = (dir / name).string();
        auto s = std::make_unique<Station>();
        rec::open_old_host(LUNTXT, path);
        rec::open_old_host(LUNNUM, path);
        zab::read_dft(LUNNUM, LUNTXT, s->dft);
        rec::close(LUNTXT);
        rec::close(LUNNUM);
        s->observed = zab::read_observed(s->dft, dir.string());
        out.push_back(std::move(s));
    }
    return out;
}

void band_tables_w1(benchmark::State& state) {
    const auto stations = read_w1(w1_results());
    std::vector<zab::StationBands> in;
    for (const auto& s : stations) in.push_back({&s->dft, &s->observed});
    if (!stations.front()->observed.shown) state.SkipWithError("the observed values were not read");
    const int wanted = state.range(0) > 0 ? static_cast<int>(state.range(0)) : zab::threads_wanted();
    zab::Threads threads(wanted);
    for (auto _ : state) {
        const std::vector<zab::BandTable> t = zab::band_tables(in, zab::fstat::kAlpha, &threads);
        benchmark::DoNotOptimize(t.data());
    }
    state.counters["threads"] = threads.count();
    state.counters["bands"] = static_cast<double>(in.size() * stations.front()->dft.bands.size());
}

void read_w1_files(benchmark::State& state) {
    const fs::path dir = w1_results();
    for (auto _ : state) {
        const auto stations = read_w1(dir);
        benchmark::DoNotOptimize(stations.data());
    }
}

}  // namespace

BENCHMARK(band_tables_w1)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(read_w1_files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
