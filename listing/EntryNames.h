#pragma once
// The names of a listing's entries: the location titles, which name no identifier, and
// the case fold that names compare by.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string_view>

inline const QString kVariablesTitle = QStringLiteral("//** Variables locations **");
inline const QString kConstantsTitle = QStringLiteral("//** Constants locations **");
// The same titles as the bytes of a file (ASCII: the same in either encoding).
inline constexpr std::string_view kVariablesTitleBytes = "//** Variables locations **";
inline constexpr std::string_view kConstantsTitleBytes = "//** Constants locations **";

// False for an entry that names no identifier: the empty name, or a location title
// line (both come from a section with no entries of its own). Such entries are kept
// in the tables but never reported.
bool NamesAnIdentifier(QStringView name);
bool NamesAnIdentifier(QByteArrayView nameBytes);

// Case-insensitive key for names: Unicode case folding.
QString FoldName(const QString& name);
