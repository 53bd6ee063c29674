#pragma once
// PLX_AVX2_CLONES: a function with an AVX2 variant chosen at run time (target_clones).
//
// Left out under ThreadSanitizer: the variant is chosen by a resolver that runs while the
// program is being relocated, before the sanitizer's runtime is set up, and the resolver's
// instrumented entry crashes the program before main. Both variants give the same bits, so
// only the speed differs.

#if defined(__SANITIZE_THREAD__)
#define PLX_NO_AVX2_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLX_NO_AVX2_CLONES 1
#endif
#endif

#if defined(PLX_NO_AVX2_CLONES)
#define PLX_AVX2_CLONES
#else
#define PLX_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
