// Search in the two identifier tables: the edits with their placeholders, the
// debounced filter passes and the one visibility pass that both tables share.

#include "mainwindow/QuorvaneMainForm.h"

#include "listing/FoldedNameSet.h"
#include "listing/ListingParser.h" // FoldName

#include <QCheckBox>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void RowOutOfBounds(int i)
{
    throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
}

// Entry i of a column. QStringList::at does not check its index in release builds,
// and a short column must end the pass with an error, not read past the end.
const QString& Entry(const QStringList& column, int i)
{
    if (i < 0 || i >= column.size())
        RowOutOfBounds(i);
    return column.at(i);
}

// A table row that the loaded listing no longer has ends the pass with an error too.
void CheckRow(const TListing& listing, int row)
{
    if (row < 0 || row >= listing.Count())
        RowOutOfBounds(row);
}

// Only a to z: the search must not equate accented letters of different case.
constexpr char16_t UpperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

QString UpperAsciiText(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        c = QChar(UpperAscii(c.unicode()));
    return upper;
}

// Whether needle (already upper-cased in a to z) occurs in hay with hay's a to z
// raised to capitals; compares in place so a pass over many rows allocates nothing.
bool ContainsUpperAscii(QStringView hay, QStringView needle)
{
    const qsizetype n = needle.size();
    if (n == 0)
        return true;
    if (hay.size() < n)
        return false;
    const char16_t* h = hay.utf16();
    const char16_t* nd = needle.utf16();
    const char16_t first = nd[0];
    for (qsizetype i = 0, last = hay.size() - n; i <= last; ++i) {
        if (UpperAscii(h[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < n && UpperAscii(h[i + k]) == nd[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// The substring test of one pass, prepared once.
class TSearchMatcher {
public:
    TSearchMatcher(const QString& text, bool caseSensitive)
        : text_(caseSensitive ? text : UpperAsciiText(text)), caseSensitive_(caseSensitive)
    {
    }
    bool Empty() const { return text_.isEmpty(); }
    bool In(const QString& entry) const
    {
        return caseSensitive_ ? entry.contains(text_, Qt::CaseSensitive)
                              : ContainsUpperAscii(entry, text_);
    }

private:
    QString text_;
    bool caseSensitive_;
};

// A hide rule with its values folded once. Most rows of a large listing match no
// value: their names are hashed folded in place (ASCII without decoding them), and
// only a row whose hash is among the values' hashes is decoded and folded.
class THideSet {
public:
    THideSet(const TfrmQuorvane::THideRule* rule, const TListing& listing) : listing_(listing)
    {
        if (!rule || !rule->values)
            return;
        column_ = rule->column;
        folded_.reserve(rule->values->size());
        size_t size = 16;
        while (size < size_t(rule->values->size()) * 2)
            size *= 2;
        hashes_.assign(size, 0); // a hash of 0 is stored as 1: 0 marks an empty slot
        for (const QString& v : *rule->values) {
            const QString folded = FoldName(v);
            folded_.insert(folded);
            const quint32 h = Nonzero(quorvane_names::FoldedHash(
                reinterpret_cast<const char16_t*>(folded.constData()), folded.size(), [&folded] { return folded; }));
            size_t slot = h & (hashes_.size() - 1);
            while (hashes_[slot] != 0 && hashes_[slot] != h)
                slot = (slot + 1) & (hashes_.size() - 1);
            hashes_[slot] = h;
        }
    }
    bool Hides(int row) const
    {
        if (folded_.isEmpty())
            return false;
        CheckRow(listing_, row);
        const QByteArrayView key = column_ == TfrmQuorvane::THideRule::Sizes ? listing_.SizeBytes(row)
                                                                            : listing_.NameBytes(row);
        const quint32 h = quorvane_names::FoldedHash(reinterpret_cast<const unsigned char*>(key.data()),
                                                     key.size(), [&] { return listing_.Decode(key); });
        if (!MayHold(Nonzero(h)))
            return false;
        return folded_.contains(FoldName(listing_.Decode(key)));
    }

private:
    static quint32 Nonzero(quint32 h) { return h ? h : 1; }
    bool MayHold(quint32 h) const
    {
        for (size_t slot = h & (hashes_.size() - 1);; slot = (slot + 1) & (hashes_.size() - 1)) {
            if (hashes_[slot] == h)
                return true;
            if (hashes_[slot] == 0)
                return false;
        }
    }

    const TListing& listing_;
    TfrmQuorvane::THideRule::TColumn column_ = TfrmQuorvane::THideRule::Names;
    QSet<QString> folded_;
    std::vector<quint32> hashes_;
};

// A column of a notification list. QStringList::at does not check its index in
// release builds, and a short column must end the pass with an error.
TfrmQuorvane::TColumnText ListColumn(const QStringList& column)
{
    return [&column](int row) { return Entry(column, row); };
}

// The searched columns of a table by the chosen item: name, status, address, all three.
struct TSearchColumns {
    TfrmQuorvane::TColumnText first, second = {}, third = {};
};

std::optional<TSearchColumns> ColumnsFor(int item, const TLstFile& file)
{
    switch (item) {
    case 0: return TSearchColumns{ListColumn(file.Names)};
    case 1: return TSearchColumns{ListColumn(file.Statuses)};
    case 2: return TSearchColumns{ListColumn(file.Addresses)};
    case 3: return TSearchColumns{ListColumn(file.Names), ListColumn(file.Statuses), ListColumn(file.Addresses)};
    default: return std::nullopt;
    }
}

// A field of the loaded listing as a searched column.
template <class Read>
TfrmQuorvane::TColumnText ListingColumn(const TListing& listing, Read read)
{
    return [&listing, read](int row) -> QString {
        CheckRow(listing, row);
        return read(listing, row);
    };
}

std::optional<TSearchColumns> ColumnsFor(int item, const TListing& listing)
{
    const auto names = ListingColumn(listing, [](const TListing& l, int row) { return l.Name(row); });
    const auto statuses = ListingColumn(listing, [](const TListing& l, int row) { return l.Status(row); });
    const auto addresses = ListingColumn(listing, [](const TListing& l, int row) { return l.Address(row); });
    switch (item) {
    case 0: return TSearchColumns{names};
    case 1: return TSearchColumns{statuses};
    case 2: return TSearchColumns{addresses};
    case 3: return TSearchColumns{names, statuses, addresses};
    default: return std::nullopt;
    }
}

} // namespace

void TfrmQuorvane::ApplyRowFilter(TVirtualTable* table, const QString& text, const TColumnText& column1,
                                  const TColumnText& column2, const TColumnText& column3,
                                  const THideRule* ruleA, const THideRule* ruleB, bool caseSensitive,
                                  const std::function<bool(int row)>& keep)
{
    const int rows = table->RowCount();
    if (rows == 0)
        return;

    const TSearchMatcher matcher(text, caseSensitive);
    const THideSet hideA(ruleA, LoadedLstFile);
    const THideSet hideB(ruleB, LoadedLstFile);

    // Frozen rather than hidden: hiding the control would move the keyboard focus
    // away from it. Either way nothing is laid out or drawn per row: the flags are
    // presented to the view once, with one layout, scroll-range update and repaint,
    // also when the pass fails.
    table->setUpdatesEnabled(false);
    table->BeginVisibilityChange();
    const auto showAgain = qScopeGuard([table] {
        table->EndVisibilityChange();
        table->setUpdatesEnabled(true);
        table->Repaint();
    });

    for (int i = 0; i < rows; ++i) {
        bool match = matcher.Empty();
        if (!match && column1)
            match = matcher.In(column1(i));
        if (!match && column2)
            match = matcher.In(column2(i));
        if (!match && column3)
            match = matcher.In(column3(i));
        if (match && hideA.Hides(i))
            match = false;
        if (match && hideB.Hides(i))
            match = false;
        if (match && keep && !keep(i))
            match = false;
        table->SetRowVisible(i, match);
    }
}

void TfrmQuorvane::tmrSearchForAllIdentifiersTimer()
{
    tmrSearchForAllIdentifiers->SetEnabled(false);

    const int file = SelectedFileIndex();
    static const QStringList kByteSizes{QStringLiteral("0"), QStringLiteral("1")};

    std::optional<THideRule> ruleA;
    if (chkHideAddedItems->isChecked() && file >= 0)
        ruleA = THideRule{&LstFiles.LstFileAt(file).Names, THideRule::Names};
    std::optional<THideRule> ruleB;
    if (chkHideByteSizedItems->isChecked() && file >= 0)
        ruleB = THideRule{&kByteSizes, THideRule::Sizes};

    const auto columns = ColumnsFor(rdgrpSearchAllSource->ItemIndex(), LoadedLstFile);
    if (!columns)
        return;
    std::function<bool(int)> changedOnly;
    if (chkChangedOnly->isChecked())
        changedOnly = [this](int row) { return HasChangeMark(row); };
    ApplyRowFilter(vstAllIdentifiers, lbeSearchForAllIdentifiers->Text(), columns->first,
                   columns->second, columns->third, ruleA ? &*ruleA : nullptr,
                   ruleB ? &*ruleB : nullptr, chkCaseSensitiveAllIndentifiers->isChecked(), changedOnly);
}

void TfrmQuorvane::tmrSearchForIdentifiersTimer()
{
    tmrSearchForIdentifiers->SetEnabled(false);

    const int file = SelectedFileIndex();
    if (file < 0)
        return;
    const auto columns = ColumnsFor(rdgrpSearchSource->ItemIndex(), LstFiles.LstFileAt(file));
    if (!columns)
        return;
    ApplyRowFilter(vstIdentifiers, lbeSearchForIdentifier->Text(), columns->first,
                   columns->second, columns->third, nullptr, nullptr,
                   chkCaseSensitiveIdentifiers->isChecked());
}

// Every change only arms the table's timer: a burst of keys and clicks costs one pass.
void TfrmQuorvane::lbeSearchForAllIdentifiersChange()
{
    tmrSearchForAllIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::lbeSearchForIdentifierChange()
{
    tmrSearchForIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::rdgrpSearchAllSourceClick()
{
    tmrSearchForAllIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::rdgrpSearchSourceClick()
{
    tmrSearchForIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::chkChangedOnlyClick()
{
    tmrSearchForAllIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::chkCaseSensitiveAllIndentifiersClick()
{
    tmrSearchForAllIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::chkCaseSensitiveIdentifiersClick()
{
    tmrSearchForIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::lbeSearchForAllIdentifiersEnter()
{
    pnlSearchAll->hide();
}

void TfrmQuorvane::lbeSearchForIdentifierEnter()
{
    pnlSearch->hide();
}

void TfrmQuorvane::lbeSearchForAllIdentifiersExit()
{
    if (lbeSearchForAllIdentifiers->Text().isEmpty())
        pnlSearchAll->show();
}

void TfrmQuorvane::lbeSearchForIdentifierExit()
{
    if (lbeSearchForIdentifier->Text().isEmpty())
        pnlSearch->show();
}

void TfrmQuorvane::pnlSearchAllMouseDown(Qt::MouseButton)
{
    pnlSearchAll->hide();
    lbeSearchForAllIdentifiers->Edit()->setFocus(Qt::MouseFocusReason);
}

void TfrmQuorvane::pnlSearchMouseDown(Qt::MouseButton)
{
    pnlSearch->hide();
    lbeSearchForIdentifier->Edit()->setFocus(Qt::MouseFocusReason);
}
