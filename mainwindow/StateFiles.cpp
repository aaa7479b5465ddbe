#include "mainwindow/QuorvaneMainForm.h"

// Placeholder bodies; this area is being built.
void TfrmQuorvane::RestoreState() {}
void TfrmQuorvane::SaveState() {}
void TfrmQuorvane::FormClose(bool&) {}
void TfrmQuorvane::btnSettingsClick() {}
