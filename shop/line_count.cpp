/*
 * Adds the three counts to the running int one at a time, clamping each partial sum at INT_MAX.
 */
#include "shop/line_count.h"

#include <climits>
#include <initializer_list>

namespace trelvane {

void CountLines(long long headerLines, long long inputLines, long long footerLines, int& runningCount) {
  for (long long lines : {headerLines, inputLines, footerLines}) {
    // Adding in long long keeps 2147483000 plus 1000 from wrapping: the sum is clamped to INT_MAX
    // instead.
    const long long sum = static_cast<long long>(runningCount) + lines;
    runningCount = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
  }
}

}  // namespace trelvane
