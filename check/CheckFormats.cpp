#include "check/CheckFormats.h"

#include "check/Findings.h"
#include "check/Report.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QBuffer>
#include <QUrl>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// ---- the four kinds of finding

struct TRule {
    const char* Id;
    const char* Name;
    QString Status;
    const char* Short;
    const char* Full;
    const char* Help;
};

const TRule kRules[] = {
    {"QV1001", "OddAddress", kStatusOdd, "Global identifier at an odd address",
     "A global variable or constant of the listing sits at an odd address. A 32-bit "
     "microcontroller reads a halfword or a word there in several accesses, or faults.",
     "Align the identifier: give it an alignment attribute or pragma, or move it among "
     "identifiers of its own size in its section. If it is only ever read byte by byte, take "
     "it off the notification list (or list it as ignored) in Quorvane."},
    {"QV1002", "NotOnDWordBoundary", kStatusDWord,
     "Global identifier not on a 4-byte (DWord) boundary",
     "A global variable or constant of the listing sits at an even address that is not a "
     "multiple of 4. A 32-bit microcontroller reads a word there in two accesses, or faults.",
     "Align the identifier to 4 bytes: give it an alignment attribute or pragma, or move it "
     "among identifiers of its own size in its section. If it is never read as a word, take it "
     "off the notification list (or list it as ignored) in Quorvane."},
    {"QV1003", "NotFound", kStatusNotFound, "Global identifier without a readable address",
     "A global variable or constant of the listing has an address that does not begin with "
     "\"0x\", so where it sits cannot be judged.",
     "Check the listing line of the identifier: the compiler wrote its address in a form that "
     "Quorvane does not read. If that is expected, take the identifier off the notification "
     "list (or list it as ignored) in Quorvane."},
    {"QV1004", "MisalignedForItsType", kStatusForType,
     "Global object below the alignment its own type needs",
     "The debug information gives the object's type and the alignment that type certainly "
     "needs, and the object's address is not a multiple of it. Only a linker script, a section "
     "placement or an absolute address puts it there, and every access of the type's width to "
     "it is split or faults (a word at an odd address faults on a Cortex-M0). It is reported "
     "whatever the notification list says.",
     "Give the declaration the alignment its type needs (__attribute__((aligned(N))) in C, "
     "alignas(N) in C++; the result names the file and line) and mend the linker script, "
     "section or absolute address that places it there. An ignore list in Quorvane can still "
     "name it."},
};
constexpr int kRuleCount = int(std::size(kRules));

int RuleIndex(const QString& status)
{
    for (int i = 0; i < kRuleCount; ++i)
        if (kRules[i].Status == status)
            return i;
    return 2; // "Not found": every status that is not a misalignment
}

// ---- what is said of a finding beyond its fields: worked out from the store the run
// read, for each finding as a format writes it (none for a result made without a store)

struct TRowRef {
    const TListing* Listing = nullptr;
    qsizetype Row = -1;
    explicit operator bool() const { return Listing != nullptr; }
};

TRowRef RowOf(const TCheckResult& result, size_t i)
{
    if (!result.Listing || i >= result.ReportedRows.size())
        return {};
    const qsizetype row = result.ReportedRows[i];
    if (row < 0 || row >= result.Listing->Count())
        return {};
    return {result.Listing.get(), row};
}

// Starts loading what the findings some places after i will read of the store: their
// rows and the rows before them (where the why and fix look).
void PrefetchFinding(const TCheckResult& result, size_t i)
{
    if (const TRowRef r = RowOf(result, i + 16))
        r.Listing->PrefetchOffset(r.Row);
    if (const TRowRef r = RowOf(result, i + 8)) {
        r.Listing->PrefetchText(r.Row);
        if (r.Row > 0)
            r.Listing->PrefetchText(r.Row - 1);
    }
}

// Facts with a type or alignment, declared where known or not.
std::optional<TSourceFacts> FactsOf(TRowRef r)
{
    return r ? r.Listing->Source(r.Row) : std::nullopt;
}

// The declaration's facts when its file is known; none otherwise.
std::optional<TSourceFacts> DeclarationOf(TRowRef r)
{
    std::optional<TSourceFacts> facts = FactsOf(r);
    if (facts && facts->File.isEmpty())
        facts.reset();
    return facts;
}

QString WhyOf(TRowRef r)
{
    return r ? WhyText(*r.Listing, r.Row) : QString();
}

QString FixOf(TRowRef r, const QString& sourceRoot)
{
    return r ? FixText(*r.Listing, r.Row, sourceRoot) : QString();
}

// "<why>; <fix>", or either alone; a finding without either has an address that is no
// number. Nothing without a store.
void AppendWhyAndFix(QByteArray& out, TRowRef r, const QString& sourceRoot)
{
    if (!r)
        return;
    const qsizetype start = out.size();
    AppendWhyUtf8(out, *r.Listing, r.Row);
    const bool why = out.size() > start;
    if (why)
        out += "; ";
    const qsizetype fixStart = out.size();
    AppendFixUtf8(out, *r.Listing, r.Row, sourceRoot);
    if (out.size() == fixStart) {
        out.truncate(why ? fixStart - 2 : start);
        if (!why)
            out += "its address is not a hexadecimal number";
    }
}

QString WhyAndFix(TRowRef r, const QString& sourceRoot)
{
    QByteArray text;
    AppendWhyAndFix(text, r, sourceRoot);
    return QString::fromUtf8(text);
}

