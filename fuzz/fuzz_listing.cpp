// libFuzzer target: the listing format through every road it has (decoded lines, raw
// bytes into string lists, raw bytes into the store), which must agree; the store's
// line numbers must name the lines its rows were cut from; the vector and portable
// line-break searches must agree.

#include "listing/ByteLines.h"
#include "listing/LeanListing.h"
#include "listing/ListingParser.h"
#include "platform/TextFile.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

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
    const QStringList lines = SplitLines(DecodeText(bytes));
    TParseResult byLines;
    ParseListing(lines, byLines);
    TParseResult byBytes;
    ParseListingBytes(bytes, byBytes);
    Check(byLines.Names == byBytes.Names && byLines.Statuses == byBytes.Statuses
          && byLines.Addresses == byBytes.Addresses && byLines.Kinds == byBytes.Kinds
          && byLines.Sizes == byBytes.Sizes);

    TLeanListing store;
    ParseListingBytes(bytes, store);
    Check(store.Count() == byLines.Names.size());
    for (qsizetype row = 0; row < store.Count(); ++row) {
        Check(store.Name(row) == byLines.Names[row] && store.Status(row) == byLines.Statuses[row]
              && store.Address(row) == byLines.Addresses[row] && store.Kind(row) == byLines.Kinds[row]
              && store.Size(row) == byLines.Sizes[row]);
        const qint64 line = store.Line(row);
        Check(line >= 1 && line <= lines.size());
        TParseResult one;
        ParseLocationLine(lines[line - 1], kKindVariable, one);
        Check(one.Names.value(0) == store.Name(row));
    }
    const bool anyTitle = std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(kVariablesTitle) || l.startsWith(kConstantsTitle);
    });
    Check(store.TitleFound() == anyTitle);

    const char* b = bytes.constData();
    const char* e = b + bytes.size();
    for (const char* p = b; p <= e;) {
        const char* brk = quorvane_lines::FindLineBreak(p, e);
        Check(brk == quorvane_lines::FindLineBreakPortable(p, e));
        Check(brk == std::find_if(p, e, [](char c) { return c == '\r' || c == '\n'; }));
        p = brk + 1;
    }
    return 0;
}
