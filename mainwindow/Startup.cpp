#include "mainwindow/QuorvaneMainForm.h"

#include "elf/ElfReader.h"
#include "listing/ListingParser.h"
#include "check/Report.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <numeric>

namespace {

// Designed sizes of the window's bands and its control column.
constexpr int kClientWidth = 999;
constexpr int kClientHeight = 527;
constexpr int kControlColumnWidth = 241;


std::vector<TColumnDef> IdentifierColumns()
{
    return {{QStringLiteral("T"), 30, 0},
            {QStringLiteral("Identifier name"), 370, 370},
            {QStringLiteral("Current Status"), 150, 150,
             {QStringLiteral("Misaligned (odd address)"), QStringLiteral("Misaligned (to DWord)"),
              QStringLiteral("Misaligned (for its type)")}},
            {QStringLiteral("Address"), 120, 120, {QStringLiteral("0xA0000000")}},
            {QStringLiteral("Size [B]"), 60, 60},
            // After the designed columns, from debug information where the file has it
            // (Why from the addresses alone, so listings have it too).
            {QStringLiteral("Type"), 110, 0, {QStringLiteral("const uint16_t[12]")}},
            {QStringLiteral("Declared at"), 150, 0, {QStringLiteral("src/drivers/uart.c:1234")}},
            {QStringLiteral("Why"), 320, 0,
             {QStringLiteral("after g_rx_buffer at 0x20000010 [6], gap 2 bytes")}}};
}

// A group box at its designed size, or larger where the font needs it; it keeps that
// size however the window is resized.
void FixGroupSize(QWidget* group, int width, int height)
{
    group->setFixedSize(group->sizeHint().expandedTo(QSize(width, height)));
}

QPushButton* MakeButton(const QString& caption, const QString& hint, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

QCheckBox* MakeCheckBox(const QString& caption, const QString& hint, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setToolTip(hint);
    return c;
}

} // namespace

TBandSplitter::TBandSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent)
{
    // What the user drags to is kept, whatever the window's height does later.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        const QList<int> now = sizes();
        upper_ = {now.value(0), now.value(1)};
    });
}

void TBandSplitter::SetUpperHeights(int first, int second)
{
    upper_ = {first, second};
    Apply();
}

void TBandSplitter::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    Apply();
}

void TBandSplitter::Apply()
{
    if (count() != 3)
        return;
    const QList<int> now = sizes();
    const int total = now.value(0) + now.value(1) + now.value(2);
    if (total <= 0)
        return;
    // The lowest band takes what the upper two leave; where the window is too low for
    // all three, the upper ones give way, down to what their controls need.
    const int min0 = widget(0)->minimumHeight();
    const int min1 = widget(1)->minimumHeight();
    const int min2 = widget(2)->minimumHeight();
    int first = std::max(upper_.first, min0);
    int second = std::max(upper_.second, min1);
    second = std::max(min1, std::min(second, total - first - min2));
    first = std::max(min0, std::min(first, total - second - min2));
    const QList<int> wanted{first, second, std::max(min2, total - first - second)};
    if (wanted != now)
        setSizes(wanted);
}

TfrmQuorvane::TfrmQuorvane(TCommandLine args, std::unique_ptr<TPlatform> platform,
                           std::optional<TStateLocations> locations, QWidget* parent)
    : QMainWindow(parent),
      args_(std::move(args)),
      platform_(platform ? std::move(platform) : std::make_unique<TDesktopPlatform>()),
      locations_(locations ? *locations : TStateLocations::ForThisProcess())
{
    BuildControls();
    ConnectHandlers();
    SetUpLiveReload();
    setWindowIcon(ApplicationIcon());
    designedSize_ = size();
    FormCreate();
}

TfrmQuorvane::~TfrmQuorvane()
{
    // The controls call back into members while they are torn down (cell texts,
    // focus changes); remove them while those members still exist.
    for (TTimer* t : {tmrStartup, tmrSelectFileInList, tmrSearchForAllIdentifiers, tmrSearchForIdentifiers})
        t->SetEnabled(false);
    // The detail pane goes with the tables; their last selection changes must not reach it.
    for (TVirtualTable* table : {vstFiles, vstAllIdentifiers, vstIdentifiers}) {
        table->selectionModel()->disconnect(this);
        table->Model()->disconnect(this);
    }
    detailTable_ = nullptr;
    delete takeCentralWidget();
    FormDestroy();
}