qint64 LineOf(const TCheckResult& result, size_t i)
{
    return i < result.ReportedLines.size() ? result.ReportedLines[i] : 0;
}

bool IsKnown(const TFormatOptions& options, size_t i)
{
    return options.Baseline && i < options.Baseline->Known.size() && options.Baseline->Known[i];
}

QString Failure(const TCheckResult& result)
{
    return !result.Errors.isEmpty() ? result.Errors.join(QLatin1Char('\n')) : result.Notice;
}

QString Plural(qsizetype n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QString BaselineCounts(const TBaselineComparison& b)
{
    return QStringLiteral("%1 new, %2 known, %3 fixed since the baseline")
        .arg(b.NewCount)
        .arg(b.KnownCount)
        .arg(b.Fixed.size());
}

// The one-line verdict shared by the github and markdown formats.
QString Verdict(const TCheckResult& result, const TFormatOptions& options, const QString& path)
{
    const QString failure = Failure(result);
    if (!failure.isEmpty() || !result.Tracked)
        return QStringLiteral("Quorvane: check failed for %1: %2").arg(path, failure);
    QString text = QStringLiteral("Quorvane: %1 in %2")
                       .arg((result.ReportedCount() == 0)
                                ? QStringLiteral("no misaligned identifiers")
                                : Plural(static_cast<qsizetype>(result.ReportedCount()),
                                         "misaligned identifier", "misaligned identifiers"),
                            path);
    if (options.Baseline)
        text += QStringLiteral(" (") + BaselineCounts(*options.Baseline) + QLatin1Char(')');
    // The findings stand; the run failed all the same.
    if (!result.WriteFailures.isEmpty())
        text += QStringLiteral("; check failed: ") + result.WriteFailures.join(QStringLiteral("; "));
    return text;
}

// An identifier below its own type's alignment, then odd, DWord, no address: what a
// reader of a capped output should see first.
int KindRank(const QString& status)
{
    if (status == kStatusForType)
        return 0;
    if (status == kStatusOdd)
        return 1;
    if (status == kStatusDWord)
        return 2;
    return 3;
}

// The reported identifiers, most important first: with a baseline new before known;
// then by kind; listing order within each.
std::vector<size_t> ImportanceOrder(const TCheckResult& result, const TFormatOptions& options)
{
    std::vector<size_t> order(result.ReportedCount());
    std::vector<int> rank(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        rank[i] = (IsKnown(options, i) ? 4 : 0) + KindRank(result.ReportedAt(i).Status);
    }
    std::stable_sort(order.begin(), order.end(), [&rank](size_t a, size_t b) { return rank[a] < rank[b]; });
    return order;
}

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

// With some findings left out of an output, where the rest are.
QString LeftOutText(qsizetype left, const char* why)
{
    return QStringLiteral("%1 left out: %2; the json and text formats list all of them.")
        .arg(Plural(left, "finding", "findings"), QLatin1String(why));
}

QString Fingerprint(const TRule& rule, const QString& name, const QString& listingPath)
{
    // The rule, the name and the listing's file name: an alert keeps its identity when
    // unrelated lines move the identifier, or the build folder changes.
    const QByteArray key = QByteArray(rule.Id) + '\n' + name.toUtf8() + '\n'
                           + QFileInfo(listingPath).fileName().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

// The base that relative SARIF URIs are relative to: the source root, else the
// current folder.
const QLatin1String kSarifRootId("SRCROOT");

QString SarifRootUri(const QString& sourceRoot)
{
    QString root = CleanAbsolutePath(sourceRoot.isEmpty() ? QStringLiteral(".") : sourceRoot);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/'); // a base URI names a folder
    return QUrl::fromLocalFile(root).toString(QUrl::FullyEncoded);
}

// A file's path for an output, worked out once per file: a debug build's findings come
// from far fewer sources than there are findings, and each answer asks the system for
// the current folder.
class TPathMemo {
public:
    using TFunction = QString (*)(const QString& file, const QString& sourceRoot);
    TPathMemo(TFunction function, const QString& sourceRoot) : function_(function), root_(sourceRoot) {}
    const QString& operator()(const QString& file)
    {
        auto it = memo_.constFind(file);
        if (it == memo_.cend())
            it = memo_.insert(file, function_(file, root_));
        return *it;
    }

private:
    TFunction function_;
    QString root_;
    QHash<QString, QString> memo_;
};

// A path relative to the root (a path relative to the repository is what code scanning
// shows), percent-encoded; a file URI for a file outside it.
QString SarifUri(const QString& file, const QString& sourceRoot)
{
    const QString path = ReviewPath(file, sourceRoot);
    if (QDir::isAbsolutePath(path))
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// uri: one of SarifUri; a relative one has the root's id as its base (a relative URI
// never starts with "file:", its colons being encoded).
void WriteSarifPhysical(TJsonWriter& w, const QString& uri, qint64 line)
{
    w.Key(QLatin1String("physicalLocation"));
    w.BeginObject();
    w.Key(QLatin1String("artifactLocation"));
    w.BeginObject();
    w.Field("uri", uri);
    if (!uri.startsWith(QLatin1String("file:")))
        w.Field("uriBaseId", kSarifRootId);
    w.EndObject();
    if (line > 0) {
        w.Key(QLatin1String("region"));
        w.BeginObject();
        w.Field("startLine", line);
        w.EndObject();
    }
    w.EndObject();
}

// XML 1.0 has no place for most control characters; a listing may hold any byte.
QString XmlSafe(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            c = QChar(0xFFFD);
    }
    return text;
}

QString RequiredString(const QJsonObject& object, const char* key, const QString& path, qsizetype i)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString())
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\": reported identifier %2 has no \"%3\" "
                                            "text; it is not a quorvane-check --format json output.")
                                 .arg(path)
                                 .arg(i)
                                 .arg(QLatin1String(key)));
    return v.toString();
}

} // namespace

