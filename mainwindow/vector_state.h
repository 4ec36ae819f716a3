#pragma once

namespace trelvane {

// Clears the upper halves of the processor's vector registers.
//
// The line scans use 128-bit SSE instructions. When code that ran before them
// (a GUI toolkit's drawing or text routines, say) left the upper bits of the
// AVX or AVX-512 registers set, Intel processors run every SSE instruction
// with a penalty until they are cleared: a conversion run from the window was
// measured three times slower in user time than the same run from the command
// line. Cheap (a few instructions); call it before a long pass and after
// foreign code had the processor. Does nothing where there is nothing to clear.
void ClearUpperVectorState();

}  // namespace trelvane
