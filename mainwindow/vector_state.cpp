/*
 * Implements ClearUpperVectorState for x86-64 under GCC-compatible compilers: the processor's
 * vector unit is detected on the first call, and each call then runs the clearing routine for the
 * widest unit found; any other build gets an empty function.
 */
#include "mainwindow/vector_state.h"

namespace trelvane {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// VZEROUPPER leaves registers 16 to 31, which only AVX-512 has, as they
// are; zeroing them with an EVEX instruction clears their upper bits too.
__attribute__((target("avx512f"))) void ClearAvx512() {
  // Each register is XORed with itself, zeroing all its bits; the clobber list tells the compiler
  // these registers change.
  asm volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t"
      "vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\t"
      "vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\t"
      "vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\t"
      "vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\t"
      "vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\t"
      "vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\t"
      "vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\t"
      "vpxord %%zmm31, %%zmm31, %%zmm31\n\t"
      "vzeroupper" ::: "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
      "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "memory");
}

// The target attribute lets this function hold an AVX instruction even when the rest of the file
// is built without AVX; it runs only once AVX has been detected.
__attribute__((target("avx"))) void ClearAvx() { asm volatile("vzeroupper" ::: "memory"); }

enum class VectorUnit { kNone, kAvx, kAvx512 };

VectorUnit DetectVectorUnit() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return VectorUnit::kAvx512;
  if (__builtin_cpu_supports("avx")) return VectorUnit::kAvx;
  return VectorUnit::kNone;
}

}  // namespace

void ClearUpperVectorState() {
  // A function-local static is initialised once, so the processor is queried only on the first
  // call.
  static const VectorUnit unit = DetectVectorUnit();
  switch (unit) {
    case VectorUnit::kAvx512:
      ClearAvx512();
      break;
    case VectorUnit::kAvx:
      ClearAvx();
      break;
    case VectorUnit::kNone:
      break;
  }
}

#else

void ClearUpperVectorState() {}

#endif

}  // namespace trelvane