TBaseline ReadBaseline(const QString& path)
{
    const QByteArray bytes = ReadFileBytes(path); // names the file when it cannot be read
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\" is not valid JSON (%2 at offset %3); "
                                            "it must be a quorvane-check --format json output.")
                                 .arg(path, error.errorString())
                                 .arg(error.offset));
    if (!doc.isObject() || !doc.object().value(QStringLiteral("reported")).isArray())
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\" has no \"reported\" list; it must be a "
                                            "quorvane-check --format json output.")
                                 .arg(path));
    TBaseline baseline;
    baseline.Path = path;
    const QJsonArray reported = doc.object().value(QStringLiteral("reported")).toArray();
    for (qsizetype i = 0; i < reported.size(); ++i) {
        if (!reported[i].isObject())
            throw TQuorvaneError(QStringLiteral("Baseline \"%1\": reported identifier %2 is not an "
                                                "object; it is not a quorvane-check --format json "
                                                "output.")
                                     .arg(path)
                                     .arg(i));
        const QJsonObject o = reported[i].toObject();
        TBaselineEntry e;
        e.Name = RequiredString(o, "name", path, i);
        e.Status = RequiredString(o, "status", path, i);
        e.Address = o.value(QStringLiteral("address")).toString();
        e.Size = o.value(QStringLiteral("size")).toString();
        e.Kind = o.value(QStringLiteral("kind")).toString();
        e.Line = o.value(QStringLiteral("line")).toInteger();
        baseline.Reported.push_back(std::move(e));
    }
    return baseline;
}

TBaselineComparison CompareWithBaseline(const TCheckResult& result, const TBaseline& baseline)
{
    // A name cannot hold a line break, so name LF status is a key of both.
    auto key = [](const QString& name, const QString& status) {
        return name + QLatin1Char('\n') + status;
    };
    QSet<QString> before;
    for (const TBaselineEntry& e : baseline.Reported)
        before.insert(key(e.Name, e.Status));
    QSet<QString> now;
    TBaselineComparison c;
    c.Path = baseline.Path;
    for (size_t i = 0; i < result.ReportedCount(); ++i) {
        const TIdentifierContent id = result.ReportedAt(i);
        // An object found misaligned for its type was reported before as odd or DWord
        // misaligned: the same fault, newly named.
        const auto knownAs = [&](const QString& name) {
            return before.contains(key(name, id.Status))
                   || (id.Status == kStatusForType
                       && (before.contains(key(name, kStatusOdd)) || before.contains(key(name, kStatusDWord))));
        };
        const auto keep = [&](const QString& name) {
            now.insert(key(name, id.Status));
            if (id.Status == kStatusForType) { // nor is its old status fixed
                now.insert(key(name, kStatusOdd));
                now.insert(key(name, kStatusDWord));
            }
        };
        bool known = knownAs(id.Name);
        keep(id.Name);
        // A baseline written before the debug information renamed it names it the old way.
        const QString old = i < size_t(result.ReportedOldNames.size()) ? result.ReportedOldNames[qsizetype(i)] : QString();
        if (!old.isEmpty()) {
            if (!known && knownAs(old)) {
                known = true;
                c.MatchedByOldName.emplace_back(old, id.Name);
            }
            keep(old);
        }
        c.Known.push_back(known);
        (known ? c.KnownCount : c.NewCount) += 1;
    }
    // A run that reported nothing because it failed has fixed nothing.
    if (result.Reports()) {
        QSet<QString> listed;
        for (const TBaselineEntry& e : baseline.Reported) {
            const QString k = key(e.Name, e.Status);
            if (!now.contains(k) && !listed.contains(k)) {
                c.Fixed.push_back(e);
                listed.insert(k);
            }
        }
    }
    return c;
}

int CheckExitCode(const TCheckResult& result, const TBaselineComparison* baseline)
{
    const int code = result.ExitCode();
    if (code == 1 && baseline)
        return baseline->NewCount > 0 ? 1 : 0;
    return code;
}


