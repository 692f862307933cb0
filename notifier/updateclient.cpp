#include "frmmain.h"

namespace kwillwatch {

// The update client: asks the update server for the current version, offers
// the update, and hands over to the embedded updater.

void TfrmMain::CheckVersion() {}

void TfrmMain::ConfirmUpdate() {}

void TfrmMain::LaunchUpdate() {}

bool TfrmMain::RemoveUpdater()
{
    return true;
}

void TfrmMain::tmrRemoveUpdaterTimer()
{
    RemoveUpdater();
}

} // namespace kwillwatch
