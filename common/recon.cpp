// Reconstruction rows: value, integral and derivative of the harmonic model
// on an integer time grid.
#include "common/recon.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/dft_layout.h"
#include "common/mathfn.h"
#include "common/records/io.h"

namespace zab {

namespace {

// Below this magnitude cosine and sine need no diagnostic, so the hot loop
// calls the library directly; larger arguments go through the checked path.
constexpr double kTrigLimit = 0x1p63;

inline float cos_f(float A) {
    const double a = A;
    return static_cast<float>(std::fabs(a) < kTrigLimit ? std::cos(a) : zcos(a));
}

inline float sin_f(float A) {
    const double a = A;
    return static_cast<float>(std::fabs(a) < kTrigLimit ? std::sin(a) : zsin(a));
}

// ---- Cosine and sine of many rows at once ----
//
// The rows of a table are independent, so a batch of rows is summed band by
// band side by side: every sum still takes its terms in band order, and the
// loops over the rows of a batch are simple enough for the compiler to run on
// vector registers. The cosine and sine of a float argument are evaluated by
// a reduction by pi/2 and two polynomials in double, accurate to far better
// than the slack below; a result is used only when every value within the
// slack rounds to the same float, so it is the float that the library's
// cosine and sine give. Otherwise (about one argument in a million), and
// for arguments beyond the reduction's range, the library is called.

// Rows side by side: full batches of kBatch; the rest of a table in one more
// full batch when it is more than two small batches, else in batches of
// kSmallBatch (a row of a small batch costs more, but few rows are computed
// in vain, and the threads can share a short table in chunks of them).
constexpr int kBatch = 32;
constexpr int kSmallBatch = 8;

// pi/2 in three pieces: the first two of 33 bits, so that k times them is
// exact for k below 2**20, the third the rest.
constexpr double PIO2_1 = 1.57079632673412561417e+00;
constexpr double PIO2_2 = 6.07710050630396597660e-11;
constexpr double PIO2_3 = 2.02226624879595063154e-21;
constexpr double INV_PIO2 = 6.36619772367581382433e-01;
constexpr double ROUND_MAGIC = 0x1.8p52;  // adding it rounds to an integer
constexpr double kReduceLimit = 0x1p19;    // |A| up to here keeps k below 2**19
constexpr std::uint64_t kSlackUlps = 128;  // bound on the polynomial result's error, in units of its last place

// sin(x)/x - 1 and cos(x) on [-pi/4, pi/4]: minimax polynomials in x*x,
// with errors below 2**-58.
constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                 S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                 S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                 C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                 C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;

// The float nearest v, and in ok a 1 when every value within the slack of v
// rounds to that float too: v is not within kSlackUlps units of its last
// place (of double) from a point halfway between two floats, where the 29
// bits that float rounding drops are 1 followed by 28 zeros.
inline float settle(double v, std::int64_t& ok) {
    const std::uint64_t low = std::bit_cast<std::uint64_t>(v) & ((1u << 29) - 1u);
    ok &= static_cast<std::int64_t>(low - ((1u << 28) - kSlackUlps) > 2 * kSlackUlps);
    return static_cast<float>(v);
}

// Cosines and sines (rounded to float) of the float arguments A[0..NB-1];
// ok[r] is 0 where the library must decide. Written without branches, with
// the quadrant's swap and signs as bit operations, so that it runs on vector
// registers.
template <int NB>
inline void sincos_batch(const float* A, float* C, float* SN, std::int64_t* ok) {
    for (int r = 0; r < NB; ++r) {
        const double a = A[r];
        const double big = a * INV_PIO2 + ROUND_MAGIC;
        const double kd = big - ROUND_MAGIC;
        const std::uint64_t q = std::bit_cast<std::uint64_t>(big);  // k modulo 4 in its two lowest bits
        const double x = ((a - kd * PIO2_1) - kd * PIO2_2) - kd * PIO2_3;
        const double z = x * x;
        const double sx = x + x * z * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));
        const double cx = 1.0 - 0.5 * z + z * z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
        // Quadrant k mod 4: (cos, sin) = (c, s), (-s, c), (-c, -s), (s, -c).
        const std::uint64_t sb = std::bit_cast<std::uint64_t>(sx), cb = std::bit_cast<std::uint64_t>(cx);
        const std::uint64_t swap = 0 - (q & 1u);
        const std::uint64_t cos_bits = ((sb & swap) | (cb & ~swap)) ^ ((((q + 1u) >> 1) & 1u) << 63);
        const std::uint64_t sin_bits = ((cb & swap) | (sb & ~swap)) ^ (((q >> 1) & 1u) << 63);
        std::int64_t good = static_cast<std::int64_t>(std::fabs(a) <= kReduceLimit);
        C[r] = settle(std::bit_cast<double>(cos_bits), good);
        SN[r] = settle(std::bit_cast<double>(sin_bits), good);
        ok[r] = good;
    }
}

