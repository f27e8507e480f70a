// The processing-function tables walked slot by slot: each filled with no flags and with every flag set of
// cpu_flags (each flag alone and with those below it). Every slot must be filled, and every slot whose
// function differs from the portable table's must agree with it on random full-range inputs and on edge
// values. Returns "" when all agree, else the first fault, naming the table, the slot and the flags.
// tamper, when given, changes each table after its init (how the tests break or empty a slot). Callable
// from any thread (the wine suite runs it from a CreateThread thread with a misaligned stack).
#pragma once
#include <stdint.h>
#include <string>

typedef void (*simd_tamper_fn)(const char* table, uint32_t flags, void* t);
std::string simd_diff_run(uint32_t cpu_flags, int rounds, simd_tamper_fn tamper = nullptr);
