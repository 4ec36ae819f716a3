#pragma once

#include <string_view>

namespace trelvane::line_scan {

// The first place in [p, end) where `text` (at least one byte) stands whole,
// or end. Never reads outside [p, end). Candidates are found 32 places at a
// time (AVX2; 16 with SSE2) by the text's first two bytes and its last one,
// so a buffer of motion blocks ("G1 X12.5 Y3.") is passed over almost
// without a compare: the searches of the marker passes for "G0 G90" and "S"
// use it. It searches with the unit line_scan::UseUnit chose.
const char* FindText(const char* p, const char* end, std::string_view text);

}  // namespace trelvane::line_scan
