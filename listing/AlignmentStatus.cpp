// The status texts of a whole listing line and of an address field, from the same tests
// the reader applies to each entry line's bytes.
#include "listing/AlignmentStatus.h"

#include "listing/IdentifierContent.h" // the status texts

namespace {

using namespace quorvane_status;

const QString kHexPrefix = QStringLiteral("0x");

inline const QString& StatusText(quint8 status)
{
    static const QString* const texts[] = {&kStatusNotFound, &kStatusAligned, &kStatusOdd, &kStatusDWord};
    return *texts[status & TListing::kStatusMask];
}

inline bool IsBlank(char16_t c) { return c <= 32; }

} // namespace

QString GetAlignmentStatus(const QString& line)
{
    if (!line.startsWith(kHexPrefix))
        return kStatusNotFound;
    qsizetype end = 2;
    const QChar* p = line.constData();
    while (end < line.size() && !IsBlank(p[end].unicode()))
        ++end;
    return StatusText(StatusCode(end, p[end - 1].unicode()));
}

QString GetAddressStatus(const QString& address)
{
    return GetAddressStatus(QStringView(address));
}

const QString& GetAddressStatus(QStringView address)
{
    if (address.isEmpty())
        return kStatusNotFound;
    return StatusText(StatusCode(address.size(), address.back().unicode()));
}
