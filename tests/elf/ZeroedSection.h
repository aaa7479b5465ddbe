#pragma once
// Test helper: an ELF image (either class, little-endian) with one section's contents
// zeroed. A compressed section (SHF_COMPRESSED, zlib) stays compressed: its contents are
// zeroed, compressed again and put in its place, so that the damage lies behind a
// decompression that succeeds.

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace quorvane_test {

inline QByteArray ZeroedSection(QByteArray image, const char* name)
{
    char* d = image.data();
    const bool is64 = d[4] == 2;
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(d + at); };
    const auto word = [&](qsizetype at) -> quint64 {
        return is64 ? qFromLittleEndian<quint64>(d + at) : qFromLittleEndian<quint32>(d + at);
    };
    const quint64 shoff = word(is64 ? 0x28 : 0x20);
    const quint16 entsize = u16(is64 ? 0x3a : 0x2e), count = u16(is64 ? 0x3c : 0x30),
                  strndx = u16(is64 ? 0x3e : 0x32);
    // Fields of a section header: flags, offset and size (their place by class).
    const auto header = [&](quint16 i) { return qsizetype(shoff + quint64(i) * entsize); };
    const qsizetype flagsAt = is64 ? 8 : 8, offsetAt = is64 ? 24 : 16, sizeAt = is64 ? 32 : 20;
    const quint64 names = word(header(strndx) + offsetAt);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype h = header(i);
        if (std::strcmp(d + names + qFromLittleEndian<quint32>(d + h), name) != 0)
            continue;
        const quint64 flags = word(h + flagsAt), offset = word(h + offsetAt), size = word(h + sizeAt);
        if (!(flags & 0x800)) { // SHF_COMPRESSED
            std::memset(d + offset, 0, size);
            return image;
        }
        // Elf_Chdr: type, (reserved,) the size uncompressed; then the zlib stream.
        const qsizetype chdr = is64 ? 24 : 12;
        const quint64 plain = word(qsizetype(offset) + (is64 ? 8 : 4));
        // qCompress: the size (4 bytes, big-endian) and then a zlib stream.
        const QByteArray z = qCompress(QByteArray(qsizetype(plain), '\0'), 9).mid(4);
        if (quint64(chdr + z.size()) > size)
            return {};
        std::memset(d + offset + chdr, 0, size - chdr);
        std::memcpy(d + offset + chdr, z.constData(), size_t(z.size()));
        const quint64 newSize = quint64(chdr + z.size());
        if (is64)
            qToLittleEndian<quint64>(newSize, d + h + sizeAt);
        else
            qToLittleEndian<quint32>(quint32(newSize), d + h + sizeAt);
        return image;
    }
    return {};
}

} // namespace quorvane_test
