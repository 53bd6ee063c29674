// The options dialog of the main window.

#include "desktop/shell/main_window.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/shell/options_dialog.hpp"

void MainWindow::showOptions() {
  // The feature code goes to the same secret store as the cloud's secret key.
  OptionsDialog dialog(this, cloudSettings ? cloudSettings->secret_store : nullptr);
  dialog.exec();
  // The start tab says where the next search runs, which the dialog's servers and local-search
  // option decide.
  updateStartView();
}
