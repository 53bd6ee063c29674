// The desktop program as a user starts it: the real executable on a virtual X display (Xvfb)
// with a store of its own, found by its window title, photographed, and ended with Ctrl+Q.
// Skipped, saying why, where Xvfb, xdotool or xwd are missing.

#include "desktop/test_output.hpp"
#include "desktop/support/child_process.hpp"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

// The fields of an X window dump's header that the picture needs, all big-endian 32-bit.
enum XwdField {
  // These are positions counted in 4-byte words, not byte offsets: readXwd multiplies by 4, so
  // redMask = 14 is read from byte 56. They follow the layout of the dump's header and cannot be
  // renumbered.
  headerSize = 0,
  pixmapFormat = 2,
  pixmapWidth = 4,
  pixmapHeight = 5,
  byteOrder = 7,
  bitsPerPixel = 11,
  bytesPerLine = 12,
  redMask = 14,
  greenMask = 15,
  blueMask = 16,
  colourCount = 19,
};

// Counts the zero bits below the lowest set bit: 0x00ff0000 gives 16 and 0x000000ff gives 0. The
// test for zero keeps an empty mask from looping forever; it gives 0.
int shiftOf(quint32 mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// A true-colour ZPixmap dump of 32 bits per pixel, as xwd writes for a 24-bit screen.
std::optional<QImage> readXwd(const QByteArray& dump) {
  // The header has 25 words, 100 bytes, before the window's name. The highest word read below is
  // 19, which ends at byte 80, so past this check each call of field() stays inside the dump.
  if (dump.size() < 100) return std::nullopt;
  const auto field = [&](int i) { return qFromBigEndian<quint32>(dump.constData() + 4 * i); };
  if (field(pixmapFormat) != 2 || field(bitsPerPixel) != 32) return std::nullopt;
  // Held in 64 bits so that the products in the size check are not cut off at 32.
  const qint64 width = field(pixmapWidth), height = field(pixmapHeight), line = field(bytesPerLine);
  // The pixels come after the header and the colour table, whose entries take 12 bytes each. A
  // header of 107 bytes with 256 colours puts the first pixel at 107 + 3072 = 3179.
  const qint64 start = static_cast<qint64>(field(headerSize)) + 12 * static_cast<qint64>(field(colourCount));
  // A row may be longer than its pixels because of padding, but not shorter. Together with the
  // test against the dump's size this keeps the loops below inside the buffer, and a dump that was
  // cut short gives no image.
  if (width <= 0 || height <= 0 || line < 4 * width || start + line * height > dump.size()) return std::nullopt;
  const quint32 masks[3] = {field(redMask), field(greenMask), field(blueMask)};
  // The header is big-endian whatever the machine, but the pixels have a byte order of their own,
  // where 0 means least significant byte first.
  const bool littleEndian = field(byteOrder) == 0;
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // Steps by the stored row length, not by 4 * width, so that padding at a row's end is passed
    // over.
    const char* row = dump.constData() + start + line * y;
    for (int x = 0; x < width; ++x) {
      const quint32 p = littleEndian ? qFromLittleEndian<quint32>(row + 4 * x) : qFromBigEndian<quint32>(row + 4 * x);
      int c[3];
      // Cuts one channel out and moves it down to the low bits: for p = 0x00336699 and a red mask
      // of 0x00ff0000, the masked 0x00330000 shifted by 16 gives 0x33.
      for (int k = 0; k < 3; ++k) c[k] = static_cast<int>((p & masks[k]) >> shiftOf(masks[k])) & 0xff;
      image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
    }
  }
  return image;
}

// Runs a tool to its end and gives its standard output.
QByteArray run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  plx_test::dieWithTest(process);
  process.start(program, arguments);
  // Also false when the tool could not be started, so a missing, failed or hanging tool ends in an
  // empty result, which the callers take as nothing found. The tool's exit code is not looked at.
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return process.readAllStandardOutput();
}

