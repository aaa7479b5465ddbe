#pragma once
// An in-memory INI image: sections and keys in file order, matched without
// regard to case; written with CR LF and an empty line after each section.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

class TIniImage {
public:
    TIniImage() = default;

    // An absent file gives an empty image; an unreadable one, or one holding NUL bytes
    // (a binary or UTF-16 file, whose rewrite would lose what it holds), throws
    // TQuorvaneError naming the file.
    void LoadFromFile(const QString& path);
    void LoadFromBytes(const QByteArray& bytes);
    // The bytes LoadFromFile reads, for a reader of its own: none for an absent file;
    // throws as LoadFromFile does.
    static std::optional<QByteArray> ReadFileBytesOf(const QString& path);
    QByteArray ToBytes() const;
    // Atomic replace (QSaveFile); throws TQuorvaneError naming the file on failure,
    // leaving the previous file whole.
    void SaveToFile(const QString& path) const;

    QStringList Sections() const;
    bool SectionExists(const QString& section) const;
    QStringList Keys(const QString& section) const;
    qsizetype KeyCount(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Calls onEntry(key, value) for every entry of the section in file order (views that
    // last until the image changes): many keys read without a look-up each.
    template <class OnEntry>
    void ForEachEntry(const QString& section, OnEntry&& onEntry) const
    {
        if (const Section* s = find(section))
            for (const Entry& e : s->entries)
                onEntry(View(e.key), View(e.value));
    }
    // Decimal, or hexadecimal after "0x"/"0X"/"$", with an optional sign, blanks around
    // it; none for anything else, including values that do not fit in 64 bits.
    static std::optional<qint64> ParseInteger(QStringView text);
    // Decimal, or hexadecimal after "0x" or "$"; anything else gives def.
    qint64 ReadInteger(const QString& section, const QString& key, qint64 def) const;
    // Any integer other than 0 is on; a non-integer gives def.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, qint64 value);
    void WriteBool(const QString& section, const QString& key, bool value);

    void EraseSection(const QString& section);
    // Drops the section's keys; the section keeps its place.
    void ClearSection(const QString& section);
    void Clear();

private:
    // Positions of texts (keys, section names) found without regard to the case of
    // A-Z: open addressing over the texts' own storage, so that no folded copy of each
    // is made (a list file holds thousands of keys).
    // Folds only A-Z: section names are listing paths, which the tracked list tells
    // apart by every other character, so two tracked files never share a section.
    class FoldedIndex {
    public:
        // textAt(position) gives the text stored at a position.
        template <class TextAt>
        qsizetype Find(QStringView text, const TextAt& textAt) const;
        // Adds a position whose text is not there yet; count: positions after it.
        template <class TextAt>
        void Add(QStringView text, qsizetype position, qsizetype count, const TextAt& textAt);
        void Clear() { slots_.clear(); }

    private:
        std::vector<quint32> slots_; // position + 1; 0: empty
    };
    // Every key, value and section name is a piece of text_: the file's text decoded
    // once, and after it whatever was written since. A list file holds thousands of
    // keys, and a string each cost more than reading the file.
    struct Piece {
        quint32 at = 0;
        quint32 size = 0;
    };
    struct Entry {
        Piece key;
        Piece value;
    };
    struct Section {
        Piece name;
        std::vector<Entry> entries;
        FoldedIndex index; // keys -> position in entries
    };
    QStringView View(Piece piece) const { return QStringView(text_).sliced(piece.at, piece.size); }
    Piece Store(QStringView text);
    qsizetype FindKey(const Section& section, QStringView key) const;
    // expected: how many entries the section will hold, so its index is sized once.
    void AddEntry(Section& section, Entry entry, qsizetype expected = 0);
    Section* find(QStringView section);
    const Section* find(QStringView section) const;
    Section& findOrAdd(QStringView section);
    const Entry* findEntry(QStringView section, QStringView key) const;
    void rebuildSectionIndex();
    QString text_;
    std::vector<Section> sections_;
    FoldedIndex sectionIndex_; // names -> position in sections_
};
