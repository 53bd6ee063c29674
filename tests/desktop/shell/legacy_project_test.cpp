// Legacy project files of our own making: what is read from them, the labels of the binary
// section, the table text pasted into the sheet, the front of the offered solutions, and the
// import into a real window.

#include "desktop/shell/legacy_project.hpp"
#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set_view.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Three columns of four rows, with values picked for the checks that use them. The third row is
// all zeros, which the table text turns blank. 3.14159265 and 1234567 need rounding at six digits.
// The names a, b and c differ from the labels x, y and z used elsewhere, so a result shows which
// source it came from.
LegacyProject threeByFour() {
  LegacyProject p;
  p.columns = {{1, 2, 0, 4}, {3.14159265, 1234567, 0, 0.5}, {-1, 0, 0, 0}};
  p.names = {"a", "b", "c"};
  p.target = "c = f(a, b)";
  p.solutions = {"c = a", "c = a*b"};
  return p;
}

TEST(LegacyProject, ReadsTheArchiveAndTakesTheLabelsOfTheBinarySection) {
  const LegacyProject p = threeByFour();
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    LegacyProject::Labels outcome;
    std::vector<std::string> names;
  };
  // Labels are taken only when there is one for each column. Two for three columns leave all the
  // archive's names in place; they are not mixed.
  const Case cases[] = {
      {"three labels", {"x", "y", "z"}, LegacyProject::Labels::replaced, {"x", "y", "z"}},
      {"two labels for three columns", {"x", "y"}, LegacyProject::Labels::wrongCount, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = makeLegacyProjectFile(5, p, c.labels);
    std::int32_t version = 0;
    ASSERT_TRUE(readLegacyVersion(file, version));
    EXPECT_EQ(version, 5);
    const LegacyProject read = readLegacyProject(file);
    // Compared exactly: the archive keeps every digit, and rounding comes only with the table
    // text.
    EXPECT_EQ(read.columns, p.columns);
    EXPECT_EQ(read.target, p.target);
    EXPECT_EQ(read.solutions, p.solutions);
    EXPECT_EQ(read.labels, c.outcome);
    EXPECT_EQ(read.names, c.names);
  }
  // No table in the binary section: the archive's names.
  std::string file = makeLegacyProjectFile(5, p, {"x", "y", "z"});
  const std::string table = legacyBinaryTable(p.columns);
  // Four bytes are overwritten by four, so no later offset moves. Only the search for the table's
  // bytes fails, while the archive still reads.
  file.replace(file.find(table), 4, "\xff\xff\xff\xff");
  const LegacyProject read = readLegacyProject(file);
  EXPECT_EQ(read.labels, LegacyProject::Labels::patternNotFound);
  EXPECT_EQ(read.names, p.names);
}

TEST(LegacyProject, SizesThatDoNotFitTheFileAreRefusedBeforeAnythingIsAllocated) {
  // Twelve bytes announcing an archive of 2147483647 bytes.
  std::string huge("\x05\0\0\0\xff\xff\xff\x7f\0\0\0\0", 12);
  // The length 12 is passed explicitly because the text holds zero bytes, which would end a plain
  // C string after the first character.
  EXPECT_THROW(readLegacyProject(huge), LegacyProjectError);
  // Four 0xff bytes are -1 as a signed 32-bit size, so a check against the upper limit alone would
  // let it through.
  std::string negative("\x05\0\0\0\xff\xff\xff\xff", 8);
  EXPECT_THROW(readLegacyProject(negative), LegacyProjectError);
  // Three bytes are too few even for the four-byte version number.
  EXPECT_THROW(readLegacyProject(std::string("\x05\0\0", 3)), LegacyProjectError);
  // An archive that is not one.
  std::string garbage("\x05\0\0\0\x04\0\0\0abcd", 12);
  // The announced size, 4, matches the four bytes that follow. The refusal therefore comes from
  // the content and not from the size check.
  EXPECT_THROW(readLegacyProject(garbage), LegacyProjectError);
}

// The bytes after a table: the block's dimensions, the block, the label count and labels.
std::string afterTable(std::int32_t a, std::int32_t b, std::size_t block, std::int32_t count,
                       const std::vector<std::string>& labels) {
  std::string out;
  // Numbers are written as four bytes in the machine's own order.
  for (std::int32_t v : {a, b}) out.append(reinterpret_cast<const char*>(&v), 4);
  out.append(block, '\0');
  out.append(reinterpret_cast<const char*>(&count), 4);
  for (const std::string& l : labels) {
    // The length takes a single byte. Labels here must stay under 128 characters, since a larger
    // length reads as negative.
    out.push_back(static_cast<char>(l.size()));
    out += l;
  }
  return out;
}

