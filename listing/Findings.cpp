/*
 * Builds the texts that explain a listing row: where its source file is, why it landed at its
 * address, and how to align it. WhyText and FixText read one row of a TListing together with the
 * row RowBefore gives, and return an empty string where they have nothing to say. FixText prefers
 * the declaration's source position, shortened by DisplaySourcePath, and otherwise argues from the
 * neighbouring row. No state is kept between calls.
 */
#include "listing/Findings.h"

#include "listing/Listing.h"
#include "listing/LstFile.h"

#include <QDir>

#include <algorithm>

namespace {

// The alignment the checks ask for: a word.
constexpr quint32 kWord = 4;

// The path relative to folder, or empty when the file lies outside it, which lets the caller try
// another base.
QString Inside(const QString& absolute, const QString& folder)
{
    const QString relative = QDir(QDir::cleanPath(QDir::current().absoluteFilePath(folder)))
                                 .relativeFilePath(absolute);
    // An absolute result means no relative path exists, as between two Windows drives. The slash
    // in "../" matters: a file named "..x" is still inside.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")))
        return {};
    return relative;
}

} // namespace

QString DisplaySourcePath(const QString& absFile, const QString& sourceRoot)
{
    if (absFile.isEmpty())
        return {};
    // Purely textual, so the file need not exist on this machine.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(absFile)));
    if (!sourceRoot.isEmpty()) {
        const QString relative = Inside(absolute, QDir::fromNativeSeparators(sourceRoot));
        if (!relative.isEmpty())
            return relative;
    }
    // Second choice is the current directory; a file outside both bases keeps its full path.
    const QString relative = Inside(absolute, QStringLiteral("."));
    return relative.isEmpty() ? absolute : relative;
}

QString WhyText(const TListing& listing, qsizetype row)
{
    if (!listing.AddressValue(row))
        return {};
    const qsizetype before = listing.RowBefore(row);
    if (before < 0)
        return QStringLiteral("first in its section");
    // One arg call with all three values, so a "%2" inside a name is not taken for a placeholder.
    QString text = QStringLiteral("after %1 at %2 [%3]")
                       .arg(listing.Name(before), listing.Address(before), listing.Size(before));
    if (const std::optional<quint64> gap = listing.Gap(row))
        text += QStringLiteral(", gap %1 %2").arg(*gap).arg(*gap == 1 ? "byte" : "bytes");
    else if (listing.SizeValue(before)) // with no size known, nothing can be said of the room
        text += QStringLiteral(", overlapping it");
    return text;
}

QString FixText(const TListing& listing, qsizetype row, const QString& sourceRoot)
{
    if (!IsMisalignedStatus(listing.Status(row)))
        return {};
    const std::optional<TSourceFacts> source = listing.Source(row);
    const bool forType = listing.IsMisalignedForType(row);
    // Never below a word: a type alignment of 2 or none gives 4, one of 8 gives 8.
    const quint32 needed = std::max(kWord, source && source->Alignment ? *source->Alignment : 0u);

    if (source && !source->File.isEmpty()) {
        QString where = DisplaySourcePath(source->File, sourceRoot);
        // Without a positive line number the path stands alone.
        if (source->Line > 0)
            where += QLatin1Char(':') + QString::number(source->Line);
        const QString attribute = source->Cxx
                                      ? QStringLiteral("alignas(%1)").arg(needed)
                                      : QStringLiteral("__attribute__((aligned(%1)))").arg(needed);
        QString text = QStringLiteral("add %1 to its declaration at %2").arg(attribute, where);
        // Here the alignment is dereferenced unchecked, so forType must imply that source has one.
        // The text goes in last, so a percent sign in its path is left as it is.
        if (forType)
            text = QStringLiteral("its type needs %1-byte alignment: %2, or mend the linker script, "
                                  "section or absolute address that places it here")
                       .arg(*source->Alignment)
                       .arg(text);
        return text;
    }

    // No declaration known: say what the neighbourhood shows. A listing never has debug
    // information; for an ELF file its absence is worth saying (build with -g).
    const QString prefix = listing.Elf() ? QStringLiteral("no debug information: ") : QString();
    const QString align = QStringLiteral("align it to %1 bytes where it is declared").arg(needed);
    const std::optional<quint64> address = listing.AddressValue(row);
    if (!address)
        return prefix + align;
    const qsizetype before = listing.RowBefore(row);
    if (before < 0)
        return prefix
               + QStringLiteral("the first object of its section starts at %1, "
                                "not a multiple of %2: align the section's start in the linker "
                                "script, or %3")
            .arg(listing.Address(row))
            .arg(needed)
            .arg(align);
    const std::optional<quint64> gap = listing.Gap(row);
    // A missing gap is not a zero gap: it falls through to the plain advice.
    if (gap && *gap == 0)
        return prefix
               + QStringLiteral("it follows %1 with no gap, so nothing asks "
                                "for more alignment: %2")
            .arg(listing.Name(before), align);
    return prefix + align;
}
