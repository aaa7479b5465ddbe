#pragma once
// The streaming writers of the formats: TSink (bytes out a chunk at a time) and
// TJsonWriter (JSON written as it goes, with its string escapes), for json and sarif.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace quorvane_formats {

// Output written as it is produced: a chunk at a time, so that no format holds its
// whole document (150,000 findings make a SARIF file of a hundred megabytes).
class TSink {
public:
    explicit TSink(QIODevice& out) : out_(out) { buffer_.reserve(kChunk + 4096); }
    ~TSink() { Flush(); }
    TSink(const TSink&) = delete;
    TSink& operator=(const TSink&) = delete;

    void Raw(QByteArrayView bytes)
    {
        buffer_.append(bytes);
        if (buffer_.size() >= kChunk)
            Flush();
    }
    void Text(const QString& text) { Raw(text.toUtf8()); }
    void Flush()
    {
        if (!buffer_.isEmpty() && out_.write(buffer_) != buffer_.size())
            failed_ = true;
        written_ += buffer_.size();
        buffer_.clear();
    }
    qint64 Written() const { return written_ + buffer_.size(); }
    bool Failed() const { return failed_; }

private:
    static constexpr qsizetype kChunk = 64 * 1024;
    QIODevice& out_;
    QByteArray buffer_;
    qint64 written_ = 0;
    bool failed_ = false;
};

// JSON written as it goes, indented as Qt's own indented form.
class TJsonWriter {
public:
    explicit TJsonWriter(TSink& sink) : sink_(sink) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    void Key(QLatin1String key)
    {
        Separate();
        sink_.Raw("\"");
        sink_.Raw(QByteArrayView(key.data(), key.size()));
        sink_.Raw("\": ");
        afterKey_ = true;
    }
    void String(const QString& value)
    {
        Separate();
        QByteArray out;
        const QByteArray utf8 = value.toUtf8();
        out.reserve(utf8.size() + 2);
        out += '"';
        // Runs of bytes that need no escape go in whole: a byte at a time is most of
        // the time of a long text.
        qsizetype plain = 0;
        for (qsizetype k = 0; k < utf8.size(); ++k) {
            const char c = utf8[k];
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
                continue;
            out.append(utf8.constData() + plain, k - plain);
            plain = k + 1;
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += hex;
                }
            }
        }
        out.append(utf8.constData() + plain, utf8.size() - plain);
        out += '"';
        sink_.Raw(out);
    }
    void Number(qint64 value)
    {
        Separate();
        sink_.Raw(QByteArray::number(value));
    }
    void Bool(bool value)
    {
        Separate();
        sink_.Raw(value ? "true" : "false");
    }
    void Null()
    {
        Separate();
        sink_.Raw("null");
    }
    void End() { sink_.Raw("\n"); }

    // key: value pairs
    void Field(const char* key, const QString& value) { Key(QLatin1String(key)); String(value); }
    void Field(const char* key, QLatin1String value) { Key(QLatin1String(key)); String(value); }
    void Field(const char* key, qint64 value) { Key(QLatin1String(key)); Number(value); }
    void Field(const char* key, int value) { Key(QLatin1String(key)); Number(value); }
    void Field(const char* key, bool value) { Key(QLatin1String(key)); Bool(value); }
    void Strings(const char* key, const QStringList& values)
    {
        Key(QLatin1String(key));
        BeginArray();
        for (const QString& v : values)
            String(v);
        EndArray();
    }
    // {"text": text}
    void TextObject(const char* key, const QString& text)
    {
        Key(QLatin1String(key));
        BeginObject();
        Field("text", text);
        EndObject();
    }

private:
    // Before a key, or a value that is not a key's: the comma and the new line.
    void Separate()
    {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (counts_.empty())
            return;
        if (counts_.back()++ > 0)
            sink_.Raw(",");
        NewLine();
    }
    void NewLine()
    {
        sink_.Raw("\n");
        for (size_t i = 0; i < counts_.size(); ++i)
            sink_.Raw("    ");
    }
    void Open(char c)
    {
        Separate();
        sink_.Raw(QByteArrayView(&c, 1));
        counts_.push_back(0);
    }
    void Close(char c)
    {
        const int n = counts_.back();
        counts_.pop_back();
        if (n > 0)
            NewLine();
        sink_.Raw(QByteArrayView(&c, 1));
    }

    TSink& sink_;
    std::vector<int> counts_;
    bool afterKey_ = false;
};

} // namespace quorvane_formats
