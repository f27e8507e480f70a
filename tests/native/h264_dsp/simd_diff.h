// Every SIMD form against its portable twin on random full-range inputs. Returns "" when all agree, else
// a description of the first difference. Callable from any thread (the wine suite runs it from a
// CreateThread thread with a misaligned stack).
#pragma once
#include <stdint.h>
#include <string>

std::string simd_diff_run(uint32_t cpu_flags, int rounds);