void TfrmQuorvane::BuildControls()
{
    setWindowTitle(kAppTitle);
    setAcceptDrops(true);
    // Set first, so every control is built (and every default width measured) in it.
    setFont(DesignFont());

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(8, 0, 8, 8);
    // The three bands (a table with its caption, and the controls beside it) share the
    // height through a splitter, so the user can give a large listing's table the room.
    splBands = new TBandSplitter(central);
    splBands->setObjectName(QStringLiteral("splBands"));
    splBands->setChildrenCollapsible(false);
    splBands->setHandleWidth(6);
    outer->addWidget(splBands);
    std::vector<QWidget*> controlColumns;
    auto addBand = [&](QLayout* left, QLayout* right) {
        auto* band = new QWidget(splBands);
        auto* row = new QHBoxLayout(band);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addLayout(left, 1);
        auto* column = new QWidget(band);
        column->setLayout(right);
        right->setContentsMargins(0, 0, 0, 0);
        row->addWidget(column);
        controlColumns.push_back(column);
        splBands->addWidget(band);
    };

    // ---- tracked files band
    {
        auto* left = new QVBoxLayout;
        lblFiles = new QLabel(QStringLiteral("LST Files:"), central);
        vstFiles = new TVirtualTable(central);
        vstFiles->setObjectName(QStringLiteral("vstFiles"));
        vstFiles->SetColumns({{QStringLiteral("File path"), 500, 500},
                              {QStringLiteral("Notified entry count"), 120, 120},
                              {QStringLiteral("Notification type"), 110, 110,
                               {QStringLiteral("Must be aligned")}}});
        vstFiles->SetMultiSelect(false);
        // Its selection changes only where a load follows: press and navigation keys.
        vstFiles->SetDragSelect(false);
        vstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
        left->addWidget(lblFiles);
        left->addWidget(vstFiles, 1);

        auto* right = new QVBoxLayout;
        right->setSpacing(3);
        btnAddLstFile = MakeButton(
            QStringLiteral("Add Lst File To List..."),
            QStringLiteral("Adds the lst file path to list, without a list of identifiers. "
                           "Those should be added later from \"Update Identifier\" button."),
            central);
        btnUpdateLstFile = MakeButton(QStringLiteral("Update Lst File Settings"),
                                      QStringLiteral("Update settings like Notification Type"),
                                      central);
        btnRemoveLstFile =
            MakeButton(QStringLiteral("Remove Lst File From List..."), QString(), central);
        rdgrpNotificationType = new TRadioGroup(
            QStringLiteral("Notification Type"),
            {QStringLiteral("Added items must be aligned"), QStringLiteral("Added items are ignored")},
            central);
        rdgrpNotificationType->setToolTip(
            QStringLiteral("Click \"Update Lst File Settings\" button to save your setting if you "
                           "change this option."));
        rdgrpNotificationType->SetItemIndex(0);
        btnSettings = MakeButton(QStringLiteral("Settings..."),
                                 QStringLiteral("Set how the misaligned addresses will be reported."),
                                 central);
        auto* buttons = new QHBoxLayout;
        auto* buttonColumn = new QVBoxLayout;
        buttonColumn->setSpacing(3);
        buttonColumn->addWidget(btnAddLstFile);
        buttonColumn->addWidget(btnUpdateLstFile);
        buttonColumn->addWidget(btnRemoveLstFile);
        buttons->addLayout(buttonColumn, 1);
        buttons->addWidget(btnSettings, 0, Qt::AlignTop);
        right->addSpacing(lblFiles->sizeHint().height());
        right->addLayout(buttons);
        right->addWidget(rdgrpNotificationType);
        right->addStretch(1);
        addBand(left, right);

        pmLSTFiles = new QMenu(this);
        Opencontainingfolder1 = pmLSTFiles->addAction(QStringLiteral("Open containing folder..."));
        pmLSTFiles->addSeparator();
        OpenwithNotepad1 = pmLSTFiles->addAction(QStringLiteral("Open with Notepad..."));
        pmLSTFiles->addSeparator();
        Generatereport1 = pmLSTFiles->addAction(QStringLiteral("Generate report"));
    }

    // ---- all identifiers band
    {
        auto* left = new QVBoxLayout;
        lblAllIdentifiers = new QLabel(QStringLiteral("All available identifiers:"), central);
        lblAllIdentifiers->setToolTip(QStringLiteral("Right-click for options."));
        lblAllIdentifiers->setContextMenuPolicy(Qt::CustomContextMenu);
        vstAllIdentifiers = new TVirtualTable(central);
        vstAllIdentifiers->setObjectName(QStringLiteral("vstAllIdentifiers"));
        vstAllIdentifiers->SetColumns(IdentifierColumns());
        left->addWidget(lblAllIdentifiers);
        left->addWidget(vstAllIdentifiers, 1);

        pmAllIdentifiersLabel = new QMenu(this);
        Addthisfiletolist1 = pmAllIdentifiersLabel->addAction(QStringLiteral("Add this file to list"));

        lbeSearchForAllIdentifiers =
            new TLabeledEdit(QStringLiteral("Search For Identifier (All)"), central);
        pnlSearchAll = new TPlaceholderPanel(QStringLiteral("Search"), lbeSearchForAllIdentifiers->Edit());
        pnlSearchAll->setGeometry(8, 2, 67, 17);
        chkHideAddedItems = MakeCheckBox(
            QStringLiteral("Hide Added Items"),
            QStringLiteral("Hide items which are already added to the notification list."), central);
        chkHideByteSizedItems = MakeCheckBox(QStringLiteral("Hide Byte Sized Items"),
                                             QStringLiteral("Hide items which take 1 byte or less."),
                                             central);
        btnNotifyOnSelectedIdentifiers = MakeButton(
            QStringLiteral("Notify On Selected Identifiers"),
            QStringLiteral("Add selected identifiers from the \"All available identifiers\" table "
                           "to the \"Notify\" table."),
            central);
        rdgrpSearchAllSource = new TRadioGroup(
            QStringLiteral("Search in"),
            {QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Address"),
             QStringLiteral("All above")},
            central);
        rdgrpSearchAllSource->SetItemIndex(0);
        chkCaseSensitiveAllIndentifiers =
            MakeCheckBox(QStringLiteral("cASE"), QStringLiteral("Seach string: Case sensitive"), central);

        chkChangedOnly = MakeCheckBox(
            QStringLiteral("Changed only"),
            QStringLiteral("Show only the identifiers whose status the last reload changed."), central);

        auto* right = new QVBoxLayout;
        right->setSpacing(3);
        right->addWidget(lbeSearchForAllIdentifiers);
        auto* below = new QHBoxLayout;
        auto* checks = new QVBoxLayout;
        // Right under the search box (beside it there is no room in the designed column).
        checks->addWidget(chkChangedOnly);
        checks->addWidget(chkHideAddedItems);
        checks->addWidget(chkHideByteSizedItems);
        checks->addStretch(1);
        checks->addWidget(btnNotifyOnSelectedIdentifiers);
        auto* search = new QVBoxLayout;
        search->addWidget(rdgrpSearchAllSource);
        search->addWidget(chkCaseSensitiveAllIndentifiers, 0, Qt::AlignRight);
        below->addLayout(checks, 1);
        below->addLayout(search);
        right->addLayout(below, 1);
        addBand(left, right);
    }

    // ---- notification list band
    {
        auto* left = new QVBoxLayout;
        lblIdentifiers = new QLabel(QStringLiteral("Notify on these identifiers:"), central);
        lblIdentifiers->setToolTip(QStringLiteral(
            "The application will report only if these identifiers have misaligned addresses."));
        vstIdentifiers = new TVirtualTable(central);
        vstIdentifiers->setObjectName(QStringLiteral("vstIdentifiers"));
        vstIdentifiers->SetColumns(IdentifierColumns());
        left->addWidget(lblIdentifiers);

        lbeSearchForIdentifier = new TLabeledEdit(QStringLiteral("Search For Identifier"), central);
        pnlSearch = new TPlaceholderPanel(QStringLiteral("Search"), lbeSearchForIdentifier->Edit());
        pnlSearch->setGeometry(8, 2, 67, 17);
        btnAddIdentifier =
            MakeButton(QStringLiteral("Add Identifier"),
                       QStringLiteral("Manually add identifier, to be notified if misaligned."), central);
        btnUpdateIdentifier = MakeButton(
            QStringLiteral("Update Identifier"),
            QStringLiteral("Manually update identifier, to be notified if misaligned."), central);
        btnRemoveIdentifier = MakeButton(QStringLiteral("Remove Identifier(s)"), QString(), central);
        lbeIdentifierName = new TLabeledEdit(QStringLiteral("Identifier Name"), central);
        rdgrpSearchSource = new TRadioGroup(
            QStringLiteral("Search in"),
            {QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Address"),
             QStringLiteral("All above")},
            central);
        rdgrpSearchSource->SetItemIndex(0);
        chkCaseSensitiveIdentifiers =
            MakeCheckBox(QStringLiteral("cASE"), QStringLiteral("Seach string: Case sensitive"), central);

        auto* right = new QVBoxLayout;
        right->setSpacing(3);
        right->addWidget(lbeSearchForIdentifier);
        auto* below = new QHBoxLayout;
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(btnAddIdentifier);
        buttons->addWidget(btnUpdateIdentifier);
        buttons->addWidget(btnRemoveIdentifier);
        buttons->addStretch(1);
        auto* search = new QVBoxLayout;
        search->addWidget(rdgrpSearchSource);
        search->addWidget(chkCaseSensitiveIdentifiers, 0, Qt::AlignRight);
        below->addLayout(buttons, 1);
        below->addLayout(search);
        right->addLayout(below);
        right->addWidget(lbeIdentifierName);
        // Anchored to the top: a taller window adds room below the controls.
        right->addStretch(1);

        // The selected identifier's detail, under the lowest table: the controls beside
        // that table need more height than the table does, so the pane costs the window
        // no height, and it takes none from a table that the user has made taller. Open
        // Declaration fills the room under the notification buttons the same way.
        btnOpenDeclaration = MakeButton(
            QStringLiteral("Open Declaration"),
            QStringLiteral("Opens the source file at the line that declares the selected identifier "
                           "(with the editor command of the settings, or the desktop's application)."),
            central);
        buttons->insertWidget(3, btnOpenDeclaration);
        pnlDetail = new QPlainTextEdit(central);
        pnlDetail->setObjectName(QStringLiteral("pnlDetail"));
        pnlDetail->setReadOnly(true);
        pnlDetail->setTabChangesFocus(true);
        pnlDetail->setPlaceholderText(
            QStringLiteral("Select an identifier to see its type, where it is declared, the object "
                           "before it and what fixes it."));
        // The notification table and the detail share the band's height through a
        // splitter: the detail opens at six lines (the whole detail but for the members of
        // a packed structure, which scroll), and either may be dragged down to two lines.
        auto lines = [this](int n) {
            return n * pnlDetail->fontMetrics().lineSpacing() + 2 * pnlDetail->frameWidth()
                   + int(2 * pnlDetail->document()->documentMargin());
        };
        pnlDetail->setMinimumHeight(lines(2));
        splDetail = new QSplitter(Qt::Vertical, central);
        splDetail->setObjectName(QStringLiteral("splDetail"));
        splDetail->setChildrenCollapsible(false);
        splDetail->addWidget(vstIdentifiers);
        splDetail->addWidget(pnlDetail);
        splDetail->setStretchFactor(0, 1);
        splDetail->setStretchFactor(1, 0);
        splDetail->setSizes({1000, lines(6)});
        left->addWidget(splDetail, 1);
        addBand(left, right);

        pmIdentifiers = new QMenu(this);
        OpenDeclaration1 = pmIdentifiers->addAction(QStringLiteral("Open Declaration"));
        OpenDeclaration1->setEnabled(false);
        btnOpenDeclaration->setEnabled(false);
        vstAllIdentifiers->setContextMenuPolicy(Qt::CustomContextMenu);
        vstIdentifiers->setContextMenuPolicy(Qt::CustomContextMenu);
    }

    // Tables never get narrower than designed (the window's minimum size kept them so);
    // a larger UI font widens the control column and the window instead. Their height
    // is the user's through the splitter, down to what the controls beside them need.
    vstFiles->setMinimumWidth(736);
    vstAllIdentifiers->setMinimumWidth(736);
    vstIdentifiers->setMinimumWidth(736);
    for (TVirtualTable* table : {vstFiles, vstAllIdentifiers, vstIdentifiers})
        table->setMinimumHeight(3 * table->fontMetrics().height() + 24);
    FixGroupSize(rdgrpNotificationType, 190, 50);
    FixGroupSize(rdgrpSearchAllSource, 88, 92);
    FixGroupSize(rdgrpSearchSource, 88, 92);

    Placement = new TWindowPlacement(this);

    tmrStartup = new TTimer(10, this);
    tmrSelectFileInList = new TTimer(1, this);
    tmrSearchForAllIdentifiers = new TTimer(200, this);
    tmrSearchForIdentifiers = new TTimer(200, this);

    // One control column for all bands, as wide as the widest needs.
    int columnWidth = kControlColumnWidth;
    for (QWidget* column : controlColumns)
        columnWidth = std::max(columnWidth, column->minimumSizeHint().width());
    for (QWidget* column : controlColumns)
        column->setFixedWidth(columnWidth);
    // The upper two bands open at their designed heights (their tables are anchored to
    // the top only); the notification band takes whatever the window adds.
    for (int band = 0; band < 3; ++band)
        splBands->widget(band)->setMinimumHeight(splBands->widget(band)->minimumSizeHint().height());

    // Designed client area 999 x 527, which is also the smallest; a larger UI font
    // than the designed one needs more, and gets it. The hints of the bands' controls
    // settle first (a fixed width posts its layout request).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    outer->activate();
    // The tables' designed width and the control column, whatever the hints cached.
    const int bandsWidth = vstFiles->minimumWidth() + 6 + columnWidth;
    const QSize smallest = minimumSizeHint()
                               .expandedTo(QSize(bandsWidth + 16, 0))
                               .expandedTo(QSize(kClientWidth, kClientHeight));
    // Never more than the screen holds (a large font or scale): the bands then share less.
    const QSize room = ScreenRoom(this);
    setMinimumSize(smallest.boundedTo(room));
    // It opens with the upper bands at their designed heights, and the notification
    // band at least as high as designed (more where its controls need it).
    const int bands = kDesignedFilesBand + kDesignedAllIdentifiersBand
                      + std::max(kDesignedIdentifiersBand, splBands->widget(2)->minimumHeight())
                      + 2 * splBands->handleWidth();
    resize((smallest + QSize(0, std::max(0, bands - splBands->minimumSizeHint().height()))).boundedTo(room));
    SetBandHeights(kDesignedFilesBand, kDesignedAllIdentifiersBand);
}

