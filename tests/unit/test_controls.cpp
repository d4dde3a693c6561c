#include "platform/form.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>

namespace dra {
namespace {

struct Recorder : ControlListener {
    std::vector<QString> events;
    void property_changed(const Control& c, Prop p, const QVariant& v) override {
        events.push_back(c.path() + QLatin1Char(' ') + QLatin1String(prop_name(p)) +
                         QLatin1Char('=') + v.toString());
    }
    void list_item_added(const Control& c, const QString& line) override {
        events.push_back(c.path() + QStringLiteral(" +") + line);
    }
    void list_cleared(const Control& c) override {
        events.push_back(c.path() + QStringLiteral(" clear"));
    }
};

TEST(Controls, ReportEveryChangeOnceAndNothingWhenUnchanged) {
    Form f(QStringLiteral("W"), QStringLiteral("Cap"), 100, 200);
    Label l(f, QStringLiteral("lbl"), QStringLiteral("a"));
    ListBox list(f, QStringLiteral("List1"));
    Recorder r;
    f.add_listener(&r);
    l.set_text(QStringLiteral("a"));
    l.set_text(QStringLiteral("b"));
    f.set_height(300);
    list.add_item(QStringLiteral("x"));
    list.clear();
    const std::vector<QString> expected{
        QStringLiteral("W.lbl text=b"), QStringLiteral("W height=300"),
        QStringLiteral("W.List1 +x"), QStringLiteral("W.List1 clear")};
    EXPECT_EQ(r.events, expected);
}

TEST(Controls, CheckBoxRunsItsClickHandlingWhenTheValueChangesFromCode) {
    Form f(QStringLiteral("W"), QStringLiteral("Cap"), 100, 200);
    CheckBox c(f, QStringLiteral("chk"), QStringLiteral("C"), false);
    int clicks = 0;
    c.on_click = [&] { ++clicks; };
    c.set_checked(false);
    EXPECT_EQ(clicks, 0);
    c.set_checked(true);
    c.set_checked(true);
    EXPECT_EQ(clicks, 1);
    c.set_enabled(false);
    EXPECT_FALSE(c.user_set(false));
    EXPECT_TRUE(c.checked());
    c.set_checked(false);  // code still can
    EXPECT_EQ(clicks, 2);
}

TEST(Controls, OptionGroupIsExclusive) {
    Form f(QStringLiteral("W"), QStringLiteral("Cap"), 100, 200);
    OptionGroup g(f, QStringLiteral("Opt"),
                  {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(g.selected_index(), -1);
    g[1].set_selected(true);
    EXPECT_EQ(g.selected_index(), 1);
    EXPECT_TRUE(g[2].user_select());
    EXPECT_EQ(g.selected_index(), 2);
    EXPECT_FALSE(g[1].selected());
    EXPECT_EQ(g[2].path(), QStringLiteral("W.Opt[2]"));
}

TEST(Controls, SpinKeepsItsRangeAndRunsChangeHandling) {
    Form f(QStringLiteral("W"), QStringLiteral("Cap"), 100, 200);
    SpinControl s(f, QStringLiteral("UpDown1"), 5, 5, 0, 12);
    std::vector<int> seen;
    s.on_change = [&] { seen.push_back(s.value()); };
    s.user_up();
    s.user_up();
    s.user_up();  // already at the maximum
    s.set_value(-4);
    EXPECT_EQ(seen, (std::vector<int>{10, 12, 0}));
}

TEST(Controls, TypedTextHonoursReadOnlyDisabledAndMaximumLength) {
    Form f(QStringLiteral("W"), QStringLiteral("Cap"), 100, 200);
    TextBox pass(f, QStringLiteral("txt_Pass"), {}, TextBoxStyle{false, true, 4});
    TextBox ro(f, QStringLiteral("txt_RO"), QStringLiteral("1"), TextBoxStyle{true, false, 0});
    EXPECT_TRUE(pass.type_text(QStringLiteral("secret")));
    EXPECT_EQ(pass.text(), QStringLiteral("secr"));
    EXPECT_FALSE(ro.type_text(QStringLiteral("2")));
    EXPECT_EQ(ro.text(), QStringLiteral("1"));
    ro.set_text(QStringLiteral("3"));  // code writes read-only boxes
    EXPECT_EQ(ro.text(), QStringLiteral("3"));
}

TEST(Controls, ButtonIgnoresClicksWhileDisabled) {
    Form f(QStringLiteral("W"), QStringLiteral("Cap"), 100, 200);
    Button b(f, QStringLiteral("cmd"), QStringLiteral("Go"));
    int clicks = 0;
    b.on_click = [&] { ++clicks; };
    EXPECT_TRUE(b.click());
    b.set_enabled(false);
    EXPECT_FALSE(b.click());
    EXPECT_EQ(clicks, 1);
}

TEST(Controls, SystemMenuLosesItsCloseCommandWithTheLastItem) {
    Form f(QStringLiteral("W"), QStringLiteral("Cap"), 100, 200);
    EXPECT_TRUE(f.has_close_command());
    const int n = f.system_menu_items();
    EXPECT_TRUE(f.remove_menu_item(n - 1));
    EXPECT_TRUE(f.remove_menu_item(n - 2));
    EXPECT_FALSE(f.has_close_command());
    EXPECT_FALSE(f.remove_menu_item(n));
}

}  // namespace
}  // namespace dra
