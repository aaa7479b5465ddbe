/*
 * Holds an INI file as a list of lines, each with its decoded text and its original bytes. The
 * constructor cuts the bytes into lines and settles the encoding and the line end. The editing
 * methods find their lines through Ranges and EntryKey, and mark a changed or new line by leaving
 * its raw bytes empty. ToBytes relies on that mark: it copies raw where it can and encodes text
 * elsewhere.
 */
#include "platform/IniTextEdit.h"

#include "platform/TextDecoding.h"

namespace {

// Folds A-Z only: "Key" equals "kEY", while "É" and "é" stay different.
bool FoldedEqual(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (fold(a[i].unicode()) != fold(b[i].unicode()))
            return false;
    return true;
}

} // namespace

TIniTextEdit::TIniTextEdit(const QByteArray& bytes)
{
    utf8_ = IsValidUtf8(bytes);
    const qsizetype lf = bytes.indexOf('\n');
    const qsizetype cr = bytes.indexOf('\r');
    // The earlier of the two characters decides: in "a\r\nb\n" the CR at 1 comes before the LF at
    // 2, and the LF right behind it makes the line end CR LF.
    if (cr >= 0 && (lf < 0 || cr < lf))
        eol_ = cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? "\r\n" : "\r";
    else if (lf >= 0)
        eol_ = "\n";

    qsizetype start = 0;
    auto add = [&](qsizetype end, qsizetype next) {
        QByteArrayView body = QByteArrayView(bytes).sliced(start, end - start);
        if (start == 0 && utf8_ && body.startsWith("\xEF\xBB\xBF"))
            body = body.sliced(3); // the BOM is kept in raw, not read as text
        const QString text = utf8_ ? QString::fromUtf8(body) : DecodeWindows1252(body);
        lines_.push_back({text, bytes.sliced(start, next - start)});
        start = next;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n')
            add(i, i + 1);
        else if (c == '\r') {
            const qsizetype end = i;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            add(end, i + 1);
        }
    }
    endsWithEol_ = start == bytes.size();
    // Bytes after the last line end form a line whose raw has no line end. Every line read from
    // the file thus has at least one raw byte, which leaves empty raw free as the mark of a
    // change.
    if (!endsWithEol_)
        add(bytes.size(), bytes.size());
}

bool TIniTextEdit::SectionHead(const QString& line, QString* name)
{
    const QStringView t = QStringView(line).trimmed();
    // The size test keeps a lone "[" or "]" out; "[]" passes and gives an empty name.
    if (t.size() < 2 || t.front() != u'[' || t.back() != u']')
        return false;
    *name = t.sliced(1, t.size() - 2).trimmed().toString();
    return true;
}

bool TIniTextEdit::EntryKey(const QString& line, QString* key)
{
    const QStringView t = QStringView(line).trimmed();
    if (t.isEmpty() || t.startsWith(u';'))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0)
        return false;
    *key = t.first(eq).trimmed().toString();
    return !key->isEmpty();
}

std::vector<std::pair<size_t, size_t>> TIniTextEdit::Ranges(const QString& section) const
{
    std::vector<std::pair<size_t, size_t>> ranges;
    bool inside = false;
    QString name;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!SectionHead(lines_[i].text, &name))
            continue;
        // Any head closes the open range, even one of the same name. With heads [A] at 0, [B] at 3
        // and [a] at 5 in 8 lines, "A" gives {0,3} and {5,8}: ascending and never overlapping.
        if (inside)
            ranges.back().second = i;
        inside = FoldedEqual(name, section);
        if (inside)
            ranges.push_back({i, lines_.size()});
    }
    return ranges;
}

void TIniTextEdit::SetValue(const QString& section, const QString& key, const QString& value,
                            const QString& after)
{
    const auto ranges = Ranges(section);
    QString k;
    for (const auto& [first, end] : ranges)
        for (size_t i = first + 1; i < end; ++i) {
            Line& line = lines_[i];
            if (!EntryKey(line.text, &k) || !FoldedEqual(k, key))
                continue;
            const QStringView text(line.text);
            if (text.sliced(text.indexOf(u'=') + 1).trimmed() == value)
                return;
            // k is the key as the file spells it, so only the value and the blanks around the key
            // and the line change.
            line.text = k + QLatin1Char('=') + value;
            line.raw.clear();
            changed_ = true;
            return;
        }
    changed_ = true;
    Line entry{key + QLatin1Char('=') + value, {}};
    if (ranges.empty()) {
        // As the check's "add" appends: the section, then one empty line.
        lines_.push_back({QLatin1Char('[') + section + QLatin1Char(']'), {}});
        lines_.push_back(entry);
        lines_.push_back({QString(), {}});
        return;
    }
    // Starts at the head, so a section without entries gets the new one right below it. With
    // entries at 1 and 2 and a blank line at 3, the new line lands at 3, before the blank; with
    // after naming entry 1, it lands at 2.
    size_t at = ranges.front().first;
    for (size_t i = at + 1; i < ranges.front().second; ++i)
        if (EntryKey(lines_[i].text, &k)) {
            at = i;
            if (!after.isEmpty() && FoldedEqual(k, after))
                break;
        }
    lines_.insert(lines_.begin() + qsizetype(at + 1), entry);
}

void TIniTextEdit::EraseSection(const QString& section)
{
    const auto ranges = Ranges(section);
    // Back to front, since erasing a range shifts the lines behind it and would make later
    // positions stale.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        lines_.erase(lines_.begin() + qsizetype(it->first), lines_.begin() + qsizetype(it->second));
    changed_ = changed_ || !ranges.empty();
}

void TIniTextEdit::ClearSection(const QString& section)
{
    const auto ranges = Ranges(section);
    QString k;
    // i runs from the range's last line down to the one after the head, so an erase never moves a
    // line still to be visited.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        for (size_t i = it->second; i-- > it->first + 1;)
            if (EntryKey(lines_[i].text, &k)) {
                lines_.erase(lines_.begin() + qsizetype(i));
                changed_ = true;
            }
}

QByteArray TIniTextEdit::ToBytes() const
{
    bool utf8 = utf8_;
    // Only new or changed lines can hold such a character. Encoding turns it into "?", which no
    // longer equals the text after decoding.
    if (!utf8)
        for (const Line& line : lines_)
            if (line.raw.isEmpty() && DecodeWindows1252(EncodeWindows1252(line.text)) != line.text)
                utf8 = true;
    // Raw bytes in the old encoding cannot be mixed with UTF-8, so each line is then encoded from
    // its text and raw serves only for its line end.
    const bool recode = utf8 != utf8_;
    QByteArray out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const bool last = i + 1 == lines_.size();
        if (!line.raw.isEmpty() && !recode) {
            out += line.raw;
            // The file's last line had no line end; a line now comes after it.
            if (!last && !line.raw.endsWith('\n') && !line.raw.endsWith('\r'))
                out += eol_;
            continue;
        }
        out += utf8 ? line.text.toUtf8() : EncodeWindows1252(line.text);
        // Empty raw counts as ended, so a new or changed last line is written with eol_.
        const bool hadEol = line.raw.isEmpty() || line.raw.endsWith('\n') || line.raw.endsWith('\r');
        if (!last || hadEol)
            out += line.raw.isEmpty() || !hadEol ? eol_ : line.raw.sliced(line.raw.size() - (line.raw.endsWith("\r\n") ? 2 : 1));
    }
    return out;
}
