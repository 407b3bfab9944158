// Reconstruction rows: value, integral and derivative of the harmonic model
// on an integer time grid.
#include "common/recon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/dft_layout.h"
#include "common/isa.h"
#include "common/input_layout.h"
#include "common/mathfn.h"
#include "common/pipeline.h"
#include "common/records/io.h"
#include "common/simd.h"
#include "common/trig.h"

namespace zab {

namespace {

inline float cos_f(float A, MathNotes& notes) {
    const double a = A;
    return static_cast<float>(std::fabs(a) < TRIG_LIMIT ? std::cos(a) : zcos(a, notes));
}

inline float sin_f(float A, MathNotes& notes) {
    const double a = A;
    return static_cast<float>(std::fabs(a) < TRIG_LIMIT ? std::sin(a) : zsin(a, notes));
}

// Rows side by side: full batches of kBatch; the rest of a table in one more
// full batch when it is more than two small batches, else in batches of
// kSmallBatch (a row of a small batch costs more, but few rows are computed
// in vain, and the threads can share a short table in chunks of them).
constexpr int kBatch = 32;
constexpr int kSmallBatch = 8;

// The batches in the forms of common/isa.h.
#define ZAB_VARIANT_FILE "common/recon_batch.inc"
#include "common/variants.inc"

bool recon_batch_full(const Harmonics& h, const float* T, float* S, float* P, float* D, bool skip_zero_integral) {
    return ZAB_VARIANT(isa::best(), recon_batch_full)(h, T, S, P, D, skip_zero_integral);
}

bool recon_batch_small(const Harmonics& h, const float* T, float* S, float* P, float* D, bool skip_zero_integral) {
    return ZAB_VARIANT(isa::best(), recon_batch_small)(h, T, S, P, D, skip_zero_integral);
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

void recon_row(const Harmonics& h, float T, float& S, float& P, float& D, bool skip_zero_integral,
               MathNotes& notes) {
    const double dt = static_cast<double>(h.TREF) - static_cast<double>(T);
    float s = 0.0f, p = 0.0f, d = 0.0f;
    for (std::int32_t J = 0; J < h.NFREQ; ++J) {
        const double f = h.FREQ[J];
        const double amp = h.AMP[J];
        const float A = static_cast<float>(-(dt * f - static_cast<double>(h.PHA[J])) * static_cast<double>(TWOPI));
        const float C = cos_f(A, notes);
        const float SN = sin_f(A, notes);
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

// What every chunk of a table shares (the step's sign set as
// write_recon_rows sets it); N rows.
struct Table {
    int LUNOUT = 0;
    std::int32_t IFIRST = 0, ISTEP = 0;
    bool BACK = false;
    float RECIP = 1.0f;
    const Harmonics* h = nullptr;
    bool skip_zero_integral = false;
    std::int64_t N = 0;
};

Table table_of(int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t ISTEP, float EXPON,
               const Harmonics& h, bool skip_zero_integral) {
    set_grid_step(IFIRST, ILAST, ISTEP);
    Table t;
    t.LUNOUT = LUNOUT;
    t.IFIRST = IFIRST;
    t.ISTEP = ISTEP;
    // Undone exactly when the data reader applied it.
    t.BACK = power_transform_on(EXPON);
    t.RECIP = inverse_exponent(EXPON);
    t.h = &h;
    t.skip_zero_integral = skip_zero_integral;
    t.N = grid_rows(IFIRST, ILAST, ISTEP);
    return t;
}

// Computes and writes into `out` the rows first .. first+n-1 (n <= kChunk) of
// the table: the console row, then (back-transformed) the file row.
void write_chunk(rec::Sink& out, const Table& t, std::int64_t first, int n) {
    float T[kChunk] = {}, S[kChunk], P[kChunk], D[kChunk];
    for (int r = 0; r < n; ++r) T[r] = static_cast<float>(t.IFIRST + (first + r) * t.ISTEP);
    // An argument in the diagnostic range: row by row, so that each
    // diagnostic comes just before the row it belongs to.
    const bool batched = recon_rows(*t.h, T, n, S, P, D, t.skip_zero_integral);
    MathNotes notes;
    for (int r = 0; r < n; ++r) {
        if (!batched) recon_row(*t.h, T[r], S[r], P[r], D[r], t.skip_zero_integral, notes);
        write_notes(out, notes);
        rec::write(out, rec::kConsoleOut, layout::TABLE_ROW, T[r], S[r], P[r], D[r]);
        if (t.BACK) S[r] = static_cast<float>(zpow(S[r], t.RECIP, notes));
        write_notes(out, notes);
        rec::write(out, t.LUNOUT, layout::TABLE_ROW, T[r], S[r], P[r], D[r]);
    }
}

// Rows to a chunk when the table's N rows go into `parts` chunks: a whole
// number of full batches, at most kChunk. A row of a small batch costs more
// than one of a full batch, so a short table goes to fewer threads rather
// than in small batches to all of them.
int chunk_rows(std::int64_t N, int parts) {
    const std::int64_t per = (N + parts - 1) / parts;
    return static_cast<int>(std::min<std::int64_t>(kChunk, (per + kBatch - 1) / kBatch * kBatch));
}

}  // namespace

void warn_negative_expon(float EXPON, std::string_view program) {
    if (!(EXPON < -0.001f)) return;
    std::string line = " ***** WARNING ***** (";
    line.append(program);
    line += "): NEGATIVE EXPON, NO POWER TRANSFORM";
    rec::list(line);
}

void write_recon_rows(rec::Sink& out, int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP,
                      float EXPON, const Harmonics& h, bool skip_zero_integral, Threads* threads) {
    const Table t = table_of(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, skip_zero_integral);
    set_grid_step(IFIRST, ILAST, ISTEP);
    if (t.N <= 0) return;
    // A chunk to every thread (a table shorter than a full batch per thread
    // in fewer); the rows of a chunk are composed on any thread and written
    // here in order, diagnostics included.
    const int rows = chunk_rows(t.N, threads != nullptr ? threads->count() : 1);
    const auto chunks = static_cast<int>((t.N + rows - 1) / rows);
    ordered<Composed>(
        threads, chunks, static_cast<double>(t.N) * h.NFREQ,
        [&](int k, Composed& part) {
            part.clear();
            const std::int64_t first = static_cast<std::int64_t>(k) * rows;
            const int n = static_cast<int>(std::min<std::int64_t>(rows, t.N - first));
            part.into(0, [&t, first, n](rec::Sink& sink) { write_chunk(sink, t, first, n); });
        },
        [&out](int, Composed& part) { part.deliver(0, out); });
}

}  // namespace zab
