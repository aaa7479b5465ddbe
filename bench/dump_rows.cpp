// dump_rows: every row of the store that quorvane-check reads a listing or a linked ELF
// file into, one tab-separated line each, after the facts of the store as a whole. Two
// builds' dumps of one file compare byte for byte (bench/compare_builds.sh), so a change
// that should leave the reading alone can be shown to.
// Usage: dump_rows [--source-root DIR] FILE
//
// Builds in the tree before the move of the ELF reader to elf/ as well as after it.

#if __has_include("elf/ElfReader.h")
#include "elf/ElfReader.h"
#else
#include "listing/ElfReader.h"
#endif
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "listing/SourceFacts.h"
#include "platform/Errors.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace {

void Write(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// One field of a line: tab, line breaks, backslash and other control or non-ASCII bytes
// escaped, so a field never splits a line and its bytes stay visible.
QByteArray Escaped(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\')
            out += "\\\\";
        else if (b == '\t')
            out += "\\t";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b < 0x20 || b >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else
            out += c;
    }
    return out;
}

QByteArray Escaped(const QString& text)
{
    // Decoded text as UTF-8: non-ASCII characters show as their bytes.
    return Escaped(QByteArrayView(text.toUtf8()));
}

QByteArray Number(quint64 value)
{
    return QByteArray::number(value);
}

QByteArray Hex(quint64 value)
{
    return "0x" + QByteArray::number(value, 16);
}

template <class T, class F>
QByteArray OrDash(const std::optional<T>& value, F&& format)
{
    return value ? format(*value) : QByteArray("-");
}

QByteArray Flag(bool value)
{
    return value ? "1" : "0";
}

void StoreFact(const char* key, const QByteArray& value)
{
    Write(QByteArray("store\t") + key + '\t' + value + '\n');
}

void DumpStore(const TListing& listing)
{
    StoreFact("file", Escaped(listing.FilePath));
    StoreFact("rows", Number(quint64(listing.Count())));
    StoreFact("utf8", Flag(listing.Utf8()));
    StoreFact("elf", Flag(listing.Elf()));
    StoreFact("exact-case", Flag(listing.ExactCase()));
    StoreFact("title-found", Flag(listing.TitleFound()));
    StoreFact("binary", Flag(listing.Binary()));
    StoreFact("tables-found", Number(listing.TablesFound()));
    StoreFact("tables-closed", Number(listing.TablesClosed()));
    StoreFact("listed-marks", Flag(listing.HasListedMarks()));
    StoreFact("old-names", Flag(listing.HasOldNames()));
    StoreFact("read-warning", Escaped(listing.ReadWarning()));
    const QStringList& threadLocal = listing.ThreadLocalNames();
    StoreFact("thread-local-count", Number(quint64(threadLocal.size())));
    for (const QString& name : threadLocal)
        StoreFact("thread-local", Escaped(name));
}

QByteArray Members(const TSourceFacts& facts)
{
    QByteArray out = Number(quint64(facts.Members.size()));
    for (const TPackedMember& m : facts.Members)
        out += " {" + Escaped(m.Name) + " | " + Escaped(m.Type) + " | @" + Number(m.Offset) + " | "
               + OrDash(m.Alignment, [](quint32 a) { return Number(a); }) + '}';
    return out;
}

void DumpRows(const TListing& listing)
{
    Write("#index\tname\taddress\tsize\tstatus\tkind\tsection\told-name"
          "\tsource\tsrc-file\tsrc-line\tsrc-type\tsrc-alignment\tsrc-language\tsrc-packed-members"
          "\tbefore\tgap\tline\tidentifier\taligned\tfor-type\tlisted\taddress-value\tsize-value"
          "\tname-bytes\taddress-bytes\tsize-bytes\tname-key\tfind-row\tfind-old-name\n");
    QByteArray line;
    for (qsizetype row = 0; row < listing.Count(); ++row) {
        line.clear();
        const QString name = listing.Name(row);
        const QString oldName = listing.OldName(row);
        line += Number(quint64(row)) + '\t' + Escaped(name) + '\t' + Escaped(listing.Address(row)) + '\t'
                + Escaped(listing.Size(row)) + '\t' + Escaped(listing.Status(row)) + '\t'
                + Escaped(listing.Kind(row)) + '\t' + Number(listing.Section(row)) + '\t' + Escaped(oldName);
        if (const std::optional<TSourceFacts> s = listing.Source(row)) {
            line += "\tyes\t" + Escaped(s->File) + '\t' + Number(s->Line) + '\t' + Escaped(s->Type) + '\t'
                    + OrDash(s->Alignment, [](quint32 a) { return Number(a); }) + '\t'
                    + (s->Cxx ? "C++" : "C") + '\t' + Members(*s);
        } else {
            line += "\tno\t-\t-\t-\t-\t-\t-";
        }
        line += '\t' + QByteArray::number(qint64(listing.RowBefore(row))) + '\t'
                + OrDash(listing.Gap(row), [](quint64 g) { return Number(g); }) + '\t'
                + QByteArray::number(listing.Line(row)) + '\t' + Flag(listing.IsIdentifier(row)) + '\t'
                + Flag(listing.IsAligned(row)) + '\t' + Flag(listing.IsMisalignedForType(row)) + '\t'
                + Flag(listing.Listed(row)) + '\t' + OrDash(listing.AddressValue(row), Hex) + '\t'
                + OrDash(listing.SizeValue(row), Number) + '\t';
        {
            const TListing::TAddressBytes address = listing.AddressBytes(row);
            line += Escaped(listing.NameBytes(row)) + '\t' + Escaped(address.View()) + '\t'
                    + Escaped(listing.SizeBytes(row)) + '\t';
        }
        line += Escaped(NameKey(name, listing)) + '\t' + QByteArray::number(qint64(listing.FindRow(name))) + '\t'
                + (oldName.isEmpty() ? QByteArray("-") : QByteArray::number(qint64(listing.FindOldName(oldName))))
                + '\n';
        Write(line);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString sourceRoot;
    QString path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--source-root") == 0 && i + 1 < argc)
            sourceRoot = QString::fromLocal8Bit(argv[++i]);
        else if (path.isEmpty() && argv[i][0] != '-')
            path = QString::fromLocal8Bit(argv[i]);
        else {
            std::fprintf(stderr, "usage: dump_rows [--source-root DIR] FILE\n");
            return 64;
        }
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: dump_rows [--source-root DIR] FILE\n");
        return 64;
    }

    // As quorvane-check reads a file it names (not a pipe): an ELF file by its content,
    // else a listing through the reader that takes the notification names late (none
    // here), and a listing that is none is refused after reading.
    TListing listing;
    QString refused;
    try {
        if (IsElfFile(path)) {
            ReadElfListing(path, listing, sourceRoot);
        } else {
            ReadListing(path, listing, TListedSource([]() -> const TListedByHash* { return nullptr; }));
            try {
                RefuseNonListing(listing, path);
            } catch (const std::exception& e) {
                refused = ErrorText(e);
            }
        }
    } catch (const std::exception& e) {
        Write("error\t" + Escaped(ErrorText(e)) + '\n');
        std::fflush(stdout);
        return 2;
    }
    StoreFact("refused", Escaped(refused));
    DumpStore(listing);
    DumpRows(listing);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
