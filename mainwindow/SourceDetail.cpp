// What the debug information and the addresses say about an identifier: the Type,
// Declared at and Why columns of the identifier tables, the detail pane of the selected
// identifier, and Open Declaration, which opens its source file at its line.

#include "mainwindow/QuorvaneMainForm.h"

#include "check/Findings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

namespace {

// The longest folder that holds both folders ("/" separators): "/" for two absolute
// paths that share nothing else, empty for none.
QString CommonFolder(const QString& a, const QString& b)
{
    const QStringList pa = a.split(u'/');
    const QStringList pb = b.split(u'/');
    qsizetype n = 0;
    while (n < pa.size() && n < pb.size() && pa[n] == pb[n])
        ++n;
    const QString folder = pa.mid(0, n).join(u'/');
    return folder.isEmpty() && n > 0 ? QStringLiteral("/") : folder;
}

// One argument of the editor command with %f (the file), %l (the line) and %% (a
// percent sign) put in. Done per argument after the split, so a file name with spaces
// or shell characters stays one argument and is never read as anything else.
QString Substitute(const QString& argument, const QString& file, quint32 line, bool& usedFile)
{
    QString out;
    out.reserve(argument.size() + file.size());
    for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument[i] == u'%' && i + 1 < argument.size()) {
            const QChar next = argument[i + 1];
            if (next == u'f') {
                out += file;
                usedFile = true;
                ++i;
                continue;
            }
            if (next == u'l') {
                out += QString::number(line);
                ++i;
                continue;
            }
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += argument[i];
    }
    return out;
}

} // namespace

qsizetype TfrmQuorvane::ListingRowOf(const TVirtualTable* table, int row) const
{
    if (row < 0)
        return -1;
    if (table == vstAllIdentifiers)
        return row < LoadedLstFile.Count() ? row : -1;
    const int file = SelectedFileIndex();
    if (table != vstIdentifiers || file < 0 || file >= LstFiles.Count())
        return -1;
    const QStringList& names = LstFiles.LstFileAt(file).Names;
    // Only the selected file's own listing speaks for its entries.
    if (row >= names.size() || LoadedLstFile.Count() == 0
        || LoadedLstFile.FilePath != LstFiles.ResolvedPath(file))
        return -1;
    // Both look-ups index the names once per listing; a cell then costs O(1).
    const qsizetype found = LoadedLstFile.FindRow(names[row]);
    return found >= 0 ? found : LoadedLstFile.FindOldName(names[row]);
}

QString TfrmQuorvane::SourceRoot() const
{
    if (!sourceRoot_) {
        // Once per listing: the folder all its sources share, as the names of its file
        // statics are given relative to it ("s_x (a/util.c)").
        QString root;
        bool first = true;
        QString last; // sources come in runs of one file; compare each file once per run
        for (qsizetype r = 0; r < LoadedLstFile.Count(); ++r) {
            const std::optional<TSourceFacts> source = LoadedLstFile.Source(r);
            if (!source || source->File.isEmpty() || source->File == last)
                continue;
            last = source->File;
            const QString folder = QFileInfo(QDir::fromNativeSeparators(source->File)).path();
            root = first ? folder : CommonFolder(root, folder);
            first = false;
            if (root.isEmpty())
                break;
        }
        // A root of the whole file system says nothing; the paths are shown as they are.
        if (root == QLatin1String("/") || (root.size() <= 3 && root.endsWith(u':')))
            root.clear();
        sourceRoot_ = root;
    }
    return *sourceRoot_;
}

QString TfrmQuorvane::DeclaredAt(qsizetype listingRow) const
{
    const std::optional<TSourceFacts> source = listingRow >= 0 ? LoadedLstFile.Source(listingRow) : std::nullopt;
    if (!source || source->File.isEmpty())
        return {};
    QString text = DisplaySourcePath(source->File, SourceRoot());
    if (source->Line > 0)
        text += QLatin1Char(':') + QString::number(source->Line);
    return text;
}

QString TfrmQuorvane::SourceColumnText(qsizetype listingRow, int column) const
{
    if (listingRow < 0 || listingRow >= LoadedLstFile.Count())
        return {};
    switch (column) {
    case 5: {
        const std::optional<TSourceFacts> source = LoadedLstFile.Source(listingRow);
        return source ? source->Type : QString();
    }
    case 6: return DeclaredAt(listingRow);
    case 7: return WhyText(LoadedLstFile, listingRow);
    default: return {};
    }
}

void TfrmQuorvane::ConnectDetail()
{
    for (TVirtualTable* table : {vstAllIdentifiers, vstIdentifiers}) {
        connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, table] { Guard([&] { ShowDetailOf(table); }); });
        connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, table] {
            if (detailTable_ == table)
                Guard([&] { RefreshDetail(); });
        });
        // A press makes the table the pane's subject, also on its current row.
        connect(table, &TVirtualTable::MouseDown, this,
                [this, table] { Guard([&] { ShowDetailOf(table); }); });
        connect(table->Model(), &QAbstractItemModel::modelReset, this, [this, table] {
            if (detailTable_ == table)
                Guard([&] { RefreshDetail(); });
        });
        connect(table, &QWidget::customContextMenuRequested, this, [this, table](QPoint pos) {
            Guard([&] { ShowDetailOf(table); });
            pmIdentifiers->popup(table->viewport()->mapToGlobal(pos));
        });
    }
    // The notification table's rows stand for another file's entries now.
    connect(vstFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (detailTable_ == vstIdentifiers)
            Guard([&] { RefreshDetail(); });
    });
}

void TfrmQuorvane::ShowDetailOf(TVirtualTable* table)
{
    detailTable_ = table;
    RefreshDetail();
}