namespace {

// GitHub code scanning takes at most 25,000 results per run (and shows 5,000); a step
// shows 10 error annotations; a job summary holds 1 MiB.
constexpr size_t kSarifMaxResults = 25000;
constexpr int kGithubMaxErrors = 10;
constexpr qint64 kMarkdownMaxBytes = 1024 * 1024;
// Room kept for what follows the table: the notes and the fixed table's head.
constexpr qint64 kMarkdownReserve = 4096;

void WriteText(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    if (!result.Errors.isEmpty()) {
        for (const QString& error : result.Errors)
            sink.Text(error + QLatin1Char('\n'));
        return;
    }
    if (!result.Notice.isEmpty()) {
        sink.Text(result.Notice + QLatin1Char('\n'));
        return;
    }
    sink.Text(kReportCaption + QLatin1Char('\n'));
    // The body's lines as the report file holds them (UTF-8), each ended by LF, not CR LF.
    const QByteArrayView body(result.BodyFileBytes);
    for (qsizetype from = 0; from < body.size();) {
        qsizetype end = body.indexOf(QByteArrayView("\r\n"), from);
        if (end < 0)
            end = body.size();
        sink.Raw(body.sliced(from, end - from));
        sink.Raw("\n");
        from = end + 2;
    }
    // Beyond the message box's text: one line per finding, in the report's order.
    if (result.Reports() && result.Listing && result.ReportedCount() > 0) {
        sink.Text(QStringLiteral("\nWhy and fix:\n"));
        QByteArray line;
        for (size_t i = 0; i < result.ReportedCount(); ++i) {
            PrefetchFinding(result, i);
            const TRowRef r = RowOf(result, i);
            line.clear();
            if (r)
                AppendFieldUtf8(line, *r.Listing, r.Listing->NameBytes(r.Row));
            else
                line += result.ReportedAt(i).Name.toUtf8();
            line += ": ";
            AppendWhyAndFix(line, r, options.SourceRoot);
            line += '\n';
            sink.Raw(line);
        }
    }
    if (!options.Baseline || !result.Reports())
        return;
    const TBaselineComparison& b = *options.Baseline;
    sink.Text(QLatin1Char('\n') + QStringLiteral("Baseline ") + b.Path + QStringLiteral(": ")
              + BaselineCounts(b) + QLatin1Char('\n'));
    for (size_t i = 0; i < result.ReportedCount(); ++i) {
        if (IsKnown(options, i))
            continue;
        const TIdentifierContent id = result.ReportedAt(i);
        sink.Text(QStringLiteral("new: %1 at %2 [%3]: %4\n").arg(id.Name, id.Address, id.Size, id.Status));
    }
    for (const TBaselineEntry& e : b.Fixed)
        sink.Text(QStringLiteral("fixed: %1 (was %2 at %3)\n").arg(e.Name, e.Status, e.Address));
}

void WriteJsonEntry(TJsonWriter& w, const QString& name, const QString& status, const QString& address,
                    const QString& size, const QString& kind, qint64 line)
{
    w.Field("name", name);
    w.Field("status", status);
    w.Field("address", address);
    w.Field("size", size);
    w.Field("kind", kind);
    w.Field("line", line);
}

// What the store says of a reported identifier: where it is declared, its type and the
// alignment that type needs, the object before it and the gap, and the fix.
void WriteJsonFacts(TJsonWriter& w, TRowRef r, const QString& sourceRoot, TPathMemo& display)
{
    const std::optional<TSourceFacts> facts = FactsOf(r);
    w.Key(QLatin1String("source"));
    if (const std::optional<TSourceFacts> declared = DeclarationOf(r)) {
        w.BeginObject();
        w.Field("file", display(declared->File));
        w.Field("line", qint64(declared->Line));
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key(QLatin1String("type"));
    if (facts && !facts->Type.isEmpty())
        w.String(facts->Type);
    else
        w.Null();
    w.Key(QLatin1String("alignment"));
    if (facts && facts->Alignment)
        w.Number(*facts->Alignment);
    else
        w.Null();
    const qsizetype before = r ? r.Listing->RowBefore(r.Row) : -1;
    w.Key(QLatin1String("before"));
    if (before >= 0) {
        w.BeginObject();
        w.Field("name", r.Listing->Name(before));
        w.Field("address", r.Listing->Address(before));
        w.Field("size", r.Listing->Size(before));
        w.EndObject();
    } else {
        w.Null();
    }
    const std::optional<quint64> gap = before >= 0 ? r.Listing->Gap(r.Row) : std::nullopt;
    w.Key(QLatin1String("gap"));
    if (gap)
        w.Number(qint64(*gap));
    else
        w.Null();
    w.Field("fix", FixOf(r, sourceRoot));
}

void WriteJson(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    TJsonWriter w(sink);
    w.BeginObject();
    w.Field("listing", result.ListingPath);
    w.Field("tracked", result.Tracked);
    w.Field("added", result.Added);
    w.Key(QLatin1String("notificationType"));
    if (result.NotificationType)
        w.Number(*result.NotificationType);
    else
        w.Null();
    w.Field("reportOnAllMisaligned", result.Settings.ReportOnAllMisaligned);
    w.Key(QLatin1String("counts"));
    w.BeginObject();
    w.Field("identifiers", result.IdentifierCount);
    w.Field("candidates", result.CandidateCount);
    w.Field("reported", static_cast<qint64>(result.ReportedCount()));
    w.EndObject();
    TPathMemo display(&DisplaySourcePath, options.SourceRoot);
    w.Key(QLatin1String("reported"));
    w.BeginArray();
    for (size_t i = 0; i < result.ReportedCount(); ++i) {
        const TIdentifierContent id = result.ReportedAt(i);
        w.BeginObject();
        WriteJsonEntry(w, id.Name, id.Status, id.Address, id.Size, id.Kind, LineOf(result, i));
        WriteJsonFacts(w, RowOf(result, i), options.SourceRoot, display);
        if (options.Baseline)
            w.Field("baselineState", IsKnown(options, i) ? QLatin1String("unchanged") : QLatin1String("new"));
        w.EndObject();
    }
    w.EndArray();
    if (const TBaselineComparison* b = options.Baseline) {
        w.Key(QLatin1String("baseline"));
        w.BeginObject();
        w.Field("file", b->Path);
        w.Field("new", b->NewCount);
        w.Field("known", b->KnownCount);
        w.Field("fixed", static_cast<qint64>(b->Fixed.size()));
        w.EndObject();
        w.Key(QLatin1String("fixed"));
        w.BeginArray();
        for (const TBaselineEntry& e : b->Fixed) {
            w.BeginObject();
            WriteJsonEntry(w, e.Name, e.Status, e.Address, e.Size, e.Kind, e.Line);
            w.EndObject();
        }
        w.EndArray();
    }
    w.Key(QLatin1String("notice"));
    if (result.Notice.isEmpty())
        w.Null();
    else
        w.String(result.Notice);
    w.Strings("errors", result.Errors);
    w.Strings("notes", result.Notes);
    w.Strings("writeFailures", result.WriteFailures);
    w.Strings("warnings", result.Warnings);
    w.Field("exitCode", CheckExitCode(result, options.Baseline));
    w.EndObject();
    w.End();
}

void WriteJUnit(QIODevice& out, const TCheckResult& result, const TFormatOptions& options)
{
    const QString classname = QStringLiteral("quorvane-check");
    const QString failure = Failure(result);
    const int reported = static_cast<int>(result.ReportedCount());
    const bool failed = !failure.isEmpty();
    const bool unwritten = !result.WriteFailures.isEmpty();
    const int errors = (failed ? 1 : 0) + (unwritten ? 1 : 0);
    // A baseline matters only where identifiers were reported: known ones become skipped
    // test cases, so the report fails only on new ones, as the exit code does.
    const TBaselineComparison* baseline =
        options.Baseline && result.Reports() && reported > 0 ? options.Baseline : nullptr;
    const QString tests = QString::number((failed ? 1 : std::max(reported, 1)) + (unwritten ? 1 : 0));
    const QString failures = QString::number(failed ? 0 : baseline ? baseline->NewCount : reported);

    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), classname);
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failures);
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), XmlSafe(result.ListingPath));
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failures);
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("skipped"), QString::number(baseline ? baseline->KnownCount : 0));

    auto startCase = [&](const QString& name) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), classname);
        w.writeAttribute(QStringLiteral("name"), XmlSafe(name));
    };
    auto errorCase = [&](const QString& name, const QString& message) {
        startCase(name);
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), XmlSafe(message));
        w.writeCharacters(XmlSafe(message));
        w.writeEndElement();
        w.writeEndElement();
    };
    if (failed) {
        errorCase(QStringLiteral("alignment"), failure);
    } else if (reported == 0) {
        startCase(QStringLiteral("alignment"));
        w.writeEndElement();
    } else {
        for (size_t i = 0; i < result.ReportedCount(); ++i) {
            const TIdentifierContent id = result.ReportedAt(i);
            startCase(id.Name);
            const QString detail = id.Status + QStringLiteral(" at ") + id.Address;
            if (baseline && IsKnown(options, i)) {
                w.writeStartElement(QStringLiteral("skipped"));
                w.writeAttribute(QStringLiteral("message"),
                                 XmlSafe(QStringLiteral("known from the baseline: ") + detail));
            } else {
                w.writeStartElement(QStringLiteral("failure"));
                w.writeAttribute(QStringLiteral("type"), XmlSafe(id.Status));
                w.writeAttribute(QStringLiteral("message"), XmlSafe(detail));
                QString body = id.Address + QStringLiteral(" [") + id.Size + QStringLiteral("] ") + id.Name
                               + QStringLiteral(" (kind ") + id.Kind
                               + (baseline ? QStringLiteral(", new since the baseline)") : QStringLiteral(")"));
                if (const QString tail = WhyAndFix(RowOf(result, i), options.SourceRoot); !tail.isEmpty())
                    body += QLatin1Char('\n') + tail;
                w.writeCharacters(XmlSafe(body));
            }
            w.writeEndElement();
            w.writeEndElement();
        }
    }
    if (unwritten)
        errorCase(QStringLiteral("report files"), result.WriteFailures.join(QLatin1Char('\n')));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
}

