// Hand-over points for ThreadSanitizer where a thread pool of a library that
// is not built with the sanitizer (oneTBB from Debian) passes work between
// threads: that library's own synchronisation is invisible to the sanitizer,
// so without these it reports races on data that is in fact handed over in
// order. ZAB_HANDED_OVER(p) on the giving side, after the last write;
// ZAB_TAKEN_OVER(p) on the taking side, before the first read; p is any
// address that both sides name for that hand-over (the item, or the stage).
// Nothing in a build without the sanitizer.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZAB_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAB_TSAN_BUILD 1
#endif
#endif

#ifdef ZAB_TSAN_BUILD
#include <sanitizer/tsan_interface.h>
#define ZAB_HANDED_OVER(p) __tsan_release(const_cast<void*>(static_cast<const volatile void*>(p)))
#define ZAB_TAKEN_OVER(p) __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(p)))
#else
#define ZAB_HANDED_OVER(p) ((void)0)
#define ZAB_TAKEN_OVER(p) ((void)0)
#endif