void TfrmQuorvane::SetBandHeights(int files, int allIdentifiers)
{
    // The window's layout first, so the splitter has its height.
    if (QLayout* layout = centralWidget()->layout())
        layout->activate();
    static_cast<TBandSplitter*>(splBands)->SetUpperHeights(files, allIdentifiers);
}

std::pair<int, int> TfrmQuorvane::BandHeights() const
{
    const QList<int> sizes = splBands->sizes();
    return {sizes.value(0), sizes.value(1)};
}

void TfrmQuorvane::ConnectHandlers()
{
    // Every handler runs through the general error report.
    auto guard = [this](auto method) {
        return [this, method](auto&&... a) { Guard([&] { (this->*method)(a...); }); };
    };
    auto guard0 = [this](void (TfrmQuorvane::*method)()) {
        return [this, method] { Guard([&] { (this->*method)(); }); };
    };

    // tables: cells are produced on demand by the window's handlers
    vstFiles->SetTextHandler([this](int r, int c) { return vstFilesGetText(r, c); });
    vstFiles->SetColorHandler([this](int r, int c) { return vstFilesBeforeCellPaint(r, c); });
    vstAllIdentifiers->SetTextHandler([this](int r, int c) { return vstAllIdentifiersGetText(r, c); });
    vstAllIdentifiers->SetColorHandler(
        [this](int r, int c) { return vstAllIdentifiersBeforeCellPaint(r, c); });
    vstIdentifiers->SetTextHandler([this](int r, int c) { return vstIdentifiersGetText(r, c); });
    vstIdentifiers->SetColorHandler(
        [this](int r, int c) { return vstIdentifiersBeforeCellPaint(r, c); });

    connect(vstFiles, &TVirtualTable::KeyDown, this, guard(&TfrmQuorvane::vstFilesKeyDown));
    connect(vstFiles, &TVirtualTable::KeyUp, this, guard(&TfrmQuorvane::vstFilesKeyUp));
    connect(vstFiles, &TVirtualTable::MouseDown, this, guard(&TfrmQuorvane::vstFilesMouseDown));
    connect(vstFiles, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { pmLSTFiles->popup(vstFiles->viewport()->mapToGlobal(pos)); });
    connect(vstAllIdentifiers, &TVirtualTable::KeyDown, this,
            guard(&TfrmQuorvane::vstAllIdentifiersKeyDown));
    connect(vstAllIdentifiers, &TVirtualTable::KeyUp, this,
            guard(&TfrmQuorvane::vstAllIdentifiersKeyUp));
    connect(vstAllIdentifiers, &TVirtualTable::MouseUp, this,
            guard(&TfrmQuorvane::vstAllIdentifiersMouseUp));
    connect(vstIdentifiers, &TVirtualTable::KeyDown, this, guard(&TfrmQuorvane::vstIdentifiersKeyDown));
    connect(vstIdentifiers, &TVirtualTable::KeyUp, this, guard(&TfrmQuorvane::vstIdentifiersKeyUp));
    connect(vstIdentifiers, &TVirtualTable::MouseUp, this,
            guard(&TfrmQuorvane::vstIdentifiersMouseUp));

    connect(btnAddLstFile, &QPushButton::clicked, this, guard0(&TfrmQuorvane::btnAddLstFileClick));
    connect(btnUpdateLstFile, &QPushButton::clicked, this,
            guard0(&TfrmQuorvane::btnUpdateLstFileClick));
    connect(btnRemoveLstFile, &QPushButton::clicked, this,
            guard0(&TfrmQuorvane::btnRemoveLstFileClick));
    connect(btnSettings, &QPushButton::clicked, this, guard0(&TfrmQuorvane::btnSettingsClick));
    connect(Opencontainingfolder1, &QAction::triggered, this,
            guard0(&TfrmQuorvane::Opencontainingfolder1Click));
    connect(OpenwithNotepad1, &QAction::triggered, this, guard0(&TfrmQuorvane::OpenwithNotepad1Click));
    connect(Generatereport1, &QAction::triggered, this, guard0(&TfrmQuorvane::Generatereport1Click));
    connect(lblAllIdentifiers, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        pmAllIdentifiersLabel->popup(lblAllIdentifiers->mapToGlobal(pos));
    });
    connect(Addthisfiletolist1, &QAction::triggered, this,
            guard0(&TfrmQuorvane::Addthisfiletolist1Click));

    // check boxes report programmatic changes (state restore) like clicks
    connect(chkHideAddedItems, &QCheckBox::toggled, this, guard0(&TfrmQuorvane::chkHideAddedItemsClick));
    connect(chkHideByteSizedItems, &QCheckBox::toggled, this,
            guard0(&TfrmQuorvane::chkHideByteSizedItemsClick));
    connect(chkChangedOnly, &QCheckBox::toggled, this, guard0(&TfrmQuorvane::chkChangedOnlyClick));
    connect(chkCaseSensitiveAllIndentifiers, &QCheckBox::toggled, this,
            guard0(&TfrmQuorvane::chkCaseSensitiveAllIndentifiersClick));
    connect(chkCaseSensitiveIdentifiers, &QCheckBox::toggled, this,
            guard0(&TfrmQuorvane::chkCaseSensitiveIdentifiersClick));
    connect(rdgrpSearchAllSource, &TRadioGroup::Click, this,
            guard0(&TfrmQuorvane::rdgrpSearchAllSourceClick));
    connect(rdgrpSearchSource, &TRadioGroup::Click, this, guard0(&TfrmQuorvane::rdgrpSearchSourceClick));

    connect(lbeSearchForAllIdentifiers, &TLabeledEdit::Change, this,
            guard0(&TfrmQuorvane::lbeSearchForAllIdentifiersChange));
    connect(lbeSearchForAllIdentifiers, &TLabeledEdit::Enter, this,
            guard0(&TfrmQuorvane::lbeSearchForAllIdentifiersEnter));
    connect(lbeSearchForAllIdentifiers, &TLabeledEdit::Exit, this,
            guard0(&TfrmQuorvane::lbeSearchForAllIdentifiersExit));
    connect(lbeSearchForIdentifier, &TLabeledEdit::Change, this,
            guard0(&TfrmQuorvane::lbeSearchForIdentifierChange));
    connect(lbeSearchForIdentifier, &TLabeledEdit::Enter, this,
            guard0(&TfrmQuorvane::lbeSearchForIdentifierEnter));
    connect(lbeSearchForIdentifier, &TLabeledEdit::Exit, this,
            guard0(&TfrmQuorvane::lbeSearchForIdentifierExit));
    connect(pnlSearchAll, &TPlaceholderPanel::MouseDown, this,
            guard(&TfrmQuorvane::pnlSearchAllMouseDown));
    connect(pnlSearch, &TPlaceholderPanel::MouseDown, this, guard(&TfrmQuorvane::pnlSearchMouseDown));

    connect(btnNotifyOnSelectedIdentifiers, &QPushButton::clicked, this,
            guard0(&TfrmQuorvane::btnNotifyOnSelectedIdentifiersClick));
    connect(btnAddIdentifier, &QPushButton::clicked, this, guard0(&TfrmQuorvane::btnAddIdentifierClick));
    connect(btnUpdateIdentifier, &QPushButton::clicked, this,
            guard0(&TfrmQuorvane::btnUpdateIdentifierClick));
    connect(btnRemoveIdentifier, &QPushButton::clicked, this,
            guard0(&TfrmQuorvane::btnRemoveIdentifierClick));

    connect(btnOpenDeclaration, &QPushButton::clicked, this, guard0(&TfrmQuorvane::OpenDeclaration1Click));
    connect(OpenDeclaration1, &QAction::triggered, this, guard0(&TfrmQuorvane::OpenDeclaration1Click));
    ConnectDetail();

    connect(tmrStartup, &TTimer::Timer, this, guard0(&TfrmQuorvane::tmrStartupTimer));
    connect(tmrSelectFileInList, &TTimer::Timer, this, guard0(&TfrmQuorvane::tmrSelectFileInListTimer));
    connect(tmrSearchForAllIdentifiers, &TTimer::Timer, this,
            guard0(&TfrmQuorvane::tmrSearchForAllIdentifiersTimer));
    connect(tmrSearchForIdentifiers, &TTimer::Timer, this,
            guard0(&TfrmQuorvane::tmrSearchForIdentifiersTimer));
}

