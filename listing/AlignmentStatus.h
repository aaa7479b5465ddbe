#pragma once
// The alignment status of an address, the odd test before the DWord test: inline for the
// reader's loop over every entry line, and as the status text of a line or an address.

#include "listing/Listing.h" // the status codes

#include <QString>
#include <QStringView>

namespace quorvane_status {

// The odd test: the last character is an odd hexadecimal digit.
inline bool IsOddChar(char16_t c)
{
    switch (c) {
    case u'1': case u'3': case u'5': case u'7': case u'9':
    case u'B': case u'D': case u'F': case u'b': case u'd': case u'f':
        return true;
    default:
        return false;
    }
}

inline bool IsDWordAlignedChar(char16_t c)
{
    return c == u'0' || c == u'4' || c == u'8' || c == u'C' || c == u'c';
}

// The two tests on an address text given as its length (UTF-16 units) and last unit:
// odd first; the DWord test only for "0x" and eight digits (ten characters).
inline quint8 StatusCode(qsizetype length, char16_t last)
{
    if (length > 0 && IsOddChar(last))
        return TListing::kOdd;
    if (length == 10 && !IsDWordAlignedChar(last))
        return TListing::kDWord;
    return TListing::kAligned;
}

} // namespace quorvane_status

// Status of a listing line. The address token is the text up to the first character
// with a code of 0 to 32 (a blank, a tab, ...), so tab-separated lines are judged by
// their address too.
QString GetAlignmentStatus(const QString& line);
// Status of an address field alone (used by re-evaluation): "Misaligned (odd address)"
// if the odd test passes, else "Misaligned (to DWord)" if the DWord test passes, else
// "Aligned". An empty address cannot be judged and gives "Not found".
QString GetAddressStatus(const QString& address);
const QString& GetAddressStatus(QStringView address);
