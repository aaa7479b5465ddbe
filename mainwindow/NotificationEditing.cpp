#include "mainwindow/QuorvaneMainForm.h"

// Placeholder bodies; this area is being built.
void TfrmQuorvane::StoreNotificationList(const QStringList&, const QStringList&, const QStringList&, const QStringList&, const QStringList&, int, bool) {}
void TfrmQuorvane::RefreshAfterNotificationChange() {}
void TfrmQuorvane::ShowSelectedIdentifierName() {}
void TfrmQuorvane::btnNotifyOnSelectedIdentifiersClick() {}
void TfrmQuorvane::btnAddIdentifierClick() {}
void TfrmQuorvane::btnUpdateIdentifierClick() {}
void TfrmQuorvane::btnRemoveIdentifierClick() {}
void TfrmQuorvane::vstIdentifiersKeyDown(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstIdentifiersKeyUp(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstIdentifiersMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