// Built twice on x86-64, for the baseline and for AVX2 (four doubles to a
// register), the machine choosing at run time; the arithmetic is the same
// IEEE arithmetic in both (no fused multiply-add), so are the results.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define ZAB_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZAB_VECTOR_CLONES
#endif

// The rows of NB times at once; false when an argument reaches the
// diagnostic range of the cosine or sine.
template <int NB>
[[gnu::always_inline]] inline bool recon_batch(const Harmonics& h, const float* T, float* S, float* P, float* D,
                                               bool skip_zero_integral) {
    double dt[NB];
    float s[NB], p[NB], d[NB], A[NB], C[NB], SN[NB];
    std::int64_t ok[NB];
    for (int r = 0; r < NB; ++r) {
        dt[r] = static_cast<double>(h.TREF) - static_cast<double>(T[r]);
        s[r] = p[r] = d[r] = 0.0f;
    }
    for (std::int32_t J = 0; J < h.NFREQ; ++J) {
        const double f = h.FREQ[J];
        const double amp = h.AMP[J];
        const double pha = h.PHA[J];
        for (int r = 0; r < NB; ++r)
            A[r] = static_cast<float>(-(dt[r] * f - pha) * static_cast<double>(TWOPI));
        sincos_batch<NB>(A, C, SN, ok);
        std::int64_t all = 1;
        for (int r = 0; r < NB; ++r) all &= ok[r];
        if (!all) {
            for (int r = 0; r < NB; ++r) {
                if (ok[r]) continue;
                const double a = A[r];
                if (!(std::fabs(a) < kTrigLimit) && !std::isnan(a)) return false;
                C[r] = static_cast<float>(std::cos(a));
                SN[r] = static_cast<float>(std::sin(a));
            }
        }
        const float W = static_cast<float>(static_cast<double>(TWOPI) * f);
        const bool integral = !(skip_zero_integral && h.FREQ[J] == 0.0f);
        const double w = W;
        float G[NB];
        for (int r = 0; r < NB; ++r) {
            s[r] = static_cast<float>(static_cast<double>(s[r]) + amp * static_cast<double>(C[r]));
            G[r] = static_cast<float>(amp * static_cast<double>(SN[r]));
            d[r] = static_cast<float>(static_cast<double>(d[r]) - w * static_cast<double>(G[r]));
        }
        if (integral)
            for (int r = 0; r < NB; ++r)
                p[r] = static_cast<float>(static_cast<double>(p[r]) + static_cast<double>(G[r]) / w);
    }
    for (int r = 0; r < NB; ++r) {
        S[r] = static_cast<float>(static_cast<double>(h.AVG) + static_cast<double>(s[r]));
        P[r] = p[r];
        D[r] = d[r];
    }
    return true;
}

ZAB_VECTOR_CLONES bool recon_batch_full(const Harmonics& h, const float* T, float* S, float* P, float* D,
                                         bool skip_zero_integral) {
    return recon_batch<kBatch>(h, T, S, P, D, skip_zero_integral);
}

ZAB_VECTOR_CLONES bool recon_batch_small(const Harmonics& h, const float* T, float* S, float* P, float* D,
                                          bool skip_zero_integral) {
    return recon_batch<kSmallBatch>(h, T, S, P, D, skip_zero_integral);
}

}  // namespace

void set_grid_step(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP) {
    if (ILAST < IFIRST) {
        const std::int64_t mag = ISTEP < 0 ? -static_cast<std::int64_t>(ISTEP) : ISTEP;
        ISTEP = static_cast<std::int32_t>(-mag);  // -2**31 stays as it is
    }
}

std::int64_t grid_rows(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t ISTEP) {
    if (ISTEP == 0) return 0;
    const std::int64_t n = (static_cast<std::int64_t>(ILAST) - IFIRST + ISTEP) / ISTEP;
    return n > 0 ? n : 0;
}

