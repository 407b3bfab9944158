// The band tables of many stations on the run's threads: the same tables, in
// the stations' order, as one station at a time on the caller, at every
// thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/band_table.h"
#include "common/pipeline.h"
#include "common/threads.h"

namespace {

// A station of `bands` bands over `years` yearly values with a few missing,
// its numbers made from `seed`.
struct Station {
    zab::Dft dft;
    zab::Observed observed;
};

Station station(int seed, int bands, int years) {
    Station s;
    s.dft.NFIRST = 1900;
    s.dft.NLAST = 1900 + years - 1;
    s.dft.TREF = 1900.0f;
    for (int y = 0; y < years; ++y)
        if ((y + seed) % 11 != 0)
            s.observed.points.push_back({1900.0 + y, 10.0 + std::sin(0.3 * y + seed) + 0.05 * ((y * seed) % 7)});
    s.observed.shown = true;
    s.dft.NGOOD.v = static_cast<float>(s.observed.points.size());
    s.dft.NFREQ = bands;
    for (int j = 1; j <= bands; ++j) {
        zab::DftBand b;
        b.J = j;
        b.FREQ.v = static_cast<float>(0.45 * j / bands);
        b.RSQ.v = static_cast<float>(0.5 * std::fabs(std::sin(j * 0.7 + seed)));
        b.AMP.v = static_cast<float>(0.2 + 0.01 * j);
        b.PHA.v = static_cast<float>(0.4 * std::sin(j + seed));
        b.FRATIO.fill = '?';
        s.dft.bands.push_back(b);
    }
    return s;
}

void expect_same(const zab::BandTable& a, const zab::BandTable& b) {
    ASSERT_EQ(a.bands.size(), b.bands.size());
    EXPECT_EQ(a.modelled, b.modelled);
    EXPECT_EQ(a.tested, b.tested);
    for (std::size_t k = 0; k < a.bands.size(); ++k) {
        const zab::BandStats &x = a.bands[k], &y = b.bands[k];
        EXPECT_EQ(x.q, y.q);
        EXPECT_EQ(x.significant, y.significant);
        ASSERT_EQ(x.fit.has_value(), y.fit.has_value()) << "band " << k + 1;
        if (!x.fit) continue;
        EXPECT_EQ(x.fit->mesor, y.fit->mesor);
        EXPECT_EQ(x.fit->amplitude_se, y.fit->amplitude_se);
        EXPECT_EQ(x.amplitude_ci->lo, y.amplitude_ci->lo);
        EXPECT_EQ(x.phase_ci->hi, y.phase_ci->hi);
        EXPECT_EQ(x.fap, y.fap);
    }
}

TEST(BandTables, SameTablesInTheStationsOrderAtEveryThreadCount) {
    std::vector<Station> stations;
    for (int k = 0; k < 12; ++k) stations.push_back(station(k + 1, 150 + 10 * k, 60 + k));
    // One station without its values: its table says so, among the others.
    stations[5].observed = zab::Observed{};
    std::vector<zab::StationBands> in;
    for (const Station& s : stations) in.push_back({&s.dft, &s.observed});
    std::vector<zab::BandTable> one;
    for (const Station& s : stations) one.push_back(zab::band_table(s.dft, s.observed, 0.1));
    ASSERT_TRUE(one[0].modelled);
    ASSERT_FALSE(one[5].modelled);

    const std::uint64_t shared = zab::pipeline_counts().shared_jobs;
    for (const int n : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << n << " threads");
        zab::Threads threads(n);
        const std::vector<zab::BandTable> many = zab::band_tables(in, 0.1, &threads);
        ASSERT_EQ(many.size(), stations.size());
        for (std::size_t k = 0; k < many.size(); ++k) expect_same(many[k], one[k]);
        EXPECT_EQ(many[5].why_not_modelled, one[5].why_not_modelled);
    }
    EXPECT_TRUE(zab::band_tables({}, 0.1, nullptr).empty());
    // The threaded path ran (when the system could start a second thread).
    if (zab::Threads(2).count() > 1) {
        EXPECT_GT(zab::pipeline_counts().shared_jobs, shared);
    }
}

}  // namespace