void TfrmQuorvane::FormCreate()
{
    QCoreApplication::setApplicationName(kAppTitle);
    SettingsFilePath.clear();
    LstFiles = TListOfLstFiles();
    tmrStartup->SetEnabled(true);
    ReportFormatSettings.ShortDateFormat = QStringLiteral("yyyy.MM.dd");
    ReportFormatSettings.LongDateFormat = QStringLiteral("yyyy.MMMM.dddd");
    ReportFormatSettings.ShortTimeFormat = QStringLiteral("hh_mm_ss");
    ReportFormatSettings.LongTimeFormat = QStringLiteral("hh_mm_ss");
}

void TfrmQuorvane::FormDestroy()
{
    LstFiles = TListOfLstFiles();
}

void TfrmQuorvane::tmrStartupTimer()
{
    tmrStartup->SetEnabled(false);
    const QString listing = args_.Arg(1);
    if (FileExists(listing)) {
        try {
            const TFileStamp read = StampOf(listing); // before the read: a change meanwhile shows
            LoadListing(listing, LoadedLstFile, vstAllIdentifiers, lblAllIdentifiers);
            startupListing_ = read;
        } catch (const std::exception& e) {
            // The stored state is still worth showing, and restoring it first means
            // the next close cannot write never-restored state over it; it also places
            // the window, so the box below is centred on it. The check run itself
            // stops here.
            RestoreState();
            BeginCheckRun();
            if (dynamic_cast<const TNotAListingError*>(&e)) {
                // Told like a missing file, in the report files and on standard error
                // (no box: nothing to ask), and never tracked.
                ReportNotAListing(listing, ErrorText(e));
            } else {
                RunFailure(e);
            }
            EndCheckRun();
            return;
        }
    }
    StartupSecondStage();
}

