#pragma once
// The one box a report of an expression shows when it has none to evaluate (no model chosen,
// nothing typed), checked as the last and only message of a run.

#include "desktop/support/scripted_prompt.hpp"

#include <gtest/gtest.h>

namespace plx_test {

inline void expectNoModelRefusal(const ScriptedPrompt& prompt) {
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Error Running Report");
  EXPECT_EQ(prompt.messages[0].shown.text,
            "<p>There is no expression to evaluate: no model is selected.</p><p>Select a model on the Results tab, or "
            "type an expression above.</p>");
}

}  // namespace plx_test
