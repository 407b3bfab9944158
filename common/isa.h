// Code built for more than one instruction set, the processor choosing.
//
// A source that wants a kernel in an AVX2 and a baseline form defines
// ZAB_VARIANT_FILE as the name of a file of inline code and includes
// "common/variants.inc": that file is included twice, in a namespace avx2
// compiled for AVX2 (x86-64 with GCC or Clang only) and in a namespace base
// compiled for the build's baseline. The source then calls the entry it
// wants through ZAB_VARIANT(level, name), level usually isa::best().
//
// The choice is an ordinary branch on a value found once, at the first call
// of best(). Nothing is resolved by the dynamic loader (no ifunc resolvers):
// code that runs before the program's start-up, as resolvers do, cannot be
// instrumented by sanitizers that need their runtime set up first.
//
// AVX2 brings no fused multiply-add (FMA is a separate feature, not
// enabled, and contraction is off), so both forms compute the same bits.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define ZAB_HAVE_AVX2_VARIANT 1
#else
#define ZAB_HAVE_AVX2_VARIANT 0
#endif

namespace zab::isa {

enum class Level { base, avx2 };

// Whether the build holds code for `level` and this processor runs it.
bool runs(Level level);

// The best level that the processor runs; found at the first call.
Level best();

}  // namespace zab::isa

#if ZAB_HAVE_AVX2_VARIANT
#define ZAB_VARIANT(level, name) ((level) == ::zab::isa::Level::avx2 ? avx2::name : base::name)
#else
#define ZAB_VARIANT(level, name) ((void)(level), base::name)
#endif
