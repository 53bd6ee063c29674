// The main window as a user meets it: built offscreen on an empty or a prepared store, its
// usage counters, title, help, show/hide toggles, edit routing and close sequence.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/project_model.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

namespace {

using plx_test::MainWindowTest;

TEST_F(MainWindowTest, FirstStartOnAnEmptyStoreCountsTheInstallation) {
  makeWindow();
  QSettings settings;
  settings.beginGroup(QStringLiteral("ClientInfo"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-[A-Z][a-z]{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d{6})?$"))
                  .match(settings.value(QStringLiteral("installDate")).toString())
                  .hasMatch())
      << settings.value(QStringLiteral("installDate")).toString().toStdString();
  const QString uuid = settings.value(QStringLiteral("uuid")).toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                  .match(uuid)
                  .hasMatch())
      << uuid.toStdString();
  EXPECT_EQ(settings.value(QStringLiteral("startUps")).toInt(), 1);
  settings.endGroup();

  // A second start counts once more and keeps the date and the identifier.
  const QString date = settings.value(QStringLiteral("ClientInfo/installDate")).toString();
  window.reset();
  makeWindow();
  QSettings again;
  EXPECT_EQ(again.value(QStringLiteral("ClientInfo/startUps")).toInt(), 2);
  EXPECT_EQ(again.value(QStringLiteral("ClientInfo/uuid")).toString(), uuid);
  EXPECT_EQ(again.value(QStringLiteral("ClientInfo/installDate")).toString(), date);
}

TEST_F(MainWindowTest, TheWidelySharedInstallationIdIsReplacedAndAnyOtherKept) {
  struct Case {
    const char* stored;
    bool replaced;
  };
  for (const Case& c : {Case{"08e2d62f-f99a-4268-8b33-617dfcc63e75", true},
                        Case{"11111111-2222-4333-8444-555555555555", false}}) {
    SCOPED_TRACE(c.stored);
    QSettings().setValue(QStringLiteral("ClientInfo/uuid"), QLatin1String(c.stored));
    makeWindow();
    const QString now = QSettings().value(QStringLiteral("ClientInfo/uuid")).toString();
    EXPECT_EQ(now != QLatin1String(c.stored), c.replaced);
    EXPECT_EQ(now.size(), 36);
    window.reset();
  }
}

TEST_F(MainWindowTest, AfterConstructionNothingIsModifiedAndTheFirstTabsHelpIsShown) {
  MainWindow& w = makeWindow();
  EXPECT_FALSE(w.saveAction->isEnabled());
  EXPECT_TRUE(w.ui->statusBar->isHidden());
  EXPECT_FALSE(w.showStatusbarAction->isChecked());
  EXPECT_EQ(w.windowTitle(), "Quonix");
  EXPECT_EQ(w.ui->mainTabWidget->currentIndex(), 0);
  EXPECT_EQ(w.currentViewHelpAction->text(), "How to Enter Data");
  EXPECT_FALSE(w.projectModel->isModified());
}

}  // namespace
