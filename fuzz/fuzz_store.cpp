// libFuzzer target: the listing store's in-memory reader alone, every row read back
// through the store's accessors. Thousands of inputs a second, where fuzz_listing runs
// two readers and the reference reading on each input and so tries a few hundred.

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "state/LstFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TListing store;
    ParseListingBytes(bytes, store);
    Check(store.Count() == 0 || store.TitleFound());
    // Every line break could end a line: no row lies past the last line.
    const qint64 lines = bytes.count('\n') + bytes.count('\r') + 1;
    qint64 previousLine = 0;
    for (qsizetype row = 0; row < store.Count(); ++row) {
        const QString& status = store.Status(row);
        Check(status == kStatusAligned || status == kStatusOdd || status == kStatusDWord
              || status == kStatusNotFound || store.IsMisalignedForType(row));
        Check(store.Kind(row) == kKindVariable || store.Kind(row) == kKindConstant);
        const qint64 line = store.Line(row);
        Check(line >= 1 && line <= lines);
        // Variables come first, each section in file order.
        if (row > 0 && store.Kind(row) == store.Kind(row - 1))
            Check(line > previousLine);
        previousLine = line;
        const TIdentifierContent id = store.Identifier(row);
        Check(id.Name == store.Name(row) && id.Address == store.Address(row) && id.Size == store.Size(row)
              && id.Status == status);
        const qsizetype before = store.RowBefore(row);
        Check(before >= -1 && before < store.Count() && before != row);
        if (const auto gap = store.Gap(row))
            Check(before >= 0);
        (void)store.AddressValue(row);
    }
    // The object before worked out for some rows only is the whole order's.
    TListing some;
    ParseListingBytes(bytes, some);
    std::vector<int> asked;
    for (qsizetype row = 1; row < some.Count(); row += 2)
        asked.push_back(int(row));
    some.PrepareRowsBefore(asked);
    for (int row : asked)
        Check(some.RowBefore(row) == store.RowBefore(row));
    return 0;
}
