// The row-based report selection must pick exactly what the record-based one picks.

#include "listing/Report.h"

#include <gtest/gtest.h>

namespace {

// The columns are parallel: index i in each list describes the same row, so a new row needs an
// entry in all five. Rows 0 and 4 are the aligned ones.
TLstFile Listing()
{
    TLstFile f;
    f.FilePath = QStringLiteral("app.lst");
    f.Names = {"a", "B", "c", "d", "e", "F"};
    f.Statuses = {kStatusAligned, kStatusOdd, kStatusDWord, kStatusNotFound, kStatusAligned, kStatusOdd};
    f.Addresses = {"0xA0000000", "0xA0000001", "0xA0000002", "", "0xA0000010", "-1"};
    f.Kinds = {"V", "V", "C", "C", "C", "V"};
    f.Sizes = {"4", "1", "2", "0", "4", "8"};
    return f;
}

struct Case {
    const char* name;
    bool reportOnAll;
    QStringList names;
    quint32 type;
    QStringList expected;
};

} // namespace

TEST(ReportRows, SameSelectionAsRecords)
{
    const TLstFile listing = Listing();
    // Type 0 keeps the listed candidates and 1 or 7 keeps the unlisted ones; reportOnAll overrides
    // both. With B, d, e listed under type 0, e still drops out because row 4 is aligned.
    const Case cases[] = {
        {"all", true, {"B"}, 0, {"B", "c", "d", "F"}},
        {"listed must be aligned", false, {"B", "d", "e"}, 0, {"B", "d"}},
        {"listed ignored", false, {"B", "d"}, 1, {"c", "F"}},
        {"other type acts as ignored", false, {"c"}, 7, {"B", "d", "F"}},
        {"case counts", false, {"b", "f"}, 0, {}},
        {"empty list, type 1", false, {}, 1, {"B", "c", "d", "F"}},
    };
    const auto rows = ReportCandidateRows(listing);
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 5}));
    for (const Case& c : cases) {
        const auto byRows = SelectReportedRows(listing, rows, c.reportOnAll, c.names, c.type);
        const auto byRecords =
            SelectReported(ReportCandidates(listing), c.reportOnAll, c.names, c.type);
        EXPECT_EQ(byRows, byRecords) << c.name;
        QStringList names;
        for (const auto& id : byRows)
            names << id.Name;
        // Agreement alone would pass if both paths made the same mistake, so the names are also
        // checked against a fixed list, in row order.
        EXPECT_EQ(names, c.expected) << c.name;
    }
}

TEST(ReportRows, ShortStatusColumnCountsAsCandidate)
{
    TLstFile listing = Listing();
    // Statuses remain for rows 0 and 1 only. Row 4 loses its aligned status and becomes a
    // candidate, while row 0 stays excluded.
    listing.Statuses.resize(2);
    EXPECT_EQ(ReportCandidateRows(listing), (std::vector<int>{1, 2, 3, 4, 5}));
}
