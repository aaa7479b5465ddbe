#include "mainwindow/QuorvaneMainForm.h"

// Placeholder bodies; this area is being built.
void TfrmQuorvane::ApplyRowFilter(TVirtualTable*, const QString&, const QStringList*, const QStringList*, const QStringList*, const THideRule*, const THideRule*, bool) {}
void TfrmQuorvane::lbeSearchForAllIdentifiersChange() {}
void TfrmQuorvane::lbeSearchForIdentifierChange() {}
void TfrmQuorvane::rdgrpSearchAllSourceClick() {}
void TfrmQuorvane::rdgrpSearchSourceClick() {}
void TfrmQuorvane::chkCaseSensitiveAllIndentifiersClick() {}
void TfrmQuorvane::chkCaseSensitiveIdentifiersClick() {}
void TfrmQuorvane::lbeSearchForAllIdentifiersEnter() {}
void TfrmQuorvane::lbeSearchForIdentifierEnter() {}
void TfrmQuorvane::lbeSearchForAllIdentifiersExit() {}
void TfrmQuorvane::lbeSearchForIdentifierExit() {}
void TfrmQuorvane::pnlSearchAllMouseDown(Qt::MouseButton) {}
void TfrmQuorvane::pnlSearchMouseDown(Qt::MouseButton) {}
void TfrmQuorvane::tmrSearchForAllIdentifiersTimer() {}
void TfrmQuorvane::tmrSearchForIdentifiersTimer() {}
