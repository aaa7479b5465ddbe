// The junit format: JUnit XML, one failing test case per finding (skipped when a
// baseline knows it), written through QXmlStreamWriter.

#include "check/FormatCommon.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace quorvane_formats {

namespace {

// XML 1.0 has no place for most control characters; a listing may hold any byte.
QString XmlSafe(QString text)
{
    // Replaces unit by unit in place, so the length stays the same and surrogate pairs pass
    // untouched. Escaping of < and & is left to QXmlStreamWriter; this handles only characters XML
    // cannot carry even when escaped.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            c = QChar(0xFFFD);
    }
    return text;
}

} // namespace

// The totals are attributes of the opening elements, so they are worked out before any test case
// is written. They must follow the same branches as the cases below, or the report contradicts
// itself.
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
    // A failed run counts as one case whatever was reported, and a run without findings as one
    // passing case. Unwritten report files add another: 3 findings and a write failure make 4.
    const QString tests = QString::number((failed ? 1 : std::max(reported, 1)) + (unwritten ? 1 : 0));
    // With a NewCount of 3 and a KnownCount of 2, five findings give 3 failures and 2 skipped. A
    // failed run shows under errors instead.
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

    // Leaves the testcase element open, so each caller must close it after adding its content.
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
        // A test case without children counts as passed, so a run without findings still shows one
        // result.
        startCase(QStringLiteral("alignment"));
        w.writeEndElement();
    } else {
        for (size_t i = 0; i < result.ReportedCount(); ++i) {
            const TIdentifierContent id = result.ReportedAt(i);
            startCase(id.Name);
            const QString detail = id.Status + QStringLiteral(" at ") + id.Address;
            // Known findings get only the short detail; the why and fix are worked out just for
            // those that fail.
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
            // Closes the skipped or failure element, then the test case that startCase opened.
            w.writeEndElement();
            w.writeEndElement();
        }
    }
    // Stands apart from the branches above, so findings stay in the report even when another
    // output could not be written.
    if (unwritten)
        errorCase(QStringLiteral("report files"), result.WriteFailures.join(QLatin1Char('\n')));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
}

} // namespace quorvane_formats
