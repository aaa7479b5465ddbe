#pragma once
// What the store says of an identifier: the status texts, the kind letters and the
// placeholder of a name that was not found, and one identifier's row as texts.

#include <QString>

inline const QString kStatusNotFound = QStringLiteral("Not found");
inline const QString kStatusAligned = QStringLiteral("Aligned");
inline const QString kStatusOdd = QStringLiteral("Misaligned (odd address)");
inline const QString kStatusDWord = QStringLiteral("Misaligned (to DWord)");
// An address below the alignment the object's own type needs (known from debug
// information): a fault whatever the notification list says.
inline const QString kStatusForType = QStringLiteral("Misaligned (for its type)");
inline const QString kKindVariable = QStringLiteral("V");
inline const QString kKindConstant = QStringLiteral("C");
inline const QString kKindUnknown = QStringLiteral("U");
inline const QString kPlaceholder = QStringLiteral("-1");

// The three misaligned statuses (not "Aligned", not "Not found").
inline bool IsMisalignedStatus(const QString& status)
{
    return status == kStatusOdd || status == kStatusDWord || status == kStatusForType;
}

struct TIdentifierContent {
    QString Name;
    QString Status;
    QString Address;
    QString Kind;
    QString Size;
    bool operator==(const TIdentifierContent&) const = default;
};
