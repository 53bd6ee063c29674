// The target typed anew after a search, on the real main window: results whose formulas the new
// target would read as another question (its inputs in another order, another input in a
// place, another column as the target, the functions used otherwise) are not shown as its
// answers; Undo brings them back as they read. A target that only adds an input keeps them,
// reading as they did.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/support/walk_data.hpp"
#include "utility/random.hpp"

#include <QCoreApplication>
#include <QStandardItem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace target_edit_results_test {

// 200 rows: x and z uniform on 0 to 5, t a row count, y = 1 + 2·x + 0.5·z + N(0, 0.01).
std::string xzCsv() {
  hv::Random_state g(131);
  std::string text = "x,z,t,y\n";
  for (int i = 0; i < 200; ++i) {
    const double x = 5 * hv::random_uniform01(g), z = 5 * hv::random_uniform01(g);
    text += walk_data::cell(x) + "," + walk_data::cell(z) + "," + walk_data::cell(i) + "," +
            walk_data::cell(1 + 2 * x + 0.5 * z + 0.01 * hv::random_normal(g)) + "\n";
  }
  return text;
}

class TargetEditResults : public plx_test::SessionWindowTest {
 protected:
  // The formulas of the results tab's list, as a user reads them.
  std::vector<std::string> listedFormulas() {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    std::vector<std::string> texts;
    for (int r = 0; r < solutions().rowCount(); ++r)
      texts.push_back(solutions().item(r, SolutionColumn)->text().toStdString());
    return texts;
  }
};

TEST_F(TargetEditResults, ATargetAskingAnotherQuestionDoesNotShowTheResultsAsItsAnswers) {
  struct Case {
    const char* target;
    bool kept;  // the results answer it still
  } cases[] = {
      {"y = f(z, x)", false},        // the inputs swapped: the formulas would read z for x
      {"y = f(x, z^2)", false},      // another input in the second place
      {"t = f(x, z)", false},        // another column as the target
      {"y = 2*f(x, z)", false},      // the function's value used otherwise
      {"y = f(x, z, t)", true},      // one more input: every formula reads as it did
  };
  importTable("xz.csv", xzCsv());
  typeTarget(QStringLiteral("y = f(x, z)"));
  ASSERT_EQ(project().searchRelationModel.text(), "y = f(x, z)");
  searchBriefly();
  const std::vector<std::string> found = listedFormulas();
  ASSERT_FALSE(found.empty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    typeTarget(QString::fromLatin1(c.target));
    ASSERT_EQ(project().searchRelationModel.text(), c.target);
    if (c.kept) {
      EXPECT_EQ(listedFormulas(), found);
      EXPECT_EQ(resultsHeading(), "Best Solutions of Different Sizes");
    } else {
      EXPECT_TRUE(listedFormulas().empty()) << ::testing::PrintToString(listedFormulas());
      EXPECT_TRUE(results().solutions.empty());
    }
    // Undo gives the target back and the results as they read before.
    editUndo();
    EXPECT_EQ(project().searchRelationModel.text(), "y = f(x, z)");
    EXPECT_EQ(listedFormulas(), found);
    EXPECT_EQ(resultsHeading(), "Best Solutions of Different Sizes");
  }
}

}  // namespace target_edit_results_test