void WriteSarifRules(TJsonWriter& w)
{
    w.Key(QLatin1String("rules"));
    w.BeginArray();
    for (const TRule& r : kRules) {
        w.BeginObject();
        w.Field("id", QLatin1String(r.Id));
        w.Field("name", QLatin1String(r.Name));
        w.TextObject("shortDescription", QLatin1String(r.Short) + QLatin1Char('.'));
        w.TextObject("fullDescription", QLatin1String(r.Full));
        w.TextObject("help", QLatin1String(r.Help));
        w.Key(QLatin1String("defaultConfiguration"));
        w.BeginObject();
        w.Field("level", QLatin1String("error"));
        w.EndObject();
        w.Key(QLatin1String("properties"));
        w.BeginObject();
        w.Strings("tags", {QStringLiteral("alignment")});
        w.Field("status", r.Status);
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
}

void WriteSarifNotification(TJsonWriter& w, const char* level, const QString& text)
{
    w.BeginObject();
    w.Field("level", QLatin1String(level));
    w.TextObject("message", text);
    w.EndObject();
}

void WriteSarif(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    const std::vector<size_t> order = ImportanceOrder(result, options);
    const size_t kept = std::min(order.size(), kSarifMaxResults);

    TJsonWriter w(sink);
    w.BeginObject();
    w.Field("$schema", QLatin1String("https://json.schemastore.org/sarif-2.1.0.json"));
    w.Field("version", QLatin1String("2.1.0"));
    w.Key(QLatin1String("runs"));
    w.BeginArray();
    w.BeginObject();

    w.Key(QLatin1String("tool"));
    w.BeginObject();
    w.Key(QLatin1String("driver"));
    w.BeginObject();
    w.Field("name", QLatin1String("Quorvane"));
    w.Field("version", options.ToolVersion);
    w.Field("semanticVersion", options.ToolVersion);
    WriteSarifRules(w);
    w.EndObject();
    w.EndObject();

    // A report file not written fails the invocation, but the results stay: a run
    // without them would close every open alert.
    w.Key(QLatin1String("invocations"));
    w.BeginArray();
    w.BeginObject();
    w.Field("executionSuccessful", CheckExitCode(result, options.Baseline) != 2);
    const QString failure = Failure(result);
    if (!failure.isEmpty() || !result.WriteFailures.isEmpty() || kept < order.size()
        || !result.Warnings.isEmpty()) {
        w.Key(QLatin1String("toolExecutionNotifications"));
        w.BeginArray();
        if (!failure.isEmpty())
            WriteSarifNotification(w, "error", failure);
        for (const QString& message : result.WriteFailures)
            WriteSarifNotification(w, "error", message);
        if (kept < order.size())
            WriteSarifNotification(
                w, "warning",
                LeftOutText(static_cast<qsizetype>(order.size() - kept),
                            "a SARIF run for code scanning holds at most 25,000 results, the most "
                            "important first"));
        for (const QString& message : result.Warnings)
            WriteSarifNotification(w, "warning", message);
        w.EndArray();
    }
    w.EndObject();
    w.EndArray();

    w.Key(QLatin1String("originalUriBaseIds"));
    w.BeginObject();
    w.Key(kSarifRootId);
    w.BeginObject();
    w.Field("uri", SarifRootUri(options.SourceRoot));
    w.EndObject();
    w.EndObject();

    w.Field("columnKind", QLatin1String("utf16CodeUnits"));

    TPathMemo uriOf(&SarifUri, options.SourceRoot);
    w.Key(QLatin1String("results"));
    w.BeginArray();
    for (size_t k = 0; k < kept; ++k) {
        const size_t i = order[k];
        const TIdentifierContent id = result.ReportedAt(i);
        const int ruleIndex = RuleIndex(id.Status);
        const TRule& rule = kRules[ruleIndex];
        w.BeginObject();
        w.Field("ruleId", QLatin1String(rule.Id));
        w.Field("ruleIndex", ruleIndex);
        w.Field("level", QLatin1String("error"));
        // The fix is text: no edit of the source is computed, so no "fixes" object.
        const TRowRef r = RowOf(result, i);
        QString message = QStringLiteral("%1 at %2 [%3]: %4.").arg(id.Name, id.Address, id.Size, id.Status);
        if (const QString why = WhyOf(r); !why.isEmpty())
            message += QStringLiteral(" Why: ") + why + QLatin1Char('.');
        if (const QString fix = FixOf(r, options.SourceRoot); !fix.isEmpty())
            message += QStringLiteral(" Fix: ") + fix + QLatin1Char('.');
        w.TextObject("message", message);
        // At the declaration where it is known; the listing or ELF file is then related.
        const std::optional<TSourceFacts> declared = DeclarationOf(r);
        w.Key(QLatin1String("locations"));
        w.BeginArray();
        w.BeginObject();
        if (declared)
            WriteSarifPhysical(w, uriOf(declared->File), declared->Line);
        else
            WriteSarifPhysical(w, uriOf(result.ListingPath), LineOf(result, i));
        w.EndObject();
        w.EndArray();
        if (declared) {
            w.Key(QLatin1String("relatedLocations"));
            w.BeginArray();
            w.BeginObject();
            w.Field("id", 1);
            WriteSarifPhysical(w, uriOf(result.ListingPath), LineOf(result, i));
            w.TextObject("message", QStringLiteral("%1 at %2 in %3")
                                        .arg(id.Name, id.Address,
                                             r.Listing->Elf() ? QStringLiteral("the linked file")
                                                              : QStringLiteral("the listing")));
            w.EndObject();
            w.EndArray();
        }
        w.Key(QLatin1String("partialFingerprints"));
        w.BeginObject();
        w.Field("quorvaneIdentifier/v1", Fingerprint(rule, id.Name, result.ListingPath));
        w.EndObject();
        if (options.Baseline)
            w.Field("baselineState", IsKnown(options, i) ? QLatin1String("unchanged") : QLatin1String("new"));
        w.EndObject();
    }
    w.EndArray();

    w.EndObject();
    w.EndArray();
    w.EndObject();
    w.End();
}

void WriteGithub(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    const QString path = ReviewPath(result.ListingPath, options.SourceRoot);
    const QString file = QStringLiteral("file=") + GithubEscapeProperty(path);
    int budget = kGithubMaxErrors;
    auto command = [&](const QString& line) {
        if (budget-- > 0)
            sink.Text(line + QLatin1Char('\n'));
    };
    for (const QString& error : result.Errors)
        command(QStringLiteral("::error title=quorvane-check::") + GithubEscapeData(error));
    if (!result.Notice.isEmpty())
        command(QStringLiteral("::error ") + file + QStringLiteral(",title=quorvane-check::")
                + GithubEscapeData(result.Notice));
    for (const QString& failure : result.WriteFailures)
        command(QStringLiteral("::error title=quorvane-check::") + GithubEscapeData(failure));
    TPathMemo reviewPath(&ReviewPath, options.SourceRoot);
    qsizetype notAnnotated = 0;
    for (const size_t i : ImportanceOrder(result, options)) {
        if (IsKnown(options, i))
            continue; // known from the baseline: counted in the summary, not annotated
        if (budget <= 0) {
            ++notAnnotated;
            continue;
        }
        const TIdentifierContent id = result.ReportedAt(i);
        const TRowRef r = RowOf(result, i);
        // On the declaration where it is known (a path the repository holds), else on
        // the listing.
        QString props;
        if (const std::optional<TSourceFacts> declared = DeclarationOf(r)) {
            props = QStringLiteral("file=") + GithubEscapeProperty(reviewPath(declared->File));
            if (declared->Line > 0)
                props += QStringLiteral(",line=") + QString::number(declared->Line);
        } else {
            props = file;
            if (const qint64 line = LineOf(result, i); line > 0)
                props += QStringLiteral(",line=") + QString::number(line);
        }
        props += QStringLiteral(",title=") + GithubEscapeProperty(id.Status);
        QString message = QStringLiteral("%1 at %2 [%3]").arg(id.Name, id.Address, id.Size);
        if (const QString tail = WhyAndFix(r, options.SourceRoot); !tail.isEmpty())
            message += QStringLiteral(": ") + tail;
        command(QStringLiteral("::error ") + props + QStringLiteral("::") + GithubEscapeData(message));
    }
    // A plain line: a summary that started with "::" would be taken for a command.
    QString summary = Verdict(result, options, path);
    if (notAnnotated > 0)
        summary += QStringLiteral("; %1 not annotated (a step shows at most 10 error annotations)")
                       .arg(Plural(notAnnotated, "more", "more"));
    summary.replace(QLatin1Char('\r'), QLatin1Char(' '));
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    sink.Text(summary + QLatin1Char('\n'));
}

void WriteMarkdown(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    const qint64 limit = kMarkdownMaxBytes - kMarkdownReserve;
    const QString path = ReviewPath(result.ListingPath, options.SourceRoot);
    sink.Text(QStringLiteral("**") + MarkdownEscape(Verdict(result, options, path)) + QStringLiteral("**\n"));
    qsizetype leftOut = 0;
    if (result.ReportedCount() > 0) {
        const bool withBaseline = options.Baseline != nullptr;
        sink.Text(QStringLiteral("\n| Name | Status | Address | Size | Kind | Line | Why | Fix |")
                  + (withBaseline ? QStringLiteral(" Baseline |\n") : QStringLiteral("\n")));
        sink.Text(QStringLiteral("|---|---|---|---|---|---:|---|---|")
                  + (withBaseline ? QStringLiteral("---|\n") : QStringLiteral("\n")));
        for (const size_t i : ImportanceOrder(result, options)) {
            if (leftOut > 0) {
                ++leftOut;
                continue;
            }
            const TIdentifierContent id = result.ReportedAt(i);
            const qint64 line = LineOf(result, i);
            const TRowRef r = RowOf(result, i);
            QString row = QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |")
                              .arg(MarkdownEscape(id.Name), MarkdownEscape(id.Status),
                                   MarkdownEscape(id.Address), MarkdownEscape(id.Size),
                                   MarkdownEscape(id.Kind), line > 0 ? QString::number(line) : QString(),
                                   MarkdownEscape(WhyOf(r)), MarkdownEscape(FixOf(r, options.SourceRoot)));
            if (withBaseline)
                row += IsKnown(options, i) ? QStringLiteral(" known |") : QStringLiteral(" **new** |");
            const QByteArray bytes = row.toUtf8() + '\n';
            if (sink.Written() + bytes.size() > limit) {
                leftOut = 1;
                continue;
            }
            sink.Raw(bytes);
        }
    }
    if (leftOut > 0)
        sink.Text(QStringLiteral("\n_%1_\n").arg(MarkdownEscape(
            LeftOutText(leftOut, "a job summary holds at most 1 MiB, the most important rows come first"))));
    if (options.Baseline && !options.Baseline->Fixed.empty()) {
        sink.Text(QStringLiteral("\nFixed since the baseline:\n\n| Name | Was | Address |\n|---|---|---|\n"));
        qsizetype fixedLeft = 0;
        for (const TBaselineEntry& e : options.Baseline->Fixed) {
            const QByteArray bytes = QStringLiteral("| %1 | %2 | %3 |\n")
                                         .arg(MarkdownEscape(e.Name), MarkdownEscape(e.Status),
                                              MarkdownEscape(e.Address))
                                         .toUtf8();
            if (fixedLeft > 0 || sink.Written() + bytes.size() > limit) {
                ++fixedLeft;
                continue;
            }
            sink.Raw(bytes);
        }
        if (fixedLeft > 0)
            sink.Text(QStringLiteral("\n_%1 more fixed identifiers left out: a job summary holds at most "
                                     "1 MiB._\n")
                          .arg(fixedLeft));
    }
}

QString OneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// One line per finding in the form compilers write, which IDEs, Vim's quickfix and
// Emacs' compilation mode read into a problem list: at the declaration where it is
// known, else at the listing's line (0 for an ELF file, which has none). With a
// baseline, known findings are warnings: only new ones fail, as the exit code says.
void WriteGcc(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    const QString tool = QStringLiteral("quorvane-check: error: ");
    for (const QString& error : result.Errors)
        sink.Text(tool + OneLine(error) + QLatin1Char('\n'));
    if (!result.Notice.isEmpty())
        sink.Text(tool + OneLine(result.Notice) + QLatin1Char('\n'));
    if (!result.Reports())
        return;
    TPathMemo display(&DisplaySourcePath, options.SourceRoot);
    const QString listing = DisplaySourcePath(result.ListingPath, options.SourceRoot);
    for (size_t i = 0; i < result.ReportedCount(); ++i) {
        const TIdentifierContent id = result.ReportedAt(i);
        const TRowRef r = RowOf(result, i);
        QString where;
        if (const std::optional<TSourceFacts> declared = DeclarationOf(r))
            where = display(declared->File) + QLatin1Char(':')
                    + QString::number(declared->Line);
        else
            where = listing + QLatin1Char(':') + QString::number(LineOf(result, i));
        QString line = where + (IsKnown(options, i) ? QStringLiteral(": warning: ") : QStringLiteral(": error: "))
                       + QStringLiteral("%1 %2 at %3 [%4]").arg(id.Name, id.Status, id.Address, id.Size);
        if (const QString tail = WhyAndFix(r, options.SourceRoot); !tail.isEmpty())
            line += QStringLiteral(": ") + tail;
        line += QStringLiteral(" [") + QLatin1String(kRules[RuleIndex(id.Status)].Id) + QLatin1Char(']');
        sink.Text(OneLine(line) + QLatin1Char('\n'));
    }
}

} // namespace

