#include "zab4/analysis.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "common/recon.h"
#include "common/records/io.h"
#include "zab4/control.h"
#include "zab4/fit.h"
#include "zab4/report.h"
#include "zab4/setnam.h"
#include "zab4/state.h"
#include "zab4/stats.h"
#include "zab4/timeaxis.h"

namespace zab4 {

namespace {

// A series whose standard deviation is not above this is not analysed.
constexpr float VARMIN = 1.0e-5f;
// The fit needs one more present value than its three parameters.
constexpr std::int32_t NGOOD_MIN = 4;

// The reference year of the report: the integer part of TREF, truncated
// toward zero. A TREF beyond the integer range (only a control-file value
// can be) gives the processor's integer-indefinite value, which the report's
// I4 field shows as asterisks like any other out-of-range year.
std::int32_t truncated_year(float t) {
    if (!(t > -2147483648.0f && t < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

// The results of one band into the program-wide values and arrays.
void store_band(int i, const BandFit& b) {
    for (int j = 0; j < 3; ++j) {
        AVG[j] = b.AVG[j];
        SD[j] = b.SD[j];
        C[j] = b.C[j];
        PERR[j] = b.PERR[j];
    }
    NPAIR = b.NPAIR;
    DEN = b.DEN;
    CAPA = b.CAPA;
    CAPB = b.CAPB;
    RSQ[i] = b.RSQ;
    AMP[i] = b.AMP;
    PHA[i] = b.PHA;
    FRATIO[i] = b.FRATIO;
}

// ---- The fit of the frequencies on several threads ----
// Once the series is prepared, the bands are independent of one another: the
// other threads fit blocks of BLOCK bands ahead and compose each band's
// records (its console lines, any warning or diagnostic in its place, its
// table row) while this one writes them, band by band, in order. A band whose
// fit could write a diagnostic, the first band (which marks DATA) and the
// last (whose regressors and mask stay behind in WORK and MASK) are fitted
// here in place, in their turn, as before. The rows of the reconstruction
// table are shared out in the same way.

// Below this many (value x frequency) pairs a station is fitted on this
// thread alone: waking the others would cost more than it saves.
constexpr double THREADED_PAIRS = 20000.0;

// The thread count: ZAB_THREADS when it is a whole number from 1 up, else
// the processor count. ZAB_FAST=0 fits every band by the literal sequence of
// the three correlations (to compare the outputs of both).
int thread_count() {
    static const int count = [] {
        if (const char* s = std::getenv("ZAB_THREADS"); s != nullptr && *s != '\0') {
            char* end = nullptr;
            const long v = std::strtol(s, &end, 10);
            if (*end == '\0' && v >= 1) return static_cast<int>(std::min(v, 256L));
        }
        const unsigned h = std::thread::hardware_concurrency();
        return h > 0 ? static_cast<int>(h) : 1;
    }();
    return count;
}

bool literal_fit() {
    static const bool literal = [] {
        const char* s = std::getenv("ZAB_FAST");
        return s != nullptr && std::string_view(s) == "0";
    }();
    return literal;
}

// Waiting in a loop for another thread: a short while on the processor,
// then giving it up between looks.
class Backoff {
public:
    void pause() {
        if (spins_ < 2000) {
            ++spins_;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }

private:
    int spins_ = 0;
};

// Tasks 0..count-1 taken in order by the worker threads and by this one,
// which waits for them in order. A task is free (0), taken (1) or done (2).
class Tasks {
public:
    virtual ~Tasks() = default;
    virtual void run(int k) = 0;

    // Whether a thread that waits for another task may run task k meanwhile
    // (k would not have to wait for others in its turn).
    virtual bool ready(int) const { return true; }

    int tasks() const { return count_; }
    // Before the tasks are handed out: n tasks, all free.
    void reset(int n) {
        if (n > capacity_) {
            state_ = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(n));
            capacity_ = n;
        }
        for (int k = 0; k < n; ++k) state_[k].store(0, std::memory_order_relaxed);
        count_ = n;
        next_.store(0);
    }
    // Takes the tasks in order until none is left.
    void work() {
        for (int k = next_.fetch_add(1); k < count_; k = next_.fetch_add(1)) {
            if (claim(k)) finish(k);
        }
    }
    // Task k done, by this thread if no other has taken it. While another
    // thread runs it, this one runs a later task that is still free.
    void await(int k) {
        Backoff backoff;
        while (state_[k].load(std::memory_order_acquire) != 2) {
            if (claim(k)) {
                finish(k);
                return;
            }
            const int later = next_.load(std::memory_order_relaxed);
            if (later < count_ && ready(later)) {
                const int j = next_.fetch_add(1);
                if (j < count_ && claim(j)) finish(j);
            } else {
                backoff.pause();
            }
        }
    }
    // No task is taken any more.
    void halt() { next_.store(count_); }

private:
    bool claim(int k) {
        int expected = 0;
        return state_[k].compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
    }
    void finish(int k) {
        run(k);
        state_[k].store(2, std::memory_order_release);
    }

    int count_ = 0;
    int capacity_ = 0;
    std::atomic<int> next_{0};
    std::unique_ptr<std::atomic<int>[]> state_;
};

// Worker threads that run the current tasks. They live as long as the
// process (detached, never destroyed): a stop of the run may end it while
// they wait for the next tasks. Between two jobs a worker watches for the
// next one for a while before it sleeps: a station's jobs follow one another
// closely, and waking a sleeping thread costs more than a job's share.
class Workers {
public:
    explicit Workers(int count) {
        for (int k = 0; k < count; ++k) std::thread([this] { loop(); }).detach();
    }
    void start(Tasks* job) {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
        generation_.fetch_add(1, std::memory_order_release);
        if (sleeping_ > 0) wake_.notify_all();
    }
    // After the last task, or when leaving early: no task is taken any more
    // and none is being run when this returns.
    void stop() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (job_ != nullptr) job_->halt();
        job_ = nullptr;
        idle_.wait(lock, [this] { return active_ == 0; });
    }

private:
    static constexpr auto WATCH = std::chrono::milliseconds(2);

    void loop() {
        std::uint64_t seen = 0;
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + WATCH;
            Backoff backoff;
            while (generation_.load(std::memory_order_acquire) == seen &&
                   std::chrono::steady_clock::now() < until)
                backoff.pause();
            Tasks* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (generation_.load(std::memory_order_relaxed) == seen) {
                    ++sleeping_;
                    wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
                    --sleeping_;
                }
                seen = generation_.load(std::memory_order_relaxed);
                if (job_ == nullptr) continue;
                job = job_;
                ++active_;
            }
            job->work();
            std::lock_guard<std::mutex> lock(mutex_);
            if (--active_ == 0) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    Tasks* job_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    int active_ = 0;
    int sleeping_ = 0;
};

Workers* workers() {
    static Workers* const pool = new Workers(thread_count() - 1);
    return pool;
}

// The bands of one station, a task to a block of BLOCK bands. When every
// band can be fitted in blocks, the reconstruction table follows as further
// tasks, a chunk of rows each, from the blocks' amplitudes and phases: the
// workers compose it while this thread still writes the bands. Its values
// are used only if they are the very ones the band loop stored.
struct BandJob : Tasks {
    FitSeries series;
    float F[MAXFRQ];  // the frequencies; 0 for a band not fitted in a block
    bool fast[MAXFRQ];  // fitted in a block and reported from it (else in place)
    BandFit results[MAXFRQ];
    // With `compose`, the records of the bands reported from a block, a run
    // of consecutive ones together: records[i] holds those of the run that
    // starts at band i and ends before band run_end[i].
    rec::Deferred records[MAXFRQ];
    std::int32_t run_end[MAXFRQ];
    std::int32_t NFREQ = 0;
    int nblocks = 0;
    float DF = 0.0f;
    float fac = 0.0f;  // FAC and LUNOUT of the station
    int unit = 0;
    bool whole = false;
    bool compose = false;
    // The table ahead: its harmonics from the blocks.
    zab::RowChunks table;
    zab::Harmonics harmonics;
    float amp[MAXFRQ], pha[MAXFRQ];
    std::atomic<int> blocks_done{0};

    int table_chunks() const { return tasks() - nblocks; }
    bool ready(int k) const override { return k < nblocks || blocks_done.load(std::memory_order_acquire) >= nblocks; }

    void run(int k) override {
        if (k >= nblocks) {
            // A chunk of the table needs every block's results.
            Backoff backoff;
            while (blocks_done.load(std::memory_order_acquire) < nblocks) backoff.pause();
            table.compose(k - nblocks);
            return;
        }
        const int first = k * BLOCK;
        const int n = std::min(BLOCK, NFREQ - first);
        fit_correlate_block(series, F + first, n, whole, results + first);
        if (!compose) return;
        for (int i = first; i < first + n; ++i) {
            if (fast[i]) {
                int end = i + 1;
                while (end < first + n && fast[end]) ++end;
                compose_run(i, end);
                i = end - 1;
            } else if (table_chunks() > 0) {
                // Fitted in place in its turn; here only for the table, and
                // whatever its results would write goes nowhere.
                BandFit band = results[i];
                rec::Deferred unused;
                const rec::Deferral into(unused);
                fit_results(DF, band);
                amp[i] = band.AMP;
                pha[i] = band.PHA;
            }
        }
        if (first + n == NFREQ) harmonics.AVG = results[NFREQ - 1].AVG[0];
        blocks_done.fetch_add(1, std::memory_order_release);
    }
    // The records of bands begin..end-1 as the band loop writes them, from
    // their own fits. Nothing program-wide is read here: the band loop keeps
    // writing the program-wide values, and what shares their cache lines
    // would travel between the processors at every band.
    void compose_run(int begin, int end) {
        rec::Deferred& d = records[begin];
        d.clear();
        run_end[begin] = end;
        const rec::Deferral into(d);
        for (int i = begin; i < end; ++i) {
            const float PER = 1.0f / F[i];
            write_band_period(PER, F[i]);
            BandFit& band = results[i];
            if (!band.resolved) write_unresolved_warning(i + 1);
            fit_results(DF, band);
            amp[i] = band.AMP;
            pha[i] = band.PHA;
            write_band_result(unit, i + 1, F[i], PER, fac, band);
        }
    }
    // After the band loop: whether the table ahead is the one of the values
    // the loop stored.
    bool table_holds() const {
        auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
        if (table_chunks() <= 0 || !same(harmonics.AVG, AVG[0])) return false;
        for (std::int32_t i = 0; i < NFREQ; ++i)
            if (!same(amp[i], AMP[i]) || !same(pha[i], PHA[i])) return false;
        return true;
    }
};

// The rows of a reconstruction table, a task to a chunk of rows.
class RowJob : public Tasks, public zab::RowThreads {
public:
    void run(int k) override { body_(k); }
    int count() const override { return thread_count(); }
    void start(int n, std::function<void(int)> body) override {
        body_ = std::move(body);
        reset(n);
        workers()->start(this);
    }
    void wait(int k) override { await(k); }
    void finish() override { workers()->stop(); }

private:
    std::function<void(int)> body_;
};

// Stops the workers on leaving a scope, however it is left, unless they are
// released to go on.
class JobScope {
public:
    explicit JobScope(Workers* w) : workers_(w) {}
    ~JobScope() {
        if (workers_ != nullptr) workers_->stop();
    }
    Workers* release() { return std::exchange(workers_, nullptr); }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    Workers* workers_;
};

// The workers of the band job while they go on with its table after the band
// loop, until the table is written.
Workers* table_ahead = nullptr;

// Prepares the station's job; returns the workers it was started on, if any.
// Without workers, the blocks are fitted here as the band loop reaches them
// and the loop writes their records itself.
Workers* prepare_job(BandJob& job, float DF, bool whole) {
    if (table_ahead != nullptr) std::exchange(table_ahead, nullptr)->stop();
    job.NFREQ = NFREQ;
    job.DF = DF;
    job.fac = FAC;
    job.unit = LUNOUT;
    job.whole = whole;
    job.compose = false;
    job.nblocks = 0;
    job.reset(0);
    if (literal_fit() || NFREQ < 3 || NFREQ > MAXFRQ) return nullptr;
    prepare_series(DATA, TIME, NDATA, TREF, FAC, job.series);
    if (!job.series.usable) return nullptr;
    bool all_fast = true;
    for (std::int32_t i = 0; i < NFREQ; ++i) {
        const bool fits = band_is_fast(job.series, FREQ[i]);
        all_fast = all_fast && fits;
        job.fast[i] = i != 0 && i != NFREQ - 1 && fits;
        job.F[i] = job.fast[i] ? FREQ[i] : 0.0f;
    }
    job.nblocks = (NFREQ + BLOCK - 1) / BLOCK;
    const int threads = thread_count();
    if (threads < 2 || static_cast<double>(job.series.n) * NFREQ < THREADED_PAIRS) {
        job.reset(job.nblocks);
        return nullptr;
    }
    job.compose = true;
    int chunks = 0;
    if (all_fast) {
        // The first and last band are fitted in a block too, for the table.
        job.F[0] = FREQ[0];
        job.F[NFREQ - 1] = FREQ[NFREQ - 1];
        job.harmonics.TREF = TREF;
        job.harmonics.NFREQ = NFREQ;
        job.harmonics.AVG = 0.0f;
        job.harmonics.FREQ = FREQ;
        job.harmonics.AMP = job.amp;
        job.harmonics.PHA = job.pha;
        // A chunk for every thread: by the time the blocks are done the
        // workers are free, and the table is wanted soon after. At least
        // four, so that with few threads this one can take a share when it
        // gets there.
        chunks = job.table.plan(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, job.harmonics, false, std::max(threads, 4));
    }
    job.blocks_done.store(0);
    job.reset(job.nblocks + chunks);
    Workers* w = workers();
    w->start(&job);
    return w;
}

BandJob& band_job() {
    static BandJob* const job = new BandJob;
    return *job;
}

}  // namespace

bool analyse_station() {
    rec::Routine routine("ZAB4");

    // Statistics of the station series.
    RDDAT(NMAX, IVAR, LUNIN, XMISS, FACTOR, EXPON, NYFST, NYLST, NFIRST, NLAST, MFIRST, MLAST, DATA, TIME, NDATA);
    rec::list("RETURNED FROM RDDAT  - CALLING MASK");
    GETMSK(DATA, NDATA, XMISS, true, MASK, NGOOD);
    rec::list("RETURNED FROM MASK  - CALLING AVERAGE");
    GETMN(DATA, MASK, NDATA, true, AVG[0]);
    rec::list("RETURNED FROM AVG   - CALLING SD");
    rec::list("AVG(1)=", AVG[0]);
    GETSD(DATA, MASK, NDATA, true, AVG[0], SD[0]);
    rec::list("RETURNED FROM SD   - CALLING PHSPC");
    rec::list("SD(1)=", SD[0]);

    // Refusals: nothing has been written to the station's file. Values so
    // large that their sums overflow leave a mean or SD that no field can
    // hold, and no fit from them means anything.
    if (statistics_overflowed(AVG[0], SD[0])) {
        rec::list(" ***** ERROR ***** (ZAB4): DATA TOO LARGE; DFT NOT EVALUATED", SD[0]);
        return false;
    }
    if (!(SD[0] > VARMIN)) {
        rec::list(" ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED", SD[0]);
        return false;
    }
    if (NGOOD < NGOOD_MIN) {
        rec::list(" ***** ERROR ***** (ZAB4): LESS THAN 4 VALUES; DFT NOT EVALUATED", NGOOD);
        return false;
    }

    // Time origin.
    PHSPC(IPHASE, ITIME, MOFST, NFIRST, FAC);
    rec::list("RETURNED FROM PHSPC");
    if (IPHASE <= 0)
        TREF = static_cast<float>(NYFST);
    else if (IPHASE == 1)
        TREF = 1900.0f;
    write_origin_records();

    if (IPHASE == 0)
        IREF = NYFST;
    else if (IPHASE == 1)
        IREF = 1900;
    else
        IREF = truncated_year(TREF);

    SETNAM(IVAR, MONTH, MONLAB, VARNAM);
    write_report_header();

    // The fit at each frequency. The computation of a band is the fit's own
    // (no record I/O); the warning of an unresolved band comes between its
    // correlations and its coefficients, then the band is reported.
    const float DF = static_cast<float>(NGOOD - 3);
    const bool whole = all_whole(TIME, MASK, NDATA);
    BandJob* const job = &band_job();
    JobScope scope(prepare_job(*job, DF, whole));
    for (std::int32_t IFREQ = 1; IFREQ <= NFREQ; ++IFREQ) {
        const int i = IFREQ - 1;
        const bool fast = job->nblocks > 0 && job->fast[i];
        if (fast) job->await(i / BLOCK);
        if (fast && job->compose) {
            // Fitted and its records composed on a worker thread, with the
            // bands that follow it in its block up to the next one fitted in
            // place.
            rec::deliver(job->records[i]);
            const std::int32_t end = job->run_end[i];
            for (int k = i; k < end; ++k) store_band(k, job->results[k]);
            IFREQ = end;
            continue;
        }
        const float PER = 1.0f / FREQ[i];
        write_band_period(PER, FREQ[i]);
        BandFit band;
        if (fast) {
            band = job->results[i];
        } else if (literal_fit()) {
            fit_correlate_plain(DATA, TIME, NDATA, MASK, WORK, FREQ[i], TREF, FAC, whole, band);
        } else {
            fit_correlate(DATA, TIME, NDATA, MASK, WORK, FREQ[i], TREF, FAC, whole, band);
        }
        if (!band.resolved) write_unresolved_warning(IFREQ);
        fit_results(DF, band);
        store_band(i, band);
        write_band_result(IFREQ, PER);
    }
    if (job->table_chunks() > 0) {
        for (int b = 0; b < job->nblocks; ++b) job->await(b);
        if (job->table_holds()) table_ahead = scope.release();
    }
    return true;
}

void reconstruct_station() {
    rec::Routine routine("ZAB4");
    write_output_filename();
    write_recon_header();
    if (table_ahead != nullptr) {
        // Composed while the bands were written.
        const JobScope scope(std::exchange(table_ahead, nullptr));
        BandJob& job = band_job();
        zab::set_grid_step(IFIRST, ILAST, ISTEP);
        for (int k = 0; k < job.table_chunks(); ++k) {
            job.await(job.nblocks + k);
            job.table.deliver(k);
        }
        write_output_filename();
        return;
    }
    zab::Harmonics h;
    h.TREF = TREF;
    h.NFREQ = NFREQ;
    h.AVG = AVG[0];
    h.FREQ = FREQ;
    h.AMP = AMP;
    h.PHA = PHA;
    static RowJob* const rows = new RowJob;
    zab::write_recon_rows(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, false, thread_count() > 1 ? rows : nullptr);
    write_output_filename();
}

}  // namespace zab4