TEST(LegacyProject, LabelFieldsOutsideTheSectionEndTheList) {
  struct Case {
    const char* name;
    std::string section;
    std::size_t expected;
  };
  // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits. The block would then seem empty and three
  // labels would be found instead of none. The cut label keeps 8 bytes of dimensions, 4 of count,
  // 4 for "x" and "y" with their lengths, and 2 of "zzz", so two labels remain. The last case ends
  // after two of the count's four bytes.
  const Case cases[] = {
      {"whole", afterTable(2, 3, 6, 3, {"x", "y", "z"}), 3},
      {"a x b beyond 32 bits and the section", afterTable(65536, 65536, 0, 3, {"x", "y", "z"}), 0},
      {"negative a x b", afterTable(-1, 8, 0, 3, {"x", "y", "z"}), 0},
      {"no labels", afterTable(0, 0, 0, 0, {}), 0},
      {"count beyond the bytes", afterTable(0, 0, 0, 2147483647, {"x", "y"}), 2},
      {"last label cut", afterTable(0, 0, 0, 3, {"x", "y", "zzz"}).substr(0, 8 + 4 + 4 + 2), 2},
      {"cut in the count", afterTable(0, 0, 0, 3, {}).substr(0, 10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Offset 0, because each section here starts right where a table would have ended.
    EXPECT_EQ(legacyLabels(c.section, 0).size(), c.expected);
  }
  // A length byte of 128 or more is negative.
  std::string file = makeLegacyProjectFile(5, threeByFour(), {"x", "y", "z"});
  // Three labels of one character take 3 x (1 + 1) = 6 bytes at the end of the file, so this is
  // the length byte of "x". Unlike a label that is cut short, a negative length refuses the whole
  // file.
  file[file.size() - 6] = '\x80';
  EXPECT_THROW(readLegacyProject(file), LegacyProjectError);
}

TEST(LegacyProject, TheTableTextHoldsGFormattedValuesAndEmptiesBlankRows) {
  LegacyProject p = threeByFour();
  // Three values against four in the other columns. The third is 0 so that the third row remains
  // all zeros and still counts as blank.
  p.columns.push_back({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0});
  p.names.push_back("d");
  const QString text = legacyTableText(p);
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 6);  // names, four rows, and the text after the last line end
  EXPECT_EQ(lines[0], "a\tb\tc\td");
  EXPECT_EQ(lines[1], "1\t3.14159\t-1\tnan");
  // Six significant digits, as %g gives them: 1234567 becomes 1.23457e+06.
  EXPECT_EQ(lines[2], "2\t1.23457e+06\t0\tinf");
  EXPECT_EQ(lines[3], "\t\t\t");  // all zeros: blank
  EXPECT_EQ(lines[4], "4\t0.5\t0\t");  // a shorter column leaves its cell empty
  EXPECT_EQ(lines[5], "");
}

TEST(LegacyProject, TheFrontKeepsOnlyItemsNoneIsNoWorseThan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> offered;
    std::vector<std::size_t> kept;  // indexes into offered, in front order after the sort
  };
  // Each pair is an error and a complexity, and lower is better for both. Of two equal items the
  // first offered stays. In the trade-off no item is at least as good as another on both counts,
  // so all three stay, and sorting by error gives 0.1, 0.2, 0.3, which are the indexes 1, 2, 0. A
  // NaN error is worse than any number and equal to another NaN.
  const Case cases[] = {
      {"equal twice", {{0.1, 5}, {0.1, 5}}, {0}},
      {"better error, same complexity", {{0.2, 3}, {0.1, 3}}, {1}},
      {"a trade-off", {{0.3, 1}, {0.1, 9}, {0.2, 4}}, {1, 2, 0}},
      {"NaN error loses", {{nan, 1}, {0.5, 1}}, {1}},
      {"NaN errors equal", {{nan, 2}, {nan, 2}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LegacyFrontItem> front;
    for (std::size_t i = 0; i < c.offered.size(); ++i)
      offerToLegacyFront(front, {c.offered[i].first, c.offered[i].second, i});
    // Offering does the selection and this call sets the order, which the expected lists rely on.
    sortLegacyFront(front);
    std::vector<std::size_t> kept;
    for (const auto& item : front) kept.push_back(item.index);
    EXPECT_EQ(kept, c.kept);
  }
}

using plx_test::MainWindowTest;

class LegacyImport : public MainWindowTest {
 protected:
  // The window is made here, so each test can use it from its first line.
  LegacyImport() { makeWindow(); }

  // Every call writes the same name, replacing the file before it, and the window title test
  // expects the "old" in it. The file is closed when the function returns, so the import sees all
  // the bytes.
  QString write(const std::string& bytes) {
    const QString name = dir.filePath(QStringLiteral("old.gp4"));
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return name;
  }
  // Gives the text as displayed. After an import the names stand in row 1 and the first data row
  // is row 2.
  QString cell(int row, int column) const {
    const QAbstractItemModel& sheet = window->projectModel->spreadsheetModel;
    return sheet.data(sheet.index(row, column), Qt::DisplayRole).toString();
  }

  QTemporaryDir dir;
};

TEST_F(LegacyImport, AVersionFiveFileBecomesANewProjectWithItsTableNamesAndTarget) {
  const auto before = window->projectModel->project;
  const QString name = write(makeLegacyProjectFile(5, threeByFour(), {"x", "y", "z"}));
  ASSERT_TRUE(window->importGP4(name));
  EXPECT_NE(window->projectModel->project, before);
  // The project takes its title from the imported file but has no file name of its own. The [*] is
  // Qt's placeholder for the modified mark.
  EXPECT_TRUE(window->projectModel->projectFileName.isEmpty());
  EXPECT_EQ(window->windowTitle(), "old[*] - Plexadyne");
  EXPECT_EQ(cell(1, 0), "x");
  EXPECT_EQ(cell(1, 2), "z");
  EXPECT_EQ(cell(2, 1), "3.14159");
  // Sheet row 4 is the third data row, the one of zeros, so its cells are empty and do not show 0.
  EXPECT_EQ(cell(4, 0), "");
  EXPECT_TRUE(prompt.messages.empty());
}

// y = 2x + 1 over twenty rows, with the given solutions.
LegacyProject lineWith(std::vector<std::string> solutions) {
  // x runs from 1 to 20 and y from 3 to 41. The line is exact, so the error of each offered
  // solution can be worked out by hand.
  LegacyProject p;
  p.columns.assign(2, {});
  for (int r = 1; r <= 20; ++r) {
    p.columns[0].push_back(r);
    p.columns[1].push_back(2.0 * r + 1);
  }
  p.names = {"x", "y"};
  p.target = "y = f(x)";
  p.solutions = std::move(solutions);
  return p;
}

TEST_F(LegacyImport, TheOldSolutionsFormTheNewSearchsFrontSortedByError) {
  // Under the mean absolute error on y = 2x + 1: "2*x" is (1, 3), "2*x + 3" (2, 5), "2*x + 0.5"
  // (0.5, 5), "2*x + 1" (0, 5), "x" (11.5, 1) and "7" (15.6, 1).
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    std::vector<std::string> front;  // display texts, in the results' order
  };
  // In the third case "7" and "x" have the same size, 1, and "x" has the smaller error, so "7"
  // drops out. The others trade error against size and come out as 0, 1 and 11.5. The texts are
  // the program's own rendering, which puts the constant first, not the text in the file.
  const Case cases[] = {
      {"the same twice", {"2*x", "2*x"}, {"y = 2*x"}},
      {"equal size, the second more accurate", {"2*x + 3", "2*x + 0.5"}, {"y = 0.5 + 2*x"}},
      {"sorted by error", {"7", "2*x + 1", "x", "2*x"}, {"y = 1 + 2*x", "y = 2*x", "y = x"}},
      {"a text that does not read", {"x", "garbage +"}, {"y = x"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's import is not to be saved: the question does not come.
    window->projectModel->clearModified();
    ASSERT_TRUE(window->importGP4(write(makeLegacyProjectFile(5, lineWith(c.offered), {}))));
    // Fetched anew for each case, because every import replaces the project.
    const std::shared_ptr<SearchModel> search = window->projectModel->currentSearchModel();
    ASSERT_TRUE(search->searchSettings);
    EXPECT_EQ(search->results, window->projectModel->project->results);
    const auto& front = window->projectModel->project->results->solutions.front;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < front.size(); ++i) {
      texts.push_back(front[i].object.encoding.display_text(*search->searchSettings, "%.15g"));
      // The stored fitness has to agree with the first metric, the one the front is sorted by.
      EXPECT_EQ(front[i].object.fitness, front[i].metrics[0]);
      if (i > 0) {
        // Strictly less: two neighbours with equal errors would mean that the larger one should
        // have dropped out.
        EXPECT_LT(front[i - 1].metrics[0], front[i].metrics[0]);
      }
    }
    EXPECT_EQ(texts, c.front);
    // A solution that does not read is left out without a message.
    EXPECT_TRUE(prompt.messages.empty());
  }
}

// The debug output of one call.
QStringList debugLinesOf(const std::function<void()>& run) {
  // Qt takes the handler as a plain function pointer, so the lambda can capture nothing and
  // reaches the list through this static pointer.
  static QStringList* lines = nullptr;
  QStringList captured;
  lines = &captured;
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
    if (type == QtDebugMsg) *lines << m;
  });
  run();
  // The earlier handler goes back before the pointer is cleared, so no message can arrive while it
  // is null.
  qInstallMessageHandler(previous);
  lines = nullptr;
  return captured;
}