void recon_row(const Harmonics& h, float T, float& S, float& P, float& D, bool skip_zero_integral) {
    const double dt = static_cast<double>(h.TREF) - static_cast<double>(T);
    float s = 0.0f, p = 0.0f, d = 0.0f;
    for (std::int32_t J = 0; J < h.NFREQ; ++J) {
        const double f = h.FREQ[J];
        const double amp = h.AMP[J];
        const float A = static_cast<float>(-(dt * f - static_cast<double>(h.PHA[J])) * static_cast<double>(TWOPI));
        const float C = cos_f(A);
        const float SN = sin_f(A);
        s = static_cast<float>(static_cast<double>(s) + amp * static_cast<double>(C));
        const float G = static_cast<float>(amp * static_cast<double>(SN));
        const float W = static_cast<float>(static_cast<double>(TWOPI) * f);
        if (!(skip_zero_integral && h.FREQ[J] == 0.0f))
            p = static_cast<float>(static_cast<double>(p) + static_cast<double>(G) / static_cast<double>(W));
        d = static_cast<float>(static_cast<double>(d) - static_cast<double>(W) * static_cast<double>(G));
    }
    S = static_cast<float>(static_cast<double>(h.AVG) + static_cast<double>(s));
    P = p;
    D = d;
}

namespace {

// A batch of n <= NB rows from T[0..n-1], the unused places repeating the
// last time.
template <int NB>
bool part_batch(bool (*batch)(const Harmonics&, const float*, float*, float*, float*, bool), const Harmonics& h,
                const float* T, int n, float* S, float* P, float* D, bool skip_zero_integral) {
    float t[NB], s[NB], p[NB], d[NB];
    for (int r = 0; r < NB; ++r) t[r] = T[r < n ? r : n - 1];
    if (!batch(h, t, s, p, d, skip_zero_integral)) return false;
    for (int r = 0; r < n; ++r) {
        S[r] = s[r];
        P[r] = p[r];
        D[r] = d[r];
    }
    return true;
}

}  // namespace

bool recon_rows(const Harmonics& h, const float* T, std::int32_t NT, float* S, float* P, float* D,
                bool skip_zero_integral) {
    for (std::int32_t k0 = 0; k0 < NT;) {
        const std::int32_t left = NT - k0;
        bool done;
        int n;
        if (left >= kBatch) {
            n = kBatch;
            done = recon_batch_full(h, T + k0, S + k0, P + k0, D + k0, skip_zero_integral);
        } else if (left > 2 * kSmallBatch) {
            // Fewer rows than a full batch but more than two small ones: the
            // full batch costs less.
            n = left;
            done = part_batch<kBatch>(recon_batch_full, h, T + k0, n, S + k0, P + k0, D + k0, skip_zero_integral);
        } else {
            n = left < kSmallBatch ? left : kSmallBatch;
            done = part_batch<kSmallBatch>(recon_batch_small, h, T + k0, n, S + k0, P + k0, D + k0,
                                           skip_zero_integral);
        }
        if (!done) return false;
        k0 += n;
    }
    return true;
}

namespace {

// Rows a chunk at a time: at most this many are computed, then written.
constexpr int kChunk = 8 * kBatch;

// Computes and writes the rows first .. first+n-1 (n <= kChunk) of the table:
// the console row, then (back-transformed) the file row.
void write_chunk(const RowChunks::Table& t, std::int64_t first, int n) {
    float T[kChunk] = {}, S[kChunk], P[kChunk], D[kChunk];
    for (int r = 0; r < n; ++r) T[r] = static_cast<float>(t.IFIRST + (first + r) * t.ISTEP);
    // An argument in the diagnostic range: row by row, so that each
    // diagnostic comes just before the row it belongs to.
    const bool batched = recon_rows(*t.h, T, n, S, P, D, t.skip_zero_integral);
    for (int r = 0; r < n; ++r) {
        if (!batched) recon_row(*t.h, T[r], S[r], P[r], D[r], t.skip_zero_integral);
        rec::write(rec::kConsoleOut, layout::TABLE_ROW, T[r], S[r], P[r], D[r]);
        if (t.BACK) S[r] = static_cast<float>(zpow(S[r], t.RECIP));
        rec::write(t.LUNOUT, layout::TABLE_ROW, T[r], S[r], P[r], D[r]);
    }
}

// Below this many (row x band) pairs a table is not worth the other threads.
constexpr double kThreadedPairs = 20000.0;

// Rows to a chunk when `left` rows go into `parts` chunks: a whole number of
// small batches, at most kChunk.
int chunk_rows(std::int64_t left, int parts) {
    const std::int64_t per = (left + parts - 1) / parts;
    return static_cast<int>(std::min<std::int64_t>(kChunk, (per + kSmallBatch - 1) / kSmallBatch * kSmallBatch));
}

}  // namespace