// Gives each test an X server and a home folder of its own. SetUp leaves in `environment` what the
// program and the tools need to find both; the test starts `program` itself, and TearDown ends
// whatever is still running.
class ProgramOnAVirtualDisplay : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp at once and the test body does not run.
    for (const char* tool : {"Xvfb", "xdotool", "xwd"})
      if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(home.isValid());
    // The display's number is Xvfb's own choice, written to its standard output.
    plx_test::dieWithTest(display);
    display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(display.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    QByteArray number;
    // The number may arrive in pieces, so it is complete only with its line end: "1" followed by
    // "7\n" is display 17, and stopping at the first piece would name display 1.
    while (!number.contains('\n') && waited.elapsed() < 20000) {
      display.waitForReadyRead(200);
      number += display.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    // Chooses the X11 platform even where the surrounding environment names another, such as
    // offscreen; otherwise no window would appear on the virtual display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // storeSettings and the final checks build their path from this same "config" folder, so the
    // names must change together.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    // No session bus: the keyring counts as missing instead of being asked.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  }

  // Runs after a skipped or failed SetUp too, hence the tests of the state. The program goes first
  // because it is a client of the display.
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished();
    }
    if (display.state() != QProcess::NotRunning) {
      // Xvfb is asked to end and is killed only if it has not done so within 5 seconds.
      display.terminate();
      if (!display.waitForFinished(5000)) display.kill();
      display.waitForFinished();
    }
  }

  // The program's settings file, as QSettings names it.
  void storeSettings(const std::map<QString, QVariant>& values) {
    // The values are written to disk at the latest when this object is destroyed on return, so a
    // program started after the call finds them.
    QSettings settings(home.filePath(QStringLiteral("config/Halvoran/Plexadyne.conf")), QSettings::IniFormat);
    for (const auto& [key, value] : values) settings.setValue(key, value);
  }

  // Declared before the processes so that it is destroyed after them, and the folder is removed
  // once nothing runs in it.
  QTemporaryDir home;
  QProcess display;
  QProcess program;
  QProcessEnvironment environment;
};

TEST_F(ProgramOnAVirtualDisplay, ShowsItsWindowAndEndsWithCtrlQ) {
  storeSettings({{QStringLiteral("checkForUpdates"), false}});
  program.setProcessEnvironment(environment);
  // Sends the program's error output on to the test's own, where it can be read beside a failure.
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  plx_test::dieWithTest(program);
  program.start(QStringLiteral(PLX_DESKTOP_PROGRAM_PATH), {});
  ASSERT_TRUE(program.waitForStarted(10000));

  QByteArray window;
  QElapsedTimer waited;
  waited.start();
  // Ends early when the program is no longer running, so a crash at the start fails at once
  // instead of after 20 seconds.
  while (window.isEmpty() && waited.elapsed() < 20000 && program.state() == QProcess::Running) {
    window = run(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Plexadyne$")},
                 environment)
                 .trimmed();
    if (window.isEmpty()) QThread::msleep(200);
  }
  ASSERT_FALSE(window.isEmpty()) << "no window titled Plexadyne within 20 s";
  // xdotool prints one window id per line; when several match, the first is used from here on.
  window = window.split('\n').first();

  // Wait out the splash and let the window paint, then photograph it.
  QThread::msleep(2500);
  const QByteArray dump =
      run(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), QString::fromLatin1(window)}, environment);
  const std::optional<QImage> image = readXwd(dump);
  ASSERT_TRUE(image.has_value()) << "xwd gave " << dump.size() << " bytes";
  EXPECT_TRUE(image->save(QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("program_window.png"))));
  EXPECT_GE(image->width(), 800);
  // Looks at every fifth pixel in both directions, which for 800 x 600 is 160 x 120 = 19200
  // samples. A window that was never painted shows one colour or a few, not more than 10.
  QSet<QRgb> colours;
  for (int y = 0; y < image->height(); y += 5)
    for (int x = 0; x < image->width(); x += 5) colours.insert(image->pixel(x, y));
  EXPECT_GT(colours.size(), 10) << "the window is blank";

  // Ctrl+Q, typed into the focused window, is Exit.
  run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window)},
      environment);
  // No window is named, so the keys go to whichever has the focus; the waiting windowfocus call
  // before this has to come first.
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")}, environment);
  ASSERT_TRUE(program.waitForFinished(20000)) << "still running after Ctrl+Q";
  // Checked beside the exit code because that code means nothing after a crash.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  // Opened only after the program has ended, so that it reads what was written on the way out. The
  // home folder was new, so this was the first start and the count is 1.
  QSettings stored(home.filePath(QStringLiteral("config/Halvoran/Plexadyne.conf")), QSettings::IniFormat);
  EXPECT_EQ(stored.value(QStringLiteral("ClientInfo/startUps")).toInt(), 1);
  EXPECT_TRUE(stored.contains(QStringLiteral("MainWindow/geometry")));
}

}  // namespace
