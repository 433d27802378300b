#pragma once
// Natural logarithms of many doubles at once, through the vector variants of glibc's maths
// library (libmvec). The widest variant this processor runs, four lanes with AVX2 or two with
// SSE2, is chosen once at the first call. Each result lies within libmvec's bound of 4 units in
// the last place of the exact logarithm, so it may differ from std::log in the last bit or two;
// special values behave as with std::log (0 gives -infinity, a negative number or NaN gives NaN).
//
// Allocates nothing and never locks once chosen, so it may run inside the real-time audio
// callback; safe to call from any thread.

#include <span>

namespace harlune::VectorLog {

// out[i] = ln(in[i]) for every i below in.size(); `out` holds at least as many values and may be
// the same array as `in`.
void naturalLogs(std::span<const double> in, std::span<double> out);

// The two variants the first call chooses between, for tests that must run both on one machine.
// `naturalLogsAvx2` may only be called where `hasAvx2()` is true.
bool hasAvx2();
void naturalLogsSse2(std::span<const double> in, std::span<double> out);
void naturalLogsAvx2(std::span<const double> in, std::span<double> out);

} // namespace harlune::VectorLog