TEST_F(LegacyImport, LabelsThatCannotBeTakenLeaveTheArchivesNamesAndSaySoOnTheDebugOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    bool removeTable;
    QStringList said;  // the debug lines about the labels
    const char* firstName;
  };
  const Case cases[] = {
      {"three labels", {"x", "y", "z"}, false, {}, "x"},
      {"two labels for three columns", {"x", "y"}, false, {"Wrong number of labels"}, "a"},
      {"no table", {"x", "y", "z"}, true, {"Data pattern not found"}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = makeLegacyProjectFile(5, threeByFour(), c.labels);
    // Spoils the first four bytes of the table, keeping the length, so that the labels behind it
    // cannot be located.
    if (c.removeTable) bytes.replace(bytes.find(legacyBinaryTable(threeByFour().columns)), 4, "\xff\xff\xff\xff");
    const QString name = write(bytes);
    window->projectModel->clearModified();
    bool imported = false;
    QStringList said;
    // Other debug output is ignored; only the two lines about labels are compared. The call also
    // sets the import's result.
    for (const QString& line : debugLinesOf([&] { imported = window->importGP4(name); }))
      if (line == QLatin1String("Wrong number of labels") || line == QLatin1String("Data pattern not found")) said << line;
    EXPECT_TRUE(imported);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(cell(1, 0), c.firstName);
    // The data arrive in all three cases, whatever became of the labels.
    EXPECT_EQ(cell(2, 1), "3.14159");
  }
}

