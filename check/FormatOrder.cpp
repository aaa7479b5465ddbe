// The order findings are written in where an output is capped (SARIF results, github
// annotations, markdown rows): most important first.

#include "check/FormatCommon.h"

#include <algorithm>

namespace quorvane_formats {

namespace {

// An identifier below its own type's alignment, then odd, DWord, no address: what a
// reader of a capped output should see first.
int KindRank(const QString& status)
{
    if (status == kStatusForType)
        return 0;
    if (status == kStatusOdd)
        return 1;
    if (status == kStatusDWord)
        return 2;
    return 3;
}

} // namespace

std::vector<size_t> ImportanceOrder(const TCheckResult& result, const TFormatOptions& options)
{
    std::vector<size_t> order(result.ReportedCount());
    std::vector<int> rank(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        rank[i] = (IsKnown(options, i) ? 4 : 0) + KindRank(result.ReportedAt(i).Status);
    }
    std::stable_sort(order.begin(), order.end(), [&rank](size_t a, size_t b) { return rank[a] < rank[b]; });
    return order;
}

} // namespace quorvane_formats