bool IsCheckFormat(const QString& format)
{
    return CheckFormats().contains(format);
}

const QStringList& CheckFormats()
{
    static const QStringList formats = {QStringLiteral("text"),  QStringLiteral("json"),
                                        QStringLiteral("junit"), QStringLiteral("sarif"),
                                        QStringLiteral("github"), QStringLiteral("markdown"),
                                        QStringLiteral("gcc")};
    return formats;
}

bool WriteCheckResult(QIODevice& out, const QString& format, const TCheckResult& result,
                      const TFormatOptions& options)
{
    TSink sink(out);
    if (format == QLatin1String("json"))
        WriteJson(sink, result, options);
    else if (format == QLatin1String("junit"))
        WriteJUnit(out, result, options);
    else if (format == QLatin1String("sarif"))
        WriteSarif(sink, result, options);
    else if (format == QLatin1String("github"))
        WriteGithub(sink, result, options);
    else if (format == QLatin1String("markdown"))
        WriteMarkdown(sink, result, options);
    else if (format == QLatin1String("gcc"))
        WriteGcc(sink, result, options);
    else
        WriteText(sink, result, options);
    sink.Flush();
    return !sink.Failed();
}

QByteArray FormatCheckResult(const QString& format, const TCheckResult& result,
                             const TFormatOptions& options)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteCheckResult(buffer, format, result, options);
    return bytes;
}

