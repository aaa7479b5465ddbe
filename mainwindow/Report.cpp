#include "mainwindow/QuorvaneMainForm.h"

// Placeholder bodies; this area is being built.
void TfrmQuorvane::GenerateReport(const QString&) {}
void TfrmQuorvane::Generatereport1Click() {}
