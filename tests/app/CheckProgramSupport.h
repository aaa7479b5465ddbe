#pragma once
// Shared fixture of the tests that run quorvane-check as a program: a temporary folder
// with its own copy of the binary (so its default state files, "beside the executable",
// are the test's own), files in that folder, runs with their output captured, the
// listings they read and a JUnit report read back.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <vector>

namespace quorvane_test {

struct TRun {
    int code = -1; // -1: did not finish, or crashed
    QString out;
    QString err;
};

inline const QByteArray kListingVariables =
    "; compiler output\r\n"
    "//** Variables locations **\r\n"
    "//ADDRESS    SIZE    VARIABLE\r\n"
    "//-----------------------------\r\n"
    "0xA0000000    [4]    varOk\r\n"
    "0xA0000001    [1]    varOdd\r\n"
    "0xA0000002    [2]    varDw\r\n";
inline const QByteArray kListingConstants =
    "\r\n"
    "//** Constants locations **\r\n"
    "//ADDRESS    SIZE    CONSTANT\r\n"
    "//-----------------------------\r\n"
    "0xB0000003    [4]    constOdd\r\n"
    "0xB0000004    [4]    constOk\r\n";

// varOk and constOk aligned, varOdd and constOdd at odd addresses, varDw off a DWord
// boundary. Line numbers: varOk 5, varOdd 6, varDw 7, constOdd 12, constOk 13.
inline const QByteArray kListing = kListingVariables + kListingConstants;

// kListing and one more variable, on line 8, whose line begins with a blank so that its
// address is not read ("Not found"); the constants move one line down (constOdd 13).
inline const QByteArray kListingWithLostVar =
    kListingVariables + " 0xA0000010   [4]    lostVar\r\n" + kListingConstants;

// The text format's report as the window's message box shows it: what comes before the
// block that says why each identifier sits where it does.
inline QString BoxPart(const QString& out)
{
    const qsizetype at = out.indexOf(QStringLiteral("\nWhy and fix:\n"));
    return at < 0 ? out : out.left(at);
}

// A list-file section tracking path with names and notification type.
inline QByteArray ListEntry(const QString& path, const QStringList& names, int type)
{
    QByteArray ini = "[" + path.toUtf8() + "]\r\nIdentifierCount=" + QByteArray::number(names.size()) + "\r\n";
    for (int j = 0; j < names.size(); ++j)
        ini += "Id_" + QByteArray::number(j) + "=" + names[j].toUtf8() + "\r\n";
    return ini + "NotificationType=" + QByteArray::number(type) + "\r\n\r\n";
}

// A JUnit report read back: the suite's counts and each test case's outcome.
struct TJUnitCase {
    QString name;
    QString outcome; // "failure", "error", "skipped"; empty: passed
    QString message;
};
struct TJUnitReport {
    QString error; // the XML reader's; empty when the report is well-formed
    QString suiteFailures, suiteErrors;
    std::vector<TJUnitCase> cases;

    // The names, or the messages, of the cases with outcome.
    QStringList Names(const QString& outcome) const { return Collect(outcome, &TJUnitCase::name); }
    QStringList Messages(const QString& outcome) const { return Collect(outcome, &TJUnitCase::message); }
    // The first case named name; an empty one when there is none.
    TJUnitCase Case(const QString& name) const
    {
        for (const TJUnitCase& c : cases)
            if (c.name == name)
                return c;
        return {};
    }

private:
    QStringList Collect(const QString& outcome, QString TJUnitCase::*field) const
    {
        QStringList values;
        for (const TJUnitCase& c : cases)
            if (c.outcome == outcome)
                values << c.*field;
        return values;
    }
};

inline TJUnitReport ReadJUnit(const QString& text)
{
    TJUnitReport report;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attribute = [&xml](const char* name) { return xml.attributes().value(name).toString(); };
        if (xml.name() == u"testsuite") {
            report.suiteFailures = attribute("failures");
            report.suiteErrors = attribute("errors");
        } else if (xml.name() == u"testcase") {
            report.cases.push_back({attribute("name"), {}, {}});
        } else if (xml.name() == u"failure" || xml.name() == u"error" || xml.name() == u"skipped") {
            if (report.cases.empty()) // an outcome outside any test case still counts
                report.cases.emplace_back();
            report.cases.back().outcome = xml.name().toString();
            report.cases.back().message = attribute("message");
        }
    }
    if (xml.hasError())
        report.error = xml.errorString();
    return report;
}

class CheckProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString exe;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("exe"));
        exe = Path("exe/quorvane-check");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_BINARY_DIR "/quorvane-check"), exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    }

    // name: relative to the temporary folder.
    QString Path(const QString& name) const { return QDir::cleanPath(dir.filePath(name)); }
    QString DefaultList() const { return Path("exe/Quorvane.ini"); }
    QString DefaultSettings() const { return Path("exe/QuorvaneSettings.ini"); }

    // Makes the folders on the way.
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray Read(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Runs program in cwd (relative to the temporary folder).
    TRun Run(const QString& program, const QStringList& args, const QString& cwd = {}) const
    {
        QProcess p;
        p.setWorkingDirectory(Path(cwd));
        p.start(program, args);
        TRun r;
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // Runs the check in the temporary folder, so relative paths are relative to it.
    TRun Check(const QStringList& args) const { return Run(exe, args); }
    TRun Check(const QString& cwd, const QStringList& args) const { return Run(exe, args, cwd); }

    // The default list file, tracking path with names and type.
    void Track(const QString& path, const QStringList& names, int type) const
    {
        Write("exe/Quorvane.ini", ListEntry(path, names, type));
    }
    // The default settings file, with keys in its [Settings] section.
    void Settings(const QByteArray& keys) const { Write("exe/QuorvaneSettings.ini", "[Settings]\r\n" + keys); }
};

} // namespace quorvane_test
