#include "common/cpu_features.h"

namespace common {

bool cpu_has_avx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's check also asks the system whether it saves the AVX
    // registers, so a processor with AVX2 under an old system counts as without.
    static const bool usable = [] {
        __builtin_cpu_init(); // harmless when already done, needed before main
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return usable;
#else
    return false;
#endif
}

bool cpu_has_avx512() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // As for AVX2, the system must save the AVX-512 registers, which the
    // compiler's check asks it too.
    static const bool usable = [] {
        __builtin_cpu_init();
        return cpu_has_avx2() && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
    }();
    return usable;
#else
    return false;
#endif
}

} // namespace common