void TfrmQuorvane::LoadListing(const QString& path, TListing& record, TVirtualTable* table,
                               QLabel* label)
{
    // Once, in the start-up's check run: the tracked file is the listing just read, as
    // it still stands on disk.
    const bool reuse = &record == &LoadedLstFile && startupListing_ && startupListing_->exists
                       && CleanAbsolutePath(path) == CleanAbsolutePath(record.FilePath)
                       && StampOf(path) == *startupListing_;
    startupListing_.reset();
    std::optional<TPreparedListing> prepared = std::move(preparedListing_);
    preparedListing_.reset();
    if (reuse) {
        record.FilePath = path;
    } else if (prepared && &record == &LoadedLstFile
               && CleanAbsolutePath(path) == CleanAbsolutePath(prepared->path)
               && StampOf(path) == prepared->stamp) {
        // An ELF file has no location tables to find; its reader refused what it could not read.
        if (!prepared->listing.Elf())
            RefuseNonListing(prepared->listing, path);
        record = std::move(prepared->listing);
        record.FilePath = path;
    } else {
        // A file that is no listing (binary, or without a location table) is refused
        // rather than shown as a listing without identifiers.
        TListing fresh;
        if (IsElfFile(path)) {
            ReadElfListing(path, fresh);
        } else {
            ReadListing(path, fresh);
            RefuseNonListing(fresh, path);
        }
        record = std::move(fresh);
    }
    if (&record == &LoadedLstFile) {
        sourceRoot_.reset();
        ShownListingReplaced();
    }
    if (table) {
        table->Rebuild(0);
        table->Rebuild(static_cast<int>(record.Count()));
        table->Repaint();
    }
    if (label)
        label->setText(QStringLiteral("All available identifiers (File: ") + path
                       + QStringLiteral(") :"));
    if (&record == &LoadedLstFile) {
        // Damaged debug information costs its rows their source, not the file: said once
        // per load, in the status line, where non-fatal news about the listing goes.
        if (!record.ReadWarning().isEmpty())
            lblReloadStatus->setText(record.ReadWarning());
        RefreshDetail();
    }
}

