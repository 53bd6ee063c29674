/*
 * Writes a core count into the settings as text, applies it, and checks both the returned override
 * and the resulting worker count.
 */
#include "desktop/shell/worker_override.hpp"

#include "utility/system_info.hpp"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* typed;  // nullptr: the key is absent
  int override;
};

TEST(WorkerOverride, TheTypedCoreCountBecomesTheOverrideHeldAtThreeHundred) {
  const Case cases[] = {{nullptr, 0}, {"4", 4}, {"abc", 0}, {"0", 0}, {"100000", 300}, {"300", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(absent)");
    QSettings settings;
    if (c.typed) settings.setValue("maxLocalCpuCores", c.typed);
    else settings.remove("maxLocalCpuCores");
    EXPECT_EQ(applyWorkerThreadOverride(), c.override);
    if (c.override != 0) {
      EXPECT_EQ(hv::worker_thread_count(), c.override);
    }
  }
  // The override outlives the test body; without this reset the last row's 300 would stay for
  // later tests in the process.
  hv::set_worker_thread_override(0);
}

}  // namespace
