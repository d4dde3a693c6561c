#include "platform/control.h"
#include "platform/form.h"

#include <gtest/gtest.h>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

TEST(EventHandler, RunsTheHandlerWiredAndCanBeEmptiedAndWiredAgain) {
    Form f(L("W"), L("Cap"), 100, 200);
    Button b(f, L("cmd"), L("Go"));
    EXPECT_FALSE(b.on_click);
    int first = 0, second = 0;
    b.on_click = [&] { ++first; };
    EXPECT_TRUE(b.click());
    b.on_click = nullptr;
    EXPECT_FALSE(b.on_click);
    EXPECT_TRUE(b.click());  // an empty handler: the click does nothing
    b.on_click = [&] { ++second; };
    b.click();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// Wiring a handler over one already set would drop the first without a word: debug builds end
// the program naming the control.
TEST(EventHandlerDeathTest, SecondAssignmentEndsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check ends only debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Form f(L("frmVEXA_TStat"), L("Cap"), 100, 200);
    Button b(f, L("cmd_Access_TSTAT"), L("Data"));
    b.on_click = [] {};
    EXPECT_DEATH(
        b.on_click = [] {}, "frmVEXA_TStat.cmd_Access_TSTAT: a second handler");
#endif
}

}  // namespace
}  // namespace dra
