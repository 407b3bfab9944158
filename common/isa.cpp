// The processor's instruction sets, looked up once.
#include "common/isa.h"

namespace zab::isa {

namespace {

bool cpu_has_avx2() {
#if ZAB_HAVE_AVX2_VARIANT
    // The feature table is filled by a constructor of the runtime; this call
    // makes sure it is filled whenever the first look comes.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

bool runs(Level level) {
    static const bool avx2 = cpu_has_avx2();
    return level == Level::base || avx2;
}

Level best() { return runs(Level::avx2) ? Level::avx2 : Level::base; }

}  // namespace zab::isa