qsizetype TfrmQuorvane::DetailListingRow() const
{
    if (!detailTable_)
        return -1;
    // The current row while it is selected; else the first selected one.
    int row = -1;
    const QModelIndex current = detailTable_->currentIndex();
    if (current.isValid()) {
        const int source = detailTable_->Model()->SourceRow(current.row());
        if (detailTable_->IsSelected(source))
            row = source;
    }
    if (row < 0)
        row = detailTable_->FirstSelected();
    return ListingRowOf(detailTable_, row);
}

void TfrmQuorvane::RefreshDetail()
{
    const qsizetype r = DetailListingRow();
    const std::optional<TSourceFacts> source = r >= 0 ? LoadedLstFile.Source(r) : std::nullopt;
    const bool canOpen = source && !source->File.isEmpty() && source->Line > 0;
    OpenDeclaration1->setEnabled(canOpen);
    btnOpenDeclaration->setEnabled(canOpen);
    const QString text = DetailText();
    if (pnlDetail->toPlainText() != text)
        pnlDetail->setPlainText(text);
}

QString TfrmQuorvane::DetailText() const
{
    if (!detailTable_)
        return {};
    const qsizetype r = DetailListingRow();
    if (r < 0) {
        // A notification-list entry that the loaded listing does not hold.
        const int file = SelectedFileIndex();
        const int row = detailTable_ == vstIdentifiers ? detailTable_->FirstSelected() : -1;
        if (row < 0 || file < 0 || file >= LstFiles.Count())
            return {};
        const TLstFile& tracked = LstFiles.LstFileAt(file);
        if (row >= tracked.Names.size())
            return {};
        return tracked.Names[row] + QStringLiteral("  ")
               + (row < tracked.Statuses.size() ? tracked.Statuses[row] : QString())
               + QStringLiteral("\nNot in the loaded listing.");
    }

    const TListing& l = LoadedLstFile;
    QStringList lines;
    lines << QStringLiteral("%1  %2 at %3 [%4]").arg(l.Name(r), l.Status(r), l.Address(r), l.Size(r));

    // What the pane shows without scrolling comes first; a packed structure's members,
    // which may be many, come last.
    const std::optional<TSourceFacts> source = l.Source(r);
    if (source) {
        const QString at = DeclaredAt(r);
        if (!at.isEmpty()) {
            // The whole path beside the short one, which is relative to the sources' folder.
            QString line = QStringLiteral("Declared at: ") + at;
            if (DisplaySourcePath(source->File, SourceRoot()) != QDir::fromNativeSeparators(source->File))
                line += QStringLiteral("   (") + QDir::toNativeSeparators(source->File) + QLatin1Char(')');
            lines << line;
        }
        QString type = source->Type.isEmpty() ? QStringLiteral("unknown") : source->Type;
        if (source->Alignment)
            type += QStringLiteral(", needs %1-byte alignment").arg(*source->Alignment);
        else
            type += QStringLiteral(", alignment unknown");
        lines << QStringLiteral("Type: ") + type;
    } else if (l.Elf()) {
        lines << QStringLiteral("No debug information for it: build with -g for its type and declaration.");
    }

    const QString why = WhyText(l, r);
    if (!why.isEmpty())
        lines << QStringLiteral("Why here: ") + why;
    const QString fix = FixText(l, r, SourceRoot());
    if (!fix.isEmpty())
        lines << QStringLiteral("Fix: ") + fix;

    if (source && !source->Members.empty()) {
        lines << QStringLiteral("Members of the packed structure:");
        for (const TPackedMember& m : source->Members) {
            const QString needs = m.Alignment ? QString::number(*m.Alignment) : QStringLiteral("?");
            lines << QStringLiteral("    %1: %2 at offset %3, its type needs %4")
                         .arg(m.Name, m.Type.isEmpty() ? QStringLiteral("?") : m.Type)
                         .arg(m.Offset)
                         .arg(needs);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void TfrmQuorvane::OpenDeclaration1Click()
{
    const qsizetype r = DetailListingRow();
    const std::optional<TSourceFacts> source = r >= 0 ? LoadedLstFile.Source(r) : std::nullopt;
    // Disabled then; a click that was on its way does nothing.
    if (!source || source->File.isEmpty() || source->Line == 0)
        return;
    const QString file = QDir::toNativeSeparators(source->File);
    const QString name = LoadedLstFile.Name(r);
    if (!QFileInfo(source->File).isFile()) {
        Msg(QStringLiteral("The source file \"%1\" that declares %2 was not found.").arg(file, name),
            TMsgIcon::Error);
        return;
    }
    const QString command = MisalignedSettings.EditorCommand.trimmed();
    if (command.isEmpty()) {
        // The desktop's handler takes no line number: the file opens at its top.
        if (!Platform().OpenWithDesktop(source->File))
            Msg(QStringLiteral("The desktop could not open \"%1\".").arg(file), TMsgIcon::Error);
        return;
    }
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty()) {
        Msg(QStringLiteral("The editor command \"%1\" of the settings names no program.").arg(command),
            TMsgIcon::Error);
        return;
    }
    bool usedFile = false;
    for (QString& argument : arguments)
        argument = Substitute(argument, file, source->Line, usedFile);
    // A bare program ("gedit") still gets the file.
    if (!usedFile)
        arguments << file;
    const QString program = arguments.takeFirst();
    QString error;
    if (!Platform().StartProgram(program, arguments, error))
        Msg(QStringLiteral("The editor command \"%1\" could not be started: %2 (%3).")
                .arg(command, program, error),
            TMsgIcon::Error);
}