QByteArray CheckResultJUnit(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("junit"), result, options);
}

QByteArray CheckResultSarif(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("sarif"), result, options);
}

QByteArray CheckResultGithub(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("github"), result, options);
}

QByteArray CheckResultMarkdown(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("markdown"), result, options);
}

QString CheckSummaryLine(const TCheckResult& result, const TFormatOptions& options,
                         const QStringList& written, int exitCode)
{
    QString verdict;
    const QString failure = Failure(result);
    if (!failure.isEmpty() || !result.Tracked) {
        verdict = QStringLiteral("check failed (%1)").arg(QString(failure).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    } else {
        verdict = (result.ReportedCount() == 0)
                      ? QStringLiteral("no misaligned identifiers reported")
                      : Plural(static_cast<qsizetype>(result.ReportedCount()), "misaligned identifier reported",
                               "misaligned identifiers reported");
        if (options.Baseline)
            verdict += QStringLiteral(" (") + BaselineCounts(*options.Baseline) + QLatin1Char(')');
        if (!result.WriteFailures.isEmpty())
            verdict += QStringLiteral(", but ") + Plural(result.WriteFailures.size(), "output", "outputs")
                       + QStringLiteral(" not written");
    }
    return QStringLiteral("%1: %2; %3; exit %4")
        .arg(result.ListingPath, verdict,
             written.isEmpty() ? QStringLiteral("no files written")
                               : QStringLiteral("wrote ") + written.join(QStringLiteral(", ")))
        .arg(exitCode);
}

QString ReviewPath(const QString& listingPath, const QString& sourceRoot)
{
    const QString absolute = CleanAbsolutePath(listingPath);
    const QString root = CleanAbsolutePath(sourceRoot.isEmpty() ? QStringLiteral(".") : sourceRoot);
    const QString relative = QDir(root).relativeFilePath(absolute);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")))
        return absolute;
    return relative;
}

QString GithubEscapeData(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    out.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return out;
}

QString GithubEscapeProperty(const QString& text)
{
    QString out = GithubEscapeData(text);
    out.replace(QLatin1Char(':'), QLatin1String("%3A"));
    out.replace(QLatin1Char(','), QLatin1String("%2C"));
    return out;
}

QString MarkdownEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\r' || u == '\n') {
            out += QLatin1Char(' ');
            continue;
        }
        if (u < 0x80 && std::ispunct(static_cast<unsigned char>(u)))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
