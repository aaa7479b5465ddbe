/*
 * Builds the two remarks made about one listing row: why it sits where it does, and what to write
 * where to mend it. The Append functions do the work in a caller's UTF-8 buffer, and the two
 * QString functions wrap them with a buffer of their own. Both remarks look at the row before and
 * the gap, and add nothing when they have nothing to say, which a caller can tell from the
 * buffer's size. The fix prefers a known declaration and falls back to what the addresses show.
 */
#include "check/Findings.h"

#include "listing/Listing.h"
#include "state/LstFile.h"

#include <QDir>

#include <algorithm>
#include <charconv>

namespace {

// The alignment the checks ask for: a word.
constexpr quint32 kWord = 4;

// Gives absolute relative to folder, or an empty string when it lies outside. For /w/src/a.c the
// folder /w gives src/a.c, while /w/lib gives ../src/a.c and so nothing.
QString Inside(const QString& absolute, const QString& folder)
{
    const QString relative = QDir(QDir::cleanPath(QDir::current().absoluteFilePath(folder)))
                                 .relativeFilePath(absolute);
    // An absolute answer comes back for a file on another Windows drive. The slash in "../" keeps
    // a file inside whose name merely begins with two dots.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")))
        return {};
    return relative;
}

} // namespace

QString DisplaySourcePath(const QString& absFile, const QString& sourceRoot)
{
    // An empty name would otherwise resolve to the current folder itself.
    if (absFile.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(absFile)));
    if (!sourceRoot.isEmpty()) {
        const QString relative = Inside(absolute, QDir::fromNativeSeparators(sourceRoot));
        if (!relative.isEmpty())
            return relative;
    }
    const QString relative = Inside(absolute, QStringLiteral("."));
    return relative.isEmpty() ? absolute : relative;
}

void AppendFieldUtf8(QByteArray& out, const TListing& listing, QByteArrayView bytes)
{
    // ASCII is the same in both encodings a store may hold; anything else is decoded as
    // the store says, so that the text equals what Decode gives.
    for (const char c : bytes) {
        // The cast is needed because char may be signed, and then no byte would reach 0x80.
        // Nothing has been appended yet at this point, so decoding the whole field repeats no
        // text.
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += listing.Decode(bytes).toUtf8();
            return;
        }
    }
    out.append(bytes);
}

namespace {

void AppendNumber(QByteArray& out, quint64 n)
{
    // The largest quint64, 18446744073709551615, has 20 digits, so the conversion cannot run out
    // of room and its error code can be ignored.
    char digits[20];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    Q_UNUSED(ec);
    out.append(digits, end - digits);
}

} // namespace

void AppendWhyUtf8(QByteArray& out, const TListing& listing, qsizetype row)
{
    if (!listing.AddressValue(row))
        return;
    const qsizetype before = listing.RowBefore(row);
    if (before < 0) {
        out += "first in its section";
        return;
    }
    out += "after ";
    AppendFieldUtf8(out, listing, listing.NameBytes(before));
    out += " at ";
    const TListing::TAddressBytes address = listing.AddressBytes(before);
    AppendFieldUtf8(out, listing, address.View());
    out += " [";
    AppendFieldUtf8(out, listing, listing.SizeBytes(before));
    out += ']';
    // A gap of 0 is still a value and prints "gap 0 bytes"; only a missing gap leads to the
    // overlap test.
    if (const std::optional<quint64> gap = listing.Gap(row)) {
        out += ", gap ";
        AppendNumber(out, *gap);
        out += *gap == 1 ? " byte" : " bytes";
    } else if (listing.SizeValue(before)) { // with no size known, nothing can be said of the room
        out += ", overlapping it";
    }
}

QString WhyText(const TListing& listing, qsizetype row)
{
    QByteArray text;
    AppendWhyUtf8(text, listing, row);
    return QString::fromUtf8(text);
}

void AppendFixUtf8(QByteArray& out, const TListing& listing, qsizetype row, const QString& sourceRoot)
{
    if (!IsMisalignedStatus(listing.Status(row)))
        return;
    const std::optional<TSourceFacts> source = listing.Source(row);
    const bool forType = listing.IsMisalignedForType(row);
    // Never below a word: a type that needs 1 still gets 4, one that needs 8 gets 8.
    const quint32 needed = std::max(kWord, source && source->Alignment ? *source->Alignment : 0u);

    if (source && !source->File.isEmpty()) {
        QString where = DisplaySourcePath(source->File, sourceRoot);
        if (source->Line > 0)
            where += QLatin1Char(':') + QString::number(source->Line);
        const QString attribute = source->Cxx
                                      ? QStringLiteral("alignas(%1)").arg(needed)
                                      : QStringLiteral("__attribute__((aligned(%1)))").arg(needed);
        QString text = QStringLiteral("add %1 to its declaration at %2").arg(attribute, where);
        // Reads Alignment unchecked, so it relies on IsMisalignedForType holding only where the
        // source has one. The number goes in before the text, so a "%1" within a path is not taken
        // for a place marker.
        if (forType)
            text = QStringLiteral("its type needs %1-byte alignment: %2, or mend the linker script, "
                                  "section or absolute address that places it here")
                       .arg(*source->Alignment)
                       .arg(text);
        out += text.toUtf8();
        return;
    }

    // No declaration known: say what the neighbourhood shows. A listing never has debug
    // information; for an ELF file its absence is worth saying (build with -g), and a
    // record without a declaration (a compiler's own object, __PRETTY_FUNCTION__) still
    // tells its type.
    if (source) {
        out += "its debug information gives no declaration";
        if (!source->Type.isEmpty()) {
            out += ", only its type ";
            out += source->Type.toUtf8();
            if (source->Alignment) {
                out += ", which needs ";
                AppendNumber(out, *source->Alignment);
                out += "-byte alignment";
            }
        }
        out += ": ";
    } else if (listing.Elf()) {
        out += "no debug information: ";
    }
    // The shared ending of each path without a declaration; it completes whatever lead-in is
    // already in out.
    const auto align = [&] {
        out += "align it to ";
        AppendNumber(out, needed);
        out += " bytes where it is declared";
    };
    if (!listing.AddressValue(row)) {
        align();
        return;
    }
    const qsizetype before = listing.RowBefore(row);
    // With no object before it, the section's start sets the address, so the linker script is
    // named as well.
    if (before < 0) {
        out += "the first object of its section starts at ";
        const TListing::TAddressBytes address = listing.AddressBytes(row);
        AppendFieldUtf8(out, listing, address.View());
        out += ", not a multiple of ";
        AppendNumber(out, needed);
        out += ": align the section's start in the linker script, or ";
        align();
        return;
    }
    const std::optional<quint64> gap = listing.Gap(row);
    if (gap && *gap == 0) {
        out += "it follows ";
        AppendFieldUtf8(out, listing, listing.NameBytes(before));
        out += " with no gap, so nothing asks for more alignment: ";
    }
    align();
}

QString FixText(const TListing& listing, qsizetype row, const QString& sourceRoot)
{
    QByteArray text;
    AppendFixUtf8(text, listing, row, sourceRoot);
    return QString::fromUtf8(text);
}
