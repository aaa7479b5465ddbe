#pragma once
// Shared helpers of the window tests: temporary listing files, a window with a
// scripted desktop and its own state folders, and the messages it showed.

#include "tests/listing/ListingTestSupport.h" // ColumnsOf
#include "mainwindow/QuorvaneMainForm.h"
#include "platform/widgets/UiPlatform.h"

// The window's controls, so tests can click and read them.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace quorvane_test {

// One entry line of a location section, in the compiler's form.
inline QString EntryLine(const QString& address, const QString& size, const QString& name)
{
    return address + QStringLiteral("    [") + size + QStringLiteral("]    ") + name;
}

// A listing with both location sections; the entry lines are taken verbatim.
inline QByteArray ListingText(const QStringList& variableLines, const QStringList& constantLines = {})
{
    QStringList lines{QStringLiteral("; some compiler output"), QString()};
    lines << QStringLiteral("//** Variables locations **")
          << QStringLiteral("//ADDRESS    SIZE    VARIABLE")
          << QStringLiteral("//-------------------------------") << variableLines << QString();
    lines << QStringLiteral("//** Constants locations **")
          << QStringLiteral("//ADDRESS    SIZE    CONSTANT")
          << QStringLiteral("//-------------------------------") << constantLines << QString();
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// A main window over a scripted desktop, with its state folders in a fresh temporary
// folder, so no test touches the user's state files.
struct TWindowFixture {
    QTemporaryDir dir;
    TScriptedPlatform* platform = nullptr; // owned by the window
    std::unique_ptr<TfrmQuorvane> window;

    // Runs on each new window before it is shown (and before its start-up).
    std::function<void(TfrmQuorvane&)> BeforeShow;

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Writes a listing file into the temporary folder and returns its path.
    QString WriteListing(const QString& name, const QStringList& variableLines,
                         const QStringList& constantLines = {}) const
    {
        const QString path = Path(name);
        return WriteBytes(path, ListingText(variableLines, constantLines)) ? path : QString();
    }

    TStateLocations Locations() const
    {
        TStateLocations l;
        l.ExeDir = Path(QStringLiteral("exe"));
        l.ConfigDir = Path(QStringLiteral("config"));
        return l;
    }

    // Creates and shows the window and waits until its start-up timer has fired.
    bool Start(const QStringList& args = {})
    {
        if (!dir.isValid())
            return false;
        QDir(dir.path()).mkpath(QStringLiteral("exe"));
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        auto scripted = std::make_unique<TScriptedPlatform>();
        platform = scripted.get();
        window = std::make_unique<TfrmQuorvane>(TCommandLine(args), std::move(scripted), Locations());
        if (BeforeShow)
            BeforeShow(*window);
        window->show();
        return QTest::qWaitFor([this] { return !window->tmrStartup->Enabled(); }, 10000);
    }

    // Number of message boxes that showed exactly this text.
    int CountMessages(const QString& text) const
    {
        int n = 0;
        for (const auto& m : platform->messages)
            n += m.text == text ? 1 : 0;
        return n;
    }

    // The last message box with exactly this text, or null.
    const TScriptedPlatform::Message* FindMessage(const QString& text) const
    {
        for (auto it = platform->messages.rbegin(); it != platform->messages.rend(); ++it) {
            if (it->text == text)
                return &*it;
        }
        return nullptr;
    }
};

} // namespace quorvane_test
