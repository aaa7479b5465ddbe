// Whether an entry's name names an identifier, and the fold names compare by.
#include "listing/EntryNames.h"

bool NamesAnIdentifier(QStringView name)
{
    return !name.isEmpty() && !name.startsWith(kVariablesTitle) && !name.startsWith(kConstantsTitle);
}

bool NamesAnIdentifier(QByteArrayView nameBytes)
{
    // The titles are ASCII, the same bytes in either encoding.
    const std::string_view s(nameBytes.data(), size_t(nameBytes.size()));
    return !s.empty() && !s.starts_with(kVariablesTitleBytes) && !s.starts_with(kConstantsTitleBytes);
}

QString FoldName(const QString& name)
{
    return name.toCaseFolded();
}
