// The guard at the edge of a slot: whatever the work throws stays inside and is said in the
// window; work that returns says nothing.

#include "desktop/shell/slot_guard.hpp"
#include "desktop/support/scripted_prompt.hpp"

#include <QWidget>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

TEST(SlotGuard, SaysWhatFailedAndWhyInTheWindow) {
  plx_test::ScriptedPrompt prompt;
  QWidget window;
  const struct {
    const char* name;
    void (*work)();
    const char* text;
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("Year is out of valid range"); },
       "The preview could not be read. Error: Year is out of valid range"},
      {"out of memory", [] { throw std::bad_alloc(); },
       "The preview could not be read. Error: There is not enough memory."},
      {"anything else", [] { throw 7; }, "The preview could not be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompt.messages.clear();
    EXPECT_FALSE(guardSlot(&window, QStringLiteral("Import Data"), QStringLiteral("The preview could not be read."),
                           c.work));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].parent, &window);
    EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Critical);
    EXPECT_EQ(prompt.messages[0].shown.title, "Import Data");
    EXPECT_EQ(prompt.messages[0].shown.text, c.text);
    // The exception's text comes from a file: never markup.
    EXPECT_EQ(prompt.messages[0].shown.format, Qt::PlainText);
  }
  prompt.messages.clear();
  int runs = 0;
  EXPECT_TRUE(guardSlot(&window, QStringLiteral("Import Data"), QStringLiteral("unused"), [&runs] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(prompt.messages.empty());
}

}  // namespace
