#pragma once
// PLX_ISA_CLONES: a function with AVX-512 and AVX2 variants chosen at run time (target_clones).
// The wider variant is plain AVX-512F: like the AVX2 one it enables no FMA, so with contraction
// off every variant performs the same IEEE operations and gives the same bits.
//
// Left out under ThreadSanitizer: the variant is chosen by a resolver that runs while the
// program is being relocated, before the sanitizer's runtime is set up, and the resolver's
// instrumented entry crashes the program before main. Every variant gives the same bits, so
// only the speed differs.

#if defined(__SANITIZE_THREAD__)
#define PLX_NO_ISA_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLX_NO_ISA_CLONES 1
#endif
#endif

#if defined(PLX_NO_ISA_CLONES)
#define PLX_ISA_CLONES
#else
#define PLX_ISA_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
