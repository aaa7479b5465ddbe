#include "mainwindow/QuorvaneMainForm.h"

// Placeholder bodies; this area is being built.
void TfrmQuorvane::StartupSecondStage() {}