RowChunks::Table RowChunks::table(int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t ISTEP,
                                  float EXPON, const Harmonics& h, bool skip_zero_integral) {
    set_grid_step(IFIRST, ILAST, ISTEP);
    Table t;
    t.LUNOUT = LUNOUT;
    t.IFIRST = IFIRST;
    t.ISTEP = ISTEP;
    // Undone exactly when the data reader applied it.
    t.BACK = EXPON > 0.001f;
    t.RECIP = t.BACK ? static_cast<float>(1.0 / static_cast<double>(EXPON)) : 1.0f;
    t.h = &h;
    t.skip_zero_integral = skip_zero_integral;
    t.N = grid_rows(IFIRST, ILAST, ISTEP);
    return t;
}

int RowChunks::lay_out(const Table& t, std::int64_t first, int rows) {
    t_ = t;
    first_ = first;
    rows_ = rows;
    count_ = static_cast<int>(std::min<std::int64_t>(kMaxChunks, (t.N - first + rows - 1) / rows));
    if (out_.size() < static_cast<std::size_t>(count_)) out_.resize(count_);
    for (int k = 0; k < count_; ++k) out_[k].clear();
    return count_;
}

int RowChunks::plan(int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t ISTEP, float EXPON,
                    const Harmonics& h, bool skip_zero_integral, int parts) {
    const Table t = table(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, skip_zero_integral);
    count_ = 0;
    if (t.N <= 0 || t.N > static_cast<std::int64_t>(kMaxChunks) * kChunk) return 0;
    return lay_out(t, 0, chunk_rows(t.N, std::max(parts, 1)));
}

void RowChunks::compose(int k) {
    const std::int64_t first = first_ + static_cast<std::int64_t>(k) * rows_;
    const rec::Deferral into(out_[k]);
    write_chunk(t_, first, static_cast<int>(std::min<std::int64_t>(rows_, t_.N - first)));
}

void RowChunks::deliver(int k) const { rec::deliver(out_[k]); }

namespace {

// The rows on several threads: chunks of rows are computed and their records
// composed (diagnostics included, each in its place) ahead on the other
// threads, and delivered here in order. Their records wait in memory until
// they are delivered, so a long table goes round by round.
void write_chunks_threaded(const RowChunks::Table& t, RowThreads& threads) {
    static RowChunks chunks;
    const int rows = chunk_rows(t.N, threads.count());
    struct Finish {
        RowThreads& threads;
        ~Finish() { threads.finish(); }
    };
    for (std::int64_t first = 0; first < t.N; first += static_cast<std::int64_t>(RowChunks::kMaxChunks) * rows) {
        const int count = chunks.lay_out(t, first, rows);
        const Finish finish{threads};
        threads.start(count, [](int k) { chunks.compose(k); });
        for (int k = 0; k < count; ++k) {
            threads.wait(k);
            chunks.deliver(k);
        }
    }
}

}  // namespace

void warn_negative_expon(float EXPON, std::string_view program) {
    if (!(EXPON < -0.001f)) return;
    std::string line = " ***** WARNING ***** (";
    line.append(program);
    line += "): NEGATIVE EXPON, NO POWER TRANSFORM";
    rec::list(line);
}

void write_recon_rows(int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP, float EXPON,
                      const Harmonics& h, bool skip_zero_integral, RowThreads* threads) {
    const RowChunks::Table t = RowChunks::table(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, skip_zero_integral);
    set_grid_step(IFIRST, ILAST, ISTEP);
    if (threads != nullptr && threads->count() > 1 && t.N > kSmallBatch &&
        static_cast<double>(t.N) * h.NFREQ >= kThreadedPairs) {
        write_chunks_threaded(t, *threads);
        return;
    }
    for (std::int64_t k0 = 0; k0 < t.N; k0 += kChunk)
        write_chunk(t, k0, t.N - k0 < kChunk ? static_cast<int>(t.N - k0) : kChunk);
}

}  // namespace zab
