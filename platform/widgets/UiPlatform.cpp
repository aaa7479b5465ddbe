#include "platform/widgets/UiPlatform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#ifdef QUORVANE_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

TMsgAnswer TDesktopPlatform::MessageBox(QWidget* owner, const QString& caption,
                                        const QString& text, TMsgIcon icon,
                                        TMsgButtons buttons)
{
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case TMsgIcon::Error: qicon = QMessageBox::Critical; break;
    case TMsgIcon::Warning: qicon = QMessageBox::Warning; break;
    case TMsgIcon::Question: qicon = QMessageBox::Question; break;
    case TMsgIcon::Information: qicon = QMessageBox::Information; break;
    }
    QMessageBox box(qicon, caption, text,
                    buttons == TMsgButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No)
                                                  : QMessageBox::Ok,
                    owner);
    if (buttons == TMsgButtons::YesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    const int r = box.exec();
    if (buttons == TMsgButtons::Ok)
        return TMsgAnswer::Ok;
    return r == QMessageBox::Yes ? TMsgAnswer::Yes : TMsgAnswer::No;
}

QString TDesktopPlatform::OpenFileName(QWidget* owner, const QString& filter)
{
    QFileDialog dialog(owner, QString(), QString(), filter);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed missing name fails later, when read
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

QString TDesktopPlatform::SaveFileName(QWidget* owner, const QString& initialFolder)
{
    const QString name = QFileDialog::getSaveFileName(owner, QString(), initialFolder);
    return name.isEmpty() ? QString() : QDir::toNativeSeparators(name);
}

// The path always travels as one argument, never inside a command string.
void TDesktopPlatform::ShowInFolder(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
#if defined(Q_OS_WIN)
    QProcess::startDetached(QStringLiteral("explorer.exe"),
                            {QStringLiteral("/select,"), QDir::toNativeSeparators(absolute)});
#elif defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-R"), absolute});
#else
#ifdef QUORVANE_HAVE_DBUS
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
#endif
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
#endif
}

void TDesktopPlatform::OpenInTextEditor(const QString& path)
{
#if defined(Q_OS_WIN)
    QProcess::startDetached(QStringLiteral("notepad.exe"), {QDir::toNativeSeparators(path)});
#elif defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-t"), path});
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
#endif
}

TMsgAnswer TScriptedPlatform::MessageBox(QWidget*, const QString& caption, const QString& text,
                                         TMsgIcon icon, TMsgButtons buttons)
{
    messages.push_back({caption, text, icon, buttons});
    if (onMessage)
        onMessage(messages.back());
    if (buttons == TMsgButtons::Ok)
        return TMsgAnswer::Ok;
    if (answers.empty())
        return TMsgAnswer::Yes;
    const TMsgAnswer a = answers.front();
    answers.pop_front();
    return a;
}

QString TScriptedPlatform::OpenFileName(QWidget*, const QString& filter)
{
    openFilters.push_back(filter);
    if (openFileNames.empty())
        return {};
    QString name = openFileNames.front();
    openFileNames.pop_front();
    return name;
}

QString TScriptedPlatform::SaveFileName(QWidget*, const QString& initialFolder)
{
    saveDialogFolders.push_back(initialFolder);
    if (saveFileNames.empty())
        return {};
    QString name = saveFileNames.front();
    saveFileNames.pop_front();
    return name;
}

void TScriptedPlatform::ShowInFolder(const QString& path)
{
    shellCalls.push_back({QStringLiteral("folder"), path});
}

void TScriptedPlatform::OpenInTextEditor(const QString& path)
{
    shellCalls.push_back({QStringLiteral("editor"), path});
}
