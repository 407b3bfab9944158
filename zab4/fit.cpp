// The harmonic fit at one frequency: a cosine and a sine of the frequency
// fitted by least squares to the present values, built from three
// correlations.
#include "zab4/fit.h"

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "common/mathfn.h"
#include "common/trig.h"
#include "zab4/lanes.h"
#include "zab4/stats.h"

namespace zab4 {

using zab::TRIG_LIMIT;
using zab::TWOPI;

bool all_whole(const float* TIME, const bool* MASK, std::int32_t NDATA) {
    for (std::int32_t I = 0; I < NDATA; ++I) {
        if (MASK[I] && std::floor(TIME[I]) != TIME[I]) return false;
    }
    return true;
}

namespace {

// Steps that both forms of fit_correlate share: DEN and the decision whether
// the band can be resolved.
void finish_correlate(float FREQ, bool all_whole_times, BandFit& out) {
    const double c3 = out.C[2];
    out.DEN = static_cast<float>(1.0 - c3 * c3);

    // At a whole or half-whole number of cycles per time unit the cosine and
    // the sine of whole times are constant or collinear whatever the phase
    // origin: what the correlations see is only the rounding of ARG.
    const double twice = 2.0 * static_cast<double>(FREQ);
    const bool aliased = all_whole_times && std::floor(twice) == twice;
    out.resolved = !aliased && out.SD[1] > SDMIN && out.SD[2] > SDMIN && out.DEN > SDMIN;
}

inline float angle(float T, double tref, double fac, double freq) {
    return static_cast<float>(((static_cast<double>(T) - tref) + fac) * freq * static_cast<double>(TWOPI));
}

inline void add(float& sum, double term) { sum = static_cast<float>(static_cast<double>(sum) + term); }

// The data's spread from its sum of squared deviations over n values. A sum
// of squares and a count are never negative, so the square roots of this
// file's sums are the library's (zsqrt would note nothing).
float spread(float v, std::int32_t n) {
    return static_cast<float>(std::sqrt(static_cast<double>(v) / static_cast<double>(n)));
}

// From the sums of one band: the spreads, correlations and probable errors
// exactly as GETCOR forms them (n present values and the square root of n,
// the means, the data's spread, the sums of the squared deviations of the
// cosine and sine and of the products). What depends on the data alone comes
// in computed once for all the bands of a series.
void store_correlations(std::int32_t n, double root, float avgd, float avgc, float avgs, float sdd, float vc, float vs,
                        float pdc, float pds, float pcs, BandFit& out) {
    const double count = n;
    const float sdc = static_cast<float>(std::sqrt(static_cast<double>(vc) / count));
    const float sds = static_cast<float>(std::sqrt(static_cast<double>(vs) / count));
    auto cor = [count](float p, float sdx, float sdy) {
        return static_cast<float>(static_cast<double>(p) / static_cast<double>(sdx) / static_cast<double>(sdy) /
                                  count);
    };
    auto perr = [root](float r) {
        const double d = r;
        return static_cast<float>(static_cast<double>(0.6745f) * (1.0 - d * d) / root);
    };
    out.NPAIR = n;
    out.AVG[0] = avgd;
    out.AVG[1] = avgc;
    out.AVG[2] = avgs;
    out.SD[0] = sdd;
    out.SD[1] = sdc;
    out.SD[2] = sds;
    out.C[0] = cor(pdc, sdd, sdc);
    out.C[1] = cor(pds, sdd, sds);
    out.C[2] = cor(pcs, sdc, sds);
    for (int j = 0; j < 3; ++j) out.PERR[j] = perr(out.C[j]);
}

// The three correlations in two passes instead of thirty. Each sum is still
// accumulated alone, in the order of the values, from the same terms, so
// every result equals that of the three GETCOR calls. Returns false, before
// anything is written on the console, when the series needs the literal
// sequence: a NaN among the data (the masks of the calls would then differ),
// an angle for which the cosine or sine writes a diagnostic, or fewer than
// two present values (the error stops).
bool correlate_fused(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ,
                     float TREF, float FAC, BandFit& out) {
    const double tref = TREF, fac = FAC, freq = FREQ;
    float* COSINE = WORK;
    float* SINE = WORK + NDATA;
    const float marker = missing_marker(XMISS);
    std::int32_t n = 0;
    float sumd = 0.0f, sumc = 0.0f, sums = 0.0f;
    for (std::int32_t I = 0; I < NDATA; ++I) {
        // Leaving early is harmless: the literal sequence marks the same
        // positions again and overwrites the regressors and the mask.
        if (std::isnan(DATA[I])) return false;
        const double ARG = angle(TIME[I], tref, fac, freq);
        if (!(std::fabs(ARG) < TRIG_LIMIT)) return false;
        // Inside the limit the checked functions are the library's cosine and
        // sine; called directly, the compiler pairs them into one call.
        const float c = static_cast<float>(std::cos(ARG));
        const float s = static_cast<float>(std::sin(ARG));
        if (DATA[I] >= XMISS) {
            DATA[I] = marker;
            COSINE[I] = marker;
            SINE[I] = marker;
            MASK[I] = false;
        } else {
            COSINE[I] = c;
            SINE[I] = s;
            MASK[I] = true;
            ++n;
            add(sumd, DATA[I]);
            add(sumc, c);
            add(sums, s);
        }
    }
    if (n < 2) return false;

    const double count = n;
    const float avgd = static_cast<float>(static_cast<double>(sumd) / count);
    const float avgc = static_cast<float>(static_cast<double>(sumc) / count);
    const float avgs = static_cast<float>(static_cast<double>(sums) / count);
    float vd = 0.0f, vc = 0.0f, vs = 0.0f, pdc = 0.0f, pds = 0.0f, pcs = 0.0f;
    for (std::int32_t I = 0; I < NDATA; ++I) {
        if (!MASK[I]) continue;
        const double dd = static_cast<double>(DATA[I]) - static_cast<double>(avgd);
        const double dc = static_cast<double>(COSINE[I]) - static_cast<double>(avgc);
        const double ds = static_cast<double>(SINE[I]) - static_cast<double>(avgs);
        add(vd, dd * dd);
        add(vc, dc * dc);
        add(vs, ds * ds);
        add(pdc, dd * dc);
        add(pds, dd * ds);
        add(pcs, dc * ds);
    }
    store_correlations(n, std::sqrt(count), avgd, avgc, avgs, spread(vd, n), vc, vs, pdc, pds, pcs, out);
    return true;
}

}  // namespace

void fit_correlate_plain(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ,
                         float TREF, float FAC, bool all_whole_times, BandFit& out, zab::MathNotes& notes) {
    float* COSINE = WORK;
    float* SINE = WORK + NDATA;
    const double tref = TREF, fac = FAC, freq = FREQ;
    for (std::int32_t I = 0; I < NDATA; ++I) {
        const float ARG = angle(TIME[I], tref, fac, freq);
        COSINE[I] = static_cast<float>(zab::zcos(ARG, notes));
        SINE[I] = static_cast<float>(zab::zsin(ARG, notes));
    }

    GETCOR(XMISS, NDATA, true, DATA, COSINE, MASK, MASK, out.NPAIR, out.AVG[0], out.AVG[1], out.SD[0], out.SD[1],
           out.C[0], out.PERR[0]);
    GETCOR(XMISS, NDATA, true, DATA, SINE, MASK, MASK, out.NPAIR, out.AVG[0], out.AVG[2], out.SD[0], out.SD[2],
           out.C[1], out.PERR[1]);
    GETCOR(XMISS, NDATA, true, COSINE, SINE, MASK, MASK, out.NPAIR, out.AVG[1], out.AVG[2], out.SD[1], out.SD[2],
           out.C[2], out.PERR[2]);
    finish_correlate(FREQ, all_whole_times, out);
}

void fit_correlate(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ,
                   float TREF, float FAC, bool all_whole_times, BandFit& out, zab::MathNotes& notes) {
    if (correlate_fused(DATA, TIME, NDATA, MASK, WORK, FREQ, TREF, FAC, out)) {
        finish_correlate(FREQ, all_whole_times, out);
    } else {
        fit_correlate_plain(DATA, TIME, NDATA, MASK, WORK, FREQ, TREF, FAC, all_whole_times, out, notes);
    }
}

float fiducial_phase(float PHA, float FREQ, float FAC) {
    if (FAC == 0.0f) return PHA;
    const double x = static_cast<double>(PHA) + static_cast<double>(FREQ) * static_cast<double>(FAC);
    const float r = static_cast<float>(x - std::floor(x + 0.5));
    // The reduction gives [-0.5, 0.5); its lower end is the upper one.
    return r == -0.5f ? 0.5f : r;
}

void fit_results(float DF, float FREQ, float FAC, BandFit& out, zab::MathNotes& notes) {
    const double c1 = out.C[0], c2 = out.C[1], c3 = out.C[2];
    const double sd1 = out.SD[0], sd2 = out.SD[1], sd3 = out.SD[2];
    const double den = out.DEN;
    out.CAPA = static_cast<float>((c1 - c2 * c3) * sd1 / (den * sd2));
    out.CAPB = static_cast<float>((c1 * c3 - c2) * sd1 / (den * sd3));
    out.RSQ = static_cast<float>((c1 * c1 + c2 * c2 - 2.0 * c1 * c2 * c3) / den);
    const double a = out.CAPA, b = out.CAPB;
    out.AMP = static_cast<float>(zab::zsqrt(a * a + b * b, notes));
    // Adding +0 turns a negative zero CAPB into +0, so that a zero CAPB with a
    // negative CAPA gives half a cycle, never minus half a cycle.
    out.PHA = static_cast<float>(zab::zatan2(b + 0.0, a, notes) / static_cast<double>(TWOPI));
    const double r = out.RSQ;
    out.FRATIO = static_cast<float>(r * static_cast<double>(DF) / ((1.0 - r) * 2.0));
    out.PHAREF = fiducial_phase(out.PHA, FREQ, FAC);
    if (!out.resolved) {
        out.RSQ = 0.0f;
        out.AMP = 0.0f;
        out.PHA = 0.0f;
        out.PHAREF = 0.0f;
        out.FRATIO = 0.0f;
    }
}

void fit_band(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ, float TREF,
              float FAC, float DF, bool all_whole_times, BandFit& out, zab::MathNotes& notes) {
    fit_correlate(DATA, TIME, NDATA, MASK, WORK, FREQ, TREF, FAC, all_whole_times, out, notes);
    fit_results(DF, FREQ, FAC, out, notes);
}

void prepare_series(const float* DATA, const float* TIME, std::int32_t NDATA, float TREF, float FAC, FitSeries& s) {
    const double tref = TREF, fac = FAC;
    s.x.clear();
    s.dev.clear();
    s.xmax = 0.0;
    s.usable = true;
    s.regular = false;
    float sumd = 0.0f;
    for (std::int32_t I = 0; I < NDATA; ++I) {
        const double x = (static_cast<double>(TIME[I]) - tref) + fac;
        if (std::isnan(DATA[I]) || std::isnan(x)) s.usable = false;
        s.xmax = std::fmax(s.xmax, std::fabs(x));
        if (DATA[I] >= XMISS) continue;
        s.x.push_back(x);
        add(sumd, DATA[I]);
    }
    s.n = static_cast<std::int32_t>(s.x.size());
    if (s.n < 2) {
        s.usable = false;
        return;
    }
    s.avgd = static_cast<float>(static_cast<double>(sumd) / static_cast<double>(s.n));
    s.vd = 0.0f;
    auto moderate = [](float v) { return v == 0.0f || (std::fabs(v) >= 0x1p-41f && std::fabs(v) <= 0x1p99f); };
    s.regular = s.n < (1 << 24) && moderate(s.avgd);
    for (std::int32_t I = 0; I < NDATA; ++I) {
        if (DATA[I] >= XMISS) continue;
        s.regular = s.regular && moderate(DATA[I]);
        const double dd = static_cast<double>(DATA[I]) - static_cast<double>(s.avgd);
        s.dev.push_back(dd);
        add(s.vd, dd * dd);
    }
}

bool band_is_fast(const FitSeries& s, float FREQ) {
    // Every |ARG| of the band is at most the angle of the largest offset, the
    // operations being monotonic; that one decides whether any is too large.
    const float top = static_cast<float>(s.xmax * static_cast<double>(FREQ) * static_cast<double>(TWOPI));
    return s.usable && std::fabs(static_cast<double>(top)) < TRIG_LIMIT;
}

namespace {

// Scratch of a thread, grown to the largest series it has seen. Both
// buffers are checked before use: an allocation that fails while they grow
// (memory short while stations are worked out ahead) may leave one grown
// and the other not, and the thread fits again later.
struct BlockScratch {
    std::vector<double> cb, sb;
};

// The scratch of the calling thread, made at its first use and given back
// when the thread ends. Not a thread_local object: the C library registers
// the destructor of one at its first use on a thread, taking memory to do
// so, and ends the program when there is none. A thread key's destructor is
// registered without taking any, so a thread short of memory here gets
// std::bad_alloc like any other allocation. (Without a key, which only a
// process out of keys lacks, the scratch lasts as long as the process.)
BlockScratch& thread_scratch() {
    static const auto key = [] {
        std::optional<pthread_key_t> k(std::in_place);
        if (pthread_key_create(&*k, [](void* p) { delete static_cast<BlockScratch*>(p); }) != 0) k.reset();
        return k;
    }();
    thread_local BlockScratch* mine = nullptr;
    if (mine == nullptr) {
        auto made = std::make_unique<BlockScratch>();
        if (key && pthread_setspecific(*key, made.get()) != 0) throw std::bad_alloc();
        mine = made.release();
    }
    return *mine;
}

}  // namespace

void fit_correlate_block(const FitSeries& s, const float* FREQ, int count, bool all_whole_times, BandFit* out) {
    BlockScratch& w = thread_scratch();
    const auto cells = static_cast<std::size_t>(lanes::cells(s.n));
    if (w.cb.size() < cells || w.sb.size() < cells) {
        // What it held is given back first, so that the two take no more
        // memory at once than the larger series needs.
        w = BlockScratch();
        w.cb.resize(cells);
        w.sb.resize(cells);
    }
    // Unused lanes repeat the first frequency. No angle is larger than the
    // one of the largest offset (see band_is_fast).
    double f[BLOCK];
    bool in_range = true;
    for (int l = 0; l < BLOCK; ++l) {
        f[l] = FREQ[l < count ? l : 0];
        const float top = static_cast<float>(s.xmax * f[l] * static_cast<double>(TWOPI));
        in_range = in_range && std::fabs(top) < zab::trig::REDUCE_LIMIT;
    }

    float sc[BLOCK], ss[BLOCK];
    const bool regular = lanes::trig_pass(s.x.data(), s.n, f, in_range, w.cb.data(), w.sb.data(), sc, ss);

    const double n = s.n;
    float ac[BLOCK], as[BLOCK];
    // Whether the product sums may be rounded by the bits (see
    // lanes::product_pass).
    bool by_bits = regular && s.regular;
    auto moderate = [](float v) { return v == 0.0f || std::fabs(v) >= 0x1p-39f; };
    for (int l = 0; l < BLOCK; ++l) {
        ac[l] = static_cast<float>(static_cast<double>(sc[l]) / n);
        as[l] = static_cast<float>(static_cast<double>(ss[l]) / n);
        by_bits = by_bits && moderate(ac[l]) && moderate(as[l]);
    }
    float vc[BLOCK], vs[BLOCK], pdc[BLOCK], pds[BLOCK], pcs[BLOCK];
    const double root = std::sqrt(n);
    const float sdd = spread(s.vd, s.n);
    lanes::product_pass(s.dev.data(), s.n, w.cb.data(), w.sb.data(), ac, as, by_bits, vc, vs, pdc, pds, pcs);
    for (int l = 0; l < count; ++l) {
        store_correlations(s.n, root, s.avgd, ac[l], as[l], sdd, vc[l], vs[l], pdc[l], pds[l], pcs[l], out[l]);
        finish_correlate(FREQ[l], all_whole_times, out[l]);
    }
}

}  // namespace zab4
