#include "listing/Listing.h"

#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextDecoding.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <optional>

std::optional<QByteArray> EncodeName(const QString& name, const TListing& listing)
{
    QByteArray bytes;
    if (listing.Utf8()) {
        bytes = name.toUtf8();
    } else {
        static const auto inverse = [] {
            QHash<char16_t, char> map;
            for (unsigned b = 0; b < 256; ++b)
                map.insert(Windows1252ToUnicode(static_cast<unsigned char>(b)), char(b));
            return map;
        }();
        bytes.reserve(name.size());
        for (QChar c : name) {
            const auto it = inverse.constFind(c.unicode());
            if (it == inverse.constEnd())
                return std::nullopt;
            bytes += *it;
        }
    }
    if (listing.Decode(bytes) != name)
        return std::nullopt; // e.g. a lone surrogate
    return bytes;
}

TListedNames::TListedNames(const QStringList& names, const TListing& listing)
{
    keys_.reserve(size_t(names.size()));
    for (const QString& name : names)
        keys_.push_back(EncodeName(name, listing));
    index_.emplace(qsizetype(keys_.size()), [this](qsizetype i) { return Key(i); });
}

qsizetype TListedNames::Find(QByteArrayView name) const
{
    return index_->Find(name, [this](qsizetype i) { return Key(i); });
}

qsizetype TListing::FindRow(const QString& name) const
{
    const std::optional<QByteArray> bytes = EncodeName(name, *this);
    if (!bytes)
        return -1;
    const auto nameOf = [this](qsizetype row) -> std::optional<QByteArrayView> { return NameBytes(row); };
    if (!index_)
        index_.emplace(Count(), [&](qsizetype row) -> std::optional<QByteArrayView> {
            if (!AddressBytes(row).startsWith("0x"))
                return std::nullopt;
            return NameBytes(row);
        });
    return index_->Find(*bytes, nameOf);
}

const QString& TListing::Status(qsizetype row) const
{
    static const QString* const statuses[] = {&kStatusNotFound, &kStatusAligned, &kStatusOdd, &kStatusDWord};
    return *statuses[flags_[size_t(row)] & kStatusMask];
}

const QString& TListing::Kind(qsizetype row) const
{
    return flags_[size_t(row)] & kConstant ? kKindConstant : kKindVariable;
}

TIdentifierContent TListing::Identifier(qsizetype row) const
{
    return TIdentifierContent{Name(row), Status(row), Address(row), Kind(row), Size(row)};
}

bool TListing::IsIdentifier(qsizetype row) const
{
    return NamesAnIdentifier(NameBytes(row));
}

void TListing::Reserve(qsizetype rows, qsizetype bytes)
{
    offsets_.reserve(offsets_.size() + size_t(rows) * 3);
    flags_.reserve(flags_.size() + size_t(rows));
    lines_.reserve(lines_.size() + size_t(rows));
    if (capacity_ - used_ < bytes)
        Grow(bytes);
}

void TListing::Grow(qsizetype n)
{
    qsizetype larger = std::max<qsizetype>(capacity_ * 2, 1024);
    while (larger - used_ < n)
        larger *= 2;
    std::unique_ptr<char[]> bigger(new char[size_t(larger)]); // not zeroed: only written parts are read
    if (used_ > 0)
        std::memcpy(bigger.get(), text_.get(), size_t(used_));
    text_ = std::move(bigger);
    capacity_ = larger;
}

void TListing::Append(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return;
    if (capacity_ - used_ < n)
        Grow(n);
    std::memcpy(text_.get() + used_, bytes.data(), size_t(n));
    used_ += n;
}

QString TListing::Decode(QByteArrayView bytes) const
{
    if (bytes.isEmpty())
        return QString();
    return utf8_ ? DecodeUtf8Piece(bytes) : DecodeWindows1252(bytes);
}

void TListing::AppendRow(QByteArrayView name, QByteArrayView address, QByteArrayView size,
                             quint8 flags, qint64 line)
{
    index_.reset();
    // offsets_ already ends with this row's name begin (the previous row's end).
    if (quint64(used_) + quint64(name.size() + address.size() + size.size()) > 0xFFFFFFFFu)
        throw TQuorvaneError(QStringLiteral("The listing's identifiers take more than 4 GiB: too large to check."));
    Append(name);
    offsets_.push_back(used_);
    Append(address);
    offsets_.push_back(used_);
    Append(size);
    offsets_.push_back(used_);
    flags_.push_back(flags);
    lines_.push_back(quint32(std::clamp<qint64>(line, 0, 0xFFFFFFFF))); // 0: unknown
}

void TListing::RemoveRows(const std::vector<qsizetype>& rows)
{
    index_.reset();
    // Rows keep their text back to back, so the text after a removed row moves down.
    size_t next = 0;
    qsizetype kept = 0;
    qsizetype write = 0; // text position of the next kept row
    for (qsizetype row = 0; row < Count(); ++row) {
        const qint64 begin = offsets_[size_t(3 * row)];
        const qint64 end = offsets_[size_t(3 * row + 3)];
        if (next < rows.size() && rows[next] == row) {
            ++next;
            continue;
        }
        const qint64 shift = begin - write;
        if (shift != 0)
            std::memmove(text_.get() + write, text_.get() + begin, size_t(end - begin));
        offsets_[size_t(3 * kept)] = quint32(begin - shift);
        offsets_[size_t(3 * kept + 1)] = quint32(offsets_[size_t(3 * row + 1)] - shift);
        offsets_[size_t(3 * kept + 2)] = quint32(offsets_[size_t(3 * row + 2)] - shift);
        flags_[size_t(kept)] = flags_[size_t(row)];
        lines_[size_t(kept)] = lines_[size_t(row)];
        write = end - shift;
        ++kept;
    }
    offsets_[size_t(3 * kept)] = quint32(write);
    offsets_.resize(size_t(3 * kept + 1));
    flags_.resize(size_t(kept));
    lines_.resize(size_t(kept));
    used_ = write;
}

TIdentifierContent FindIdentifier(const TListing& listing, const QString& name)
{
    const qsizetype row = listing.FindRow(name);
    if (row < 0)
        return TIdentifierContent{name, kStatusNotFound, kPlaceholder, kKindUnknown, kPlaceholder};
    return TIdentifierContent{name, listing.Status(row), listing.Address(row), listing.Kind(row),
                              listing.Size(row)};
}

QString GetIdentifierStatus(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Status;
}

QString GetIdentifierAddress(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Address;
}

QString GetIdentifierKind(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Kind;
}

QString GetIdentifierSize(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Size;
}