TEST_F(LegacyImport, ATargetThatDoesNotReadStillBringsTheDataAndNames) {
  LegacyProject p = threeByFour();
  // The target alone is broken, so the table and the labels have to arrive as usual and no box
  // appears.
  p.target = "c = = f(";
  ASSERT_TRUE(window->importGP4(write(makeLegacyProjectFile(5, p, {"x", "y", "z"}))));
  EXPECT_TRUE(prompt.messages.empty());
  const auto settings = window->projectModel->currentSettings();
  ASSERT_TRUE(settings);
  // What the parser leaves, a constant that is not a number, is what the search holds.
  const std::string relation = settings->search_relation.to_string(settings->context, "%.15g");
  EXPECT_NE(relation.find("nan"), std::string::npos) << relation;
  EXPECT_EQ(cell(1, 2), "z");
  EXPECT_EQ(cell(2, 1), "3.14159");
}

TEST_F(LegacyImport, RefusedFilesLeaveTheOpenProject) {
  // Compared after every refusal, to show that a failed import has not replaced the project.
  const auto before = window->projectModel->project;
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;  // the box's text starts with it
  };
  const Case cases[] = {
      {"version 4", makeLegacyProjectFile(4, threeByFour(), {}),
       "This file was saved using an old version of Plexadyne. Please open and save this file using Plexadyne 0.84 and "
       "try again."},
      {"huge archive", std::string("\x05\0\0\0\xff\xff\xff\x7f\0\0\0\0", 12), "The file could not be imported. Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(window->importGP4(write(c.bytes)));
    // Stops the test if no box came, since the next lines index the first message.
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].shown.title, "Error Reading File");
    // Only the start is compared, because the second case's text goes on with the details of the
    // error.
    EXPECT_TRUE(prompt.messages[0].shown.text.startsWith(QLatin1String(c.text)))
        << prompt.messages[0].shown.text.toStdString();
    // Emptied so that the count of one holds again for the next case.
    prompt.messages.clear();
    EXPECT_EQ(window->projectModel->project, before);
  }
}

TEST_F(LegacyImport, NothingIsReadWhileTheSheetIsDisabled) {
  window->ui->spreadsheet->setEnabled(false);
  EXPECT_FALSE(window->importGP4(write(makeLegacyProjectFile(5, threeByFour(), {}))));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Import Data");
  // No file dialog was opened either: the one message is all the user gets.
  EXPECT_TRUE(prompt.fileChoices.empty());
}

}  // namespace
