#pragma once
// Edits an INI file's bytes where they change and nowhere else: a key's line is
// replaced, a missing key goes after its section's last entry, a missing section at
// the end; every other byte (comments, line ends, unknown keys, other sections) stays.
// Sections and keys are found as TIniImage reads them (the first of a repeated key,
// letters A-Z without regard to case, blanks around dropped).

#include <QByteArray>
#include <QString>

#include <vector>

class TIniTextEdit {
public:
    explicit TIniTextEdit(const QByteArray& bytes);

    // Writes key=value in section; a value that reads the same leaves its line alone. A
    // new key goes right after the key after (when the section has it), else after the
    // section's last entry.
    void SetValue(const QString& section, const QString& key, const QString& value,
                  const QString& after = {});
    // Drops every section of that name, its head, entries and comments.
    void EraseSection(const QString& section);
    // Drops the entries of every section of that name; heads and comments stay.
    void ClearSection(const QString& section);

    bool Changed() const { return changed_; }
    // New lines end as the file's first line does (CR LF in a new file) and are UTF-8,
    // or Windows-1252 in a file that is not UTF-8 (all of it turns UTF-8 where
    // Windows-1252 cannot hold the new text).
    QByteArray ToBytes() const;

private:
    struct Line {
        QString text;   // decoded, without its line end
        QByteArray raw; // the file's bytes, line end included; empty: new or changed
    };
    // The line's section name when it is a section head.
    static bool SectionHead(const QString& line, QString* name);
    // The line's key when it is an entry.
    static bool EntryKey(const QString& line, QString* key);
    // [first, end) line ranges of the sections of that name, heads included.
    std::vector<std::pair<size_t, size_t>> Ranges(const QString& section) const;

    std::vector<Line> lines_;
    QByteArray eol_ = "\r\n";
    bool utf8_ = true;
    bool endsWithEol_ = true;
    bool changed_ = false;
};
