#pragma once
// An in-memory INI image: sections and keys in file order, matched without
// regard to case; written with CR LF and an empty line after each section.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TIniImage {
public:
    TIniImage() = default;

    // An absent file gives an empty image; an unreadable one, or one holding NUL bytes
    // (a binary or UTF-16 file, whose rewrite would lose what it holds), throws
    // TQuorvaneError naming the file.
    void LoadFromFile(const QString& path);
    void LoadFromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;
    // Atomic replace (QSaveFile); throws TQuorvaneError naming the file on failure,
    // leaving the previous file whole.
    void SaveToFile(const QString& path) const;

    QStringList Sections() const;
    bool SectionExists(const QString& section) const;
    QStringList Keys(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "0x" or "$"; anything else gives def.
    qint64 ReadInteger(const QString& section, const QString& key, qint64 def) const;
    // Any integer other than 0 is on; a non-integer gives def.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, qint64 value);
    void WriteBool(const QString& section, const QString& key, bool value);

    void EraseSection(const QString& section);
    void Clear();

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
        QHash<QString, size_t> index; // folded key -> position in entries
    };
    // Folds only A-Z: section names are listing paths, which the tracked list tells
    // apart by every other character, so two tracked files never share a section.
    static QString Fold(const QString& name);
    Section* find(const QString& section);
    const Section* find(const QString& section) const;
    Section& findOrAdd(const QString& section);
    const QString* findValue(const QString& section, const QString& key) const;
    void rebuildSectionIndex();
    std::vector<Section> sections_;
    QHash<QString, size_t> sectionIndex_; // folded name -> position in sections_
};
