// The json format: the whole run, every finding with its facts from the store; what
// a baseline reads back (Baseline.cpp).

#include "check/FormatCommon.h"
#include "check/FormatStream.h"

namespace quorvane_formats {

namespace {

// Streams a check result as one JSON object: the run's data first, then the reported findings, the
// baseline comparison if there is one, and last the messages and the exit code. Nothing is
// collected beforehand, so the order of the writer calls is the order of the output, and a key
// must be followed by its one value. A reported finding and a fixed baseline entry open with the
// same members from one helper; a reported one then adds facts looked up through its row
// reference.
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
    // This line number counts in the declaring source file, unlike the entry's own line, which
    // comes from LineOf.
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
    // -1 stands for no object before, so a reference without a row and a negative RowBefore both
    // end in null for "before" and "gap".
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
    // The gap is asked for only when an object precedes the row; a missing one is written as null,
    // so that it differs from a gap of 0.
    const std::optional<quint64> gap = before >= 0 ? r.Listing->Gap(r.Row) : std::nullopt;
    w.Key(QLatin1String("gap"));
    if (gap)
        w.Number(qint64(*gap));
    else
        w.Null();
    w.Field("fix", FixOf(r, sourceRoot));
}

} // namespace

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
    // The cast picks the qint64 overload of Field: a size_t converts equally well to qint64, int
    // and bool, and the call would be ambiguous.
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
    // Without a baseline the "baseline" and "fixed" members are absent, not null, as is
    // "baselineState" in each finding.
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
    // Adds only the last line feed; bytes still in the sink's buffer go out when it is flushed or
    // destroyed.
    w.End();
}

} // namespace quorvane_formats
