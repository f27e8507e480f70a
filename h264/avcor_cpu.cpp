// CPUID feature detection and the release of the MMX state (EMMS) after the MMX forms.
#include "avcor_dsp.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define AVCOR_X86 1
#endif

int avcor_cpu_cpuid_test(void)
{
#if defined(__x86_64__)
    return 1;
#elif defined(__i386__)
    // The ID flag (bit 21 of EFLAGS) can be toggled only when CPUID exists.
    uint32_t before, after;
    // The outer pushfl saves the caller's flags for the last popfl; the inner pair flips the bit
    // and reads the flags back to see whether the change stuck.
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "popfl\n\t"
        : "=&r"(after), "=&r"(before)
        :
        : "cc");
    return ((after ^ before) & 0x200000) != 0;
#else
    return 0;
#endif
}

void avcor_cpu_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx)
{
#ifdef AVCOR_X86
    unsigned a, b, c, d;
    __cpuid(leaf, a, b, c, d);
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
#else
    *eax = *ebx = *ecx = *edx = 0;
#endif
}

uint32_t avcor_cpu_detect(void)
{
    // This test must come first, because executing CPUID on a processor without it faults.
    if (!avcor_cpu_cpuid_test()) return 0;
    uint32_t eax, ebx, ecx, edx;
    avcor_cpu_cpuid(0, &eax, &ebx, &ecx, &edx);
    // Leaf 0 returns the highest basic leaf in eax, so zero means leaf 1 cannot be queried.
    if (eax == 0) return 0;
    // "AuthenticAMD" in ebx, edx, ecx.
    const bool amd = ebx == 0x68747541u && edx == 0x69746e65u && ecx == 0x444d4163u;
    // This call overwrites the vendor registers, which is why amd is computed before it.
    avcor_cpu_cpuid(1, &eax, &ebx, &ecx, &edx);
    if (!(edx & (1u << 23))) return 0;
    uint32_t flags = AVCOR_CPU_MMX;
    // SSE includes the integer MMX extensions, so bit 25 sets both flags.
    if (edx & (1u << 25)) flags |= AVCOR_CPU_MMXEXT | AVCOR_CPU_SSE;
    if (edx & (1u << 26)) flags |= AVCOR_CPU_SSE2;
    avcor_cpu_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx);
    // Extended leaves have their own maximum, which must be checked before leaf 0x80000001 is
    // read.
    if (eax < 0x80000001u) return flags;
    avcor_cpu_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx);
    if (edx & (1u << 31)) flags |= AVCOR_CPU_3DNOW;
    if (amd && (edx & (1u << 22))) flags |= AVCOR_CPU_MMXEXT;
    return flags;
}

void avcor_cpu_emms(void)
{
#ifdef AVCOR_X86
    __asm__ volatile("emms" ::: "memory");
#endif
}

void avcor_cpu_restore(uint32_t cpu_flags)
{
    if (cpu_flags & 0x33) avcor_cpu_emms();
}
