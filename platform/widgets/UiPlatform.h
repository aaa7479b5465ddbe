#pragma once
// The one seam between the window and the desktop: message boxes, file dialogs
// and the shell. The window owns one; tests install a scripted one.

#include <QAbstractListModel>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QWidget;

enum class TMsgIcon { Error, Warning, Question, Information };
enum class TMsgButtons { Ok, YesNo };
enum class TMsgAnswer { Ok, Yes, No };

class TPlatform {
public:
    virtual ~TPlatform() = default;

    // Modal message box owned by owner, captioned with caption.
    virtual TMsgAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                                  TMsgIcon icon, TMsgButtons buttons) = 0;
    // File-open dialog for one file; filter in Qt form; empty result when cancelled.
    virtual QString OpenFileName(QWidget* owner, const QString& filter) = 0;
    // Plain save-file dialog starting in initialFolder (may be empty); empty when cancelled.
    virtual QString SaveFileName(QWidget* owner, const QString& initialFolder) = 0;
    // Shows the file selected in the desktop's file manager. Failures are silent.
    virtual void ShowInFolder(const QString& path) = 0;
    // Opens the file in a plain text editor. Failures are silent.
    virtual void OpenInTextEditor(const QString& path) = 0;
    // Opens the file with the desktop's own handler for its type (a source file in the
    // user's editor or IDE). False when the desktop could not.
    virtual bool OpenWithDesktop(const QString& path) = 0;
    // Starts a program with these arguments, detached and never through a shell, so no
    // argument can change what is run. False, with the reason in error, when it cannot start.
    virtual bool StartProgram(const QString& program, const QStringList& arguments, QString& error) = 0;
};

class QListView;

// The lines of a text as a list, without a string per line: the text once, and where
// each line begins. A text document costs microseconds per line; this costs nothing
// until a line scrolls into view.
class TTextLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    TTextLinesModel(QString text, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QStringView Line(int row) const;
    const QString& Text() const { return text_; }

private:
    QString text_;
    std::vector<qsizetype> starts_; // one per line, and the end (past the last break)
};

// The message box for texts too long for a plain one (a report of many identifiers):
// the same caption, icon, text and buttons, never taller than the screen's available
// height; the text scrolls inside it and can be selected and copied.
class TScrollingMessageBox : public QDialog {
    Q_OBJECT
public:
    TScrollingMessageBox(QWidget* owner, const QString& caption, const QString& text, TMsgIcon icon,
                         TMsgButtons buttons);
    // More lines (or characters) than a plain message box shows well.
    static bool NeedsScrolling(const QString& text);

    // One row per line; rows can be selected and copied (Ctrl+C, or Copy for all).
    QListView* TextView() const { return text_; }
    const TTextLinesModel* Lines() const { return lines_; }
    QLabel* IconLabel() const { return icon_; }
    // The answer's button (Ok, Yes or No), null when the box has no such button.
    QPushButton* Button(TMsgAnswer answer) const;
    QPushButton* CopyButton() const { return copy_; }
    TMsgAnswer Answer() const { return answer_; }

private:
    void CopySelectedLines() const;

    TTextLinesModel* lines_;
    QListView* text_;
    QLabel* icon_;
    QDialogButtonBox* buttons_;
    QPushButton* copy_;
    TMsgAnswer answer_;
};

// Places a dialog centred on its owner's window, inside the owner's screen.
void CentreOnOwner(QWidget* dialog, QWidget* owner);

// The real desktop.
class TDesktopPlatform : public TPlatform {
public:
    TMsgAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                          TMsgIcon icon, TMsgButtons buttons) override;
    QString OpenFileName(QWidget* owner, const QString& filter) override;
    QString SaveFileName(QWidget* owner, const QString& initialFolder) override;
    void ShowInFolder(const QString& path) override;
    void OpenInTextEditor(const QString& path) override;
    bool OpenWithDesktop(const QString& path) override;
    bool StartProgram(const QString& program, const QStringList& arguments, QString& error) override;
};

// Scripted answers and a record of what was asked, for tests.
class TScriptedPlatform : public TPlatform {
public:
    struct Message {
        QString caption;
        QString text;
        TMsgIcon icon;
        TMsgButtons buttons;
    };
    struct ShellCall {
        QString verb; // "folder", "editor", "desktop" or "run"
        QString path; // the file; for "run" the program
        QStringList arguments = {}; // "run" only
    };

    std::vector<Message> messages;
    std::deque<TMsgAnswer> answers; // for YesNo boxes; Yes when empty
    std::deque<QString> openFileNames; // empty string = cancelled; cancelled when empty
    std::vector<QString> openFilters; // the filter of each open dialog shown
    std::deque<QString> saveFileNames;
    std::vector<QString> saveDialogFolders;
    std::vector<ShellCall> shellCalls;
    // Answers of OpenWithDesktop and StartProgram (the call is recorded either way).
    bool desktopOpens = true;
    QString startFailure; // non-empty: StartProgram fails with this reason
    // Called while a message box is "open", to act as the event loop would.
    std::function<void(const Message&)> onMessage;

    TMsgAnswer MessageBox(QWidget*, const QString& caption, const QString& text, TMsgIcon icon,
                          TMsgButtons buttons) override;
    QString OpenFileName(QWidget*, const QString& filter) override;
    QString SaveFileName(QWidget*, const QString& initialFolder) override;
    void ShowInFolder(const QString& path) override;
    void OpenInTextEditor(const QString& path) override;
    bool OpenWithDesktop(const QString& path) override;
    bool StartProgram(const QString& program, const QStringList& arguments, QString& error) override;

    QString LastText() const { return messages.empty() ? QString() : messages.back().text; }
};