void TfrmQuorvane::GeneralErrorReport(const std::exception& error)
{
    platform_->MessageBox(this, kAppTitle, ErrorText(error), TMsgIcon::Error, TMsgButtons::Ok);
}

void TfrmQuorvane::BeginCheckRun()
{
    autoCloseRun_ = !args_.Arg(1).isEmpty() && MisalignedSettings.AutoClose;
}

void TfrmQuorvane::EndCheckRun()
{
    if (autoCloseRun_)
        close();
}

bool TfrmQuorvane::AutoCloseRun() const
{
    return autoCloseRun_;
}

void TfrmQuorvane::RunFailure(const std::exception& error)
{
    RunFailure(ErrorText(error), [&] { GeneralErrorReport(error); });
}

void TfrmQuorvane::RunFailure(const QString& text, const std::function<void()>& showBox)
{
    if (!autoCloseRun_) {
        if (showBox)
            showBox();
        return;
    }
    // Nobody waits for a box in a run that closes itself (a post-build step).
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    ErrorOutput(kAppTitle + QStringLiteral(": ") + line.simplified());
    ExitCode = 2;
}

void TfrmQuorvane::Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        GeneralErrorReport(e);
    } catch (...) {
        GeneralErrorReport(std::runtime_error("Unknown error."));
    }
}

TMsgAnswer TfrmQuorvane::Msg(const QString& text, TMsgIcon icon, TMsgButtons buttons)
{
    return platform_->MessageBox(this, kAppTitle, text, icon, buttons);
}

int TfrmQuorvane::SelectedFileIndex() const
{
    return vstFiles->FirstSelected();
}

void TfrmQuorvane::closeEvent(QCloseEvent* event)
{
    bool allowClose = true;
    Guard([&] { FormClose(allowClose); });
    if (allowClose)
        event->accept();
    else
        event->ignore();
}
