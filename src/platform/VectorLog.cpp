#include "platform/VectorLog.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

// glibc exports these under their vector-ABI names and declares them in no header.
extern "C" __m128d _ZGVbN2v_log(__m128d);
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_log(__m256d);

namespace harlune::VectorLog {

namespace {

using Kernel = void (*)(const double* in, double* out, std::size_t count);

// A last partial group goes through the same vector call, padded with ones, so that a value's
// result never depends on its position in the array.
void logsSse2(const double* in, double* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        _mm_storeu_pd(out + i, _ZGVbN2v_log(_mm_loadu_pd(in + i)));
    }
    if (i < count) {
        const __m128d last = _ZGVbN2v_log(_mm_set_pd(1.0, in[i]));
        out[i] = _mm_cvtsd_f64(last);
    }
}

__attribute__((target("avx2"))) void logsAvx2(const double* in, double* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm256_storeu_pd(out + i, _ZGVdN4v_log(_mm256_loadu_pd(in + i)));
    }
    if (i < count) {
        alignas(32) double group[4] = {1.0, 1.0, 1.0, 1.0};
        std::copy(in + i, in + count, group);
        _mm256_store_pd(group, _ZGVdN4v_log(_mm256_load_pd(group)));
        std::copy(group, group + (count - i), out + i);
    }
}

} // namespace

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void naturalLogsSse2(std::span<const double> in, std::span<double> out) {
    logsSse2(in.data(), out.data(), std::min(in.size(), out.size()));
}

void naturalLogsAvx2(std::span<const double> in, std::span<double> out) {
    logsAvx2(in.data(), out.data(), std::min(in.size(), out.size()));
}

void naturalLogs(std::span<const double> in, std::span<double> out) {
    static const Kernel kernel = hasAvx2() ? logsAvx2 : logsSse2;
    kernel(in.data(), out.data(), std::min(in.size(), out.size()));
}

} // namespace harlune::VectorLog
