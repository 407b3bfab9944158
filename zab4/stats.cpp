// Sample statistics over the present values of a series. Each sum is kept in
// a float that is rounded after every addition; each term is formed in double.
#include "zab4/stats.h"

#include <cmath>

#include "common/mathfn.h"
#include "common/records/io.h"

namespace zab4 {

void GETMSK(const float* X, std::int32_t N, float XMISS, bool INIT, bool* MASK, std::int32_t& NGOOD) {
    if (INIT) {
        for (std::int32_t I = 0; I < N; ++I) MASK[I] = true;
    }
    NGOOD = 0;
    for (std::int32_t I = 0; I < N; ++I) {
        if (MASK[I] && X[I] <= XMISS) {
            ++NGOOD;
        } else {
            MASK[I] = false;
        }
    }
}

void GETMN(const float* X, const bool* MASK, std::int32_t N, bool USEMASK, float& AVG, rec::Sink& out) {
    AVG = 0.0f;
    std::int32_t count = 0;
    if (USEMASK) {
        for (std::int32_t I = 0; I < N; ++I) {
            if (MASK[I]) {
                ++count;
                AVG = static_cast<float>(static_cast<double>(AVG) + static_cast<double>(X[I]));
            }
        }
    } else {
        for (std::int32_t I = 0; I < N; ++I) {
            AVG = static_cast<float>(static_cast<double>(AVG) + static_cast<double>(X[I]));
        }
        count = N;
    }
    if (count < 1) {
        rec::Routine routine("GETMN");
        rec::list(out, " ***** ERROR ***** (GETMN): NO DATA VALUES");
        rec::stop_code(0);
    }
    AVG = static_cast<float>(static_cast<double>(AVG) / static_cast<double>(count));
}

void GETSD(const float* X, const bool* MASK, std::int32_t N, bool USEMASK, float AVG, float& SD, rec::Sink& out) {
    SD = 0.0f;
    std::int32_t count = 0;
    const double mean = AVG;
    for (std::int32_t I = 0; I < N; ++I) {
        if (!USEMASK || MASK[I]) {
            ++count;
            const double dev = static_cast<double>(X[I]) - mean;
            SD = static_cast<float>(static_cast<double>(SD) + dev * dev);
        }
    }
    if (count < 2) {
        rec::Routine routine("GETSD");
        rec::list(out, " ***** ERROR ***** (GETSD): LESS THAN 2 VALUES");
        rec::stop_code(0);
    }
    zab::MathNotes notes;
    SD = static_cast<float>(zab::zsqrt(static_cast<double>(SD) / static_cast<double>(count), notes));
    zab::write_notes(out, notes);
}

void GETCOR(float XMISS, std::int32_t N, bool LMASK, float* X, float* Y, bool* MASKX, bool* MASKY,
            std::int32_t& NPAIR, float& AVGX, float& AVGY, float& SDX, float& SDY, float& COR, float& PERR) {
    NPAIR = 0;
    COR = 0.0f;
    const float marker = missing_marker(XMISS);
    std::int32_t count = 0;

    if (LMASK) {
        // A position missing in either series becomes missing in both, in the
        // caller's arrays, so later correlations exclude it as well.
        for (std::int32_t I = 0; I < N; ++I) {
            if (Y[I] >= XMISS || X[I] >= XMISS) {
                X[I] = marker;
                Y[I] = marker;
            }
        }
        GETMSK(X, N, XMISS, true, MASKX, count);
        GETMN(X, MASKX, N, true, AVGX);
        GETSD(X, MASKX, N, true, AVGX, SDX);
        GETMSK(Y, N, XMISS, true, MASKY, count);
        GETMN(Y, MASKY, N, true, AVGY);
        GETSD(Y, MASKY, N, true, AVGY, SDY);
        // MASKX may be MASKY: after the joint marking both masks agree.
        const double mx = AVGX, my = AVGY;
        for (std::int32_t I = 0; I < N; ++I) {
            if (MASKX[I]) {
                ++NPAIR;
                COR = static_cast<float>(static_cast<double>(COR) +
                                         (static_cast<double>(X[I]) - mx) * (static_cast<double>(Y[I]) - my));
            }
        }
    } else {
        // The caller's masks are narrowed in place; all N values enter the
        // means, the deviations and the products.
        GETMSK(X, N, XMISS, false, MASKX, NPAIR);
        GETMN(X, MASKX, N, false, AVGX);
        GETSD(X, MASKX, N, false, AVGX, SDX);
        GETMSK(Y, N, XMISS, false, MASKY, NPAIR);
        GETMN(Y, MASKY, N, false, AVGY);
        GETSD(Y, MASKY, N, false, AVGY, SDY);
        const double mx = AVGX, my = AVGY;
        for (std::int32_t I = 0; I < N; ++I) {
            COR = static_cast<float>(static_cast<double>(COR) +
                                     (static_cast<double>(X[I]) - mx) * (static_cast<double>(Y[I]) - my));
        }
        NPAIR = N;
    }

    if (NPAIR < 2) {
        rec::Routine routine("GETCOR");
        rec::list(" ***** ERROR ***** (GETCOR): LESS THAN 2 VALUES");
        rec::stop_code(0);
    }
    // Divided by SDX, then by SDY, then by NPAIR, rounded once.
    COR = static_cast<float>(static_cast<double>(COR) / static_cast<double>(SDX) / static_cast<double>(SDY) /
                             static_cast<double>(NPAIR));
    const double r = COR;
    PERR = static_cast<float>(static_cast<double>(0.6745f) * (1.0 - r * r) / std::sqrt(static_cast<double>(NPAIR)));
}

bool statistics_overflowed(float AVG, float SD) { return !std::isfinite(AVG) || !std::isfinite(SD); }

}  // namespace zab4
