// libFuzzer target: the listing reader. The in-memory reader must give the rows of the
// plain reading of the format (tests/listing/ReferenceListing.h), line numbers naming the
// lines the rows were cut from; the streamed reader, on the same bytes in a file, the
// same rows; the block scan of line starts and the line-break search their portable
// paths' answers.

#include "listing/ByteLines.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/TextFile.h"
#include "tests/listing/ReferenceListing.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckRows(const TListing& store, const std::vector<quorvane_reference::TReferenceRow>& expected)
{
    Check(store.Count() == qsizetype(expected.size()));
    for (qsizetype row = 0; row < store.Count(); ++row) {
        const auto& e = expected[size_t(row)];
        Check(store.Name(row) == e.Name && store.Status(row) == e.Status && store.Address(row) == e.Address
              && store.Kind(row) == e.Kind && store.Size(row) == e.Size && store.Line(row) == e.Line);
    }
}

// Line starts (and positions of marked line starts) found by a scan, in pieces of the
// given size as a streamed reader hands them.
struct TScanResult {
    std::vector<qint64> Marked;
    qint64 Lines = 0;
    qint64 FirstHigh = -1;
    bool operator==(const TScanResult&) const = default;
};

template <class Scan>
TScanResult ScanInPieces(const QByteArray& bytes, qsizetype piece, char mark, Scan&& scan)
{
    TScanResult result;
    quorvane_lines::TLineScan state;
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    for (const char* p = begin; p < end;) {
        const char* limit = std::min(end, p + piece);
        p = scan(p, limit, p - begin, mark, state, [&](const char* q, qint64 before) {
            result.Marked.push_back(q - begin);
            result.Marked.push_back(before);
            return (q - begin) % 3 == 0; // stop at some, go on past others
        });
        if (p < limit) { // stopped: the caller takes that line in hand, as the reader does
            const char* brk = quorvane_lines::FindLineBreakPortable(p, end);
            const char* next = brk == end ? end : brk + 1;
            if (brk != end && *brk == '\r' && next < end && *next == '\n')
                ++next;
            ++state.Lines;
            const char* high = std::find_if(p, next, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (high != next && state.FirstHigh < 0)
                state.FirstHigh = high - begin;
            p = next;
        }
    }
    result.Lines = state.Lines;
    result.FirstHigh = state.FirstHigh;
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto expected = quorvane_reference::ReferenceRows(bytes);

    TListing inMemory;
    ParseListingBytes(bytes, inMemory);
    CheckRows(inMemory, expected);
    const QStringList lines = SplitLines(DecodeText(bytes));
    const bool anyTitle = std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(kVariablesTitle) || l.startsWith(kConstantsTitle);
    });
    Check(inMemory.TitleFound() == anyTitle);

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.lst"));
    {
        QFile f(path);
        Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }
    TListing streamed;
    if (inMemory.Binary()) {
        // A file is refused from its first kilobytes, before any row is cut.
        bool refused = false;
        try {
            ReadListing(path, streamed);
        } catch (const TNotAListingError&) {
            refused = true;
        }
        Check(refused && streamed.Count() == 0);
    } else {
        ReadListing(path, streamed);
        CheckRows(streamed, expected);
        Check(streamed.TitleFound() == anyTitle && !streamed.Binary());
    }

    // The vector paths against the portable ones, whole and in small pieces.
    for (const char mark : {'/', '0'}) {
        for (const qsizetype piece : {bytes.size() + 1, qsizetype(1), qsizetype(7), qsizetype(17)}) {
            const TScanResult portable = ScanInPieces(bytes, piece, mark, [](auto&&... a) {
                return quorvane_lines::ScanLineStartsPortable(a...);
            });
            const TScanResult vector = ScanInPieces(bytes, piece, mark, [](auto&&... a) {
                return quorvane_lines::ScanLineStarts(a...);
            });
            Check(portable == vector);
        }
    }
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
