#pragma once

namespace trelvane {

// Adds to `runningCount` the lines a conversion of one program reads: the
// header template's, the input's and the footer template's, every line
// counted (annotation and marker lines too); for UserDefine, whose templates
// are not read, the input's only (0 for the others). The sum scales the
// progress bar. The counts come from the one read each file gets before the
// conversion writes anything. Saturates instead of overflowing.
void CountLines(long long headerLines, long long inputLines, long long footerLines, int& runningCount);

}  // namespace trelvane
