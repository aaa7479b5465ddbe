// libFuzzer target: the listing parser, through both of its roads (decoded lines
// and raw bytes), which must agree.

#include "listing/ListingParser.h"
#include "platform/TextFile.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TParseResult byLines;
    ParseListing(SplitLines(DecodeText(bytes)), byLines);
    TParseResult byBytes;
    ParseListingBytes(bytes, byBytes);
    if (byLines.Names != byBytes.Names || byLines.Statuses != byBytes.Statuses
        || byLines.Addresses != byBytes.Addresses || byLines.Kinds != byBytes.Kinds
        || byLines.Sizes != byBytes.Sizes)
        std::abort();
    return 0;
}
