/*
 * Checks the link between form models and the Qt widgets that FormView builds for them, in both
 * directions. Most tests change a form and read the widget that widget_for returns for a control,
 * or send clicks and keys to a widget and read the form and its callbacks. The fixtures build the
 * form first and the view over it, fresh for every test. Colours, sizes and visibility have rules
 * of their own, since a change can wait until the window is on screen or tall enough. The last
 * test opens both windows together, saves screenshots and measures the captions.
 */
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "gui_input.h"
#include "gui_screenshots.h"
#include "platform/qt/gui/form_view.h"
#include "platform/qt/gui/spin_arrows.h"
#include "platform/skin.h"
#include "platform/system_menu.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

namespace dra {
namespace {

using gui_test::click;
using gui_test::type_keys;

QString skin_path() {
    // QStringLiteral takes only a literal, so DRA_SOURCE_DIR must be a quoted string that the
    // compiler joins to the rest of the path. The skin is therefore read from the source tree, not
    // from the build folder.
    return QStringLiteral(DRA_SOURCE_DIR "/resources/Skins/silver_close.skn");
}

// What start-up does to the main window's looks: skin, title and the system window colour.
void dress_like_start_up(MainForm& f) {
    Skin skin;
    // ASSERT_TRUE returns from this function only, so after a failed load the calling test goes on
    // with an unskinned form.
    ASSERT_TRUE(skin.load_skin(skin_path()));
    skin.apply_skin(f, QStringLiteral("ChildForm"));
    // Title is an element of the skin and has its own text; the form's caption stays as it was,
    // which SkinGivesTheSheetTheStyleAndTheTitle relies on.
    skin.set_element_text(f, QStringLiteral("Title"), QStringLiteral("Demand Response by Korvane"));
    for (Label* l : f.status_labels()) l->set_color(kSysWindowColor);
    for (Control* c : f.controls())
        if (c->kind() == ControlKind::CheckBox || c->kind() == ControlKind::OptionButton ||
            c->kind() == ControlKind::Frame)
            c->set_color(kSysWindowColor);
}

// Finds the widget of a control and casts it to the class the test expects. A control without a
// widget, or with one of another class, gives null and a failure that names the control's path.
// Controls that are meant to have no widget must be looked up with widget_for directly, or this
// check fails.
template <typename W>
W* widget(const FormView& view, const Control& c) {
    auto* w = qobject_cast<W*>(view.widget_for(c));
    EXPECT_NE(w, nullptr) << c.path().toStdString();
    return w;
}

class MainView : public ::testing::Test {
protected:
    // The order of these members matters: the form is built on the loop and the view on the form,
    // and they are destroyed in reverse, so nothing outlives what it refers to.
    VirtualEventLoop loop;
    MainForm form{loop};
    FormView view{form};
};

class SetupView : public ::testing::Test {
protected:
    // SetupForm takes no event loop, so the form and its view are enough here; the form must still
    // be declared first.
    SetupForm form;
    FormView view{form};
};

TEST_F(MainView, ShowsTheDesignStateOfEveryControl) {
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Demand Response Application"));
    EXPECT_EQ(widget<QPushButton>(view, form.cmd_Details)->text(), QStringLiteral("Details"));
    EXPECT_EQ(widget<QGroupBox>(view, form.Frame1)->title(), QStringLiteral("Access Selection "));
    EXPECT_EQ(widget<QLabel>(view, form.lbl_Model)->text(), QStringLiteral("Model:"));
    EXPECT_EQ(widget<QLineEdit>(view, form.txt_Automation)->text(), QStringLiteral("Status:"));
    EXPECT_TRUE(widget<QLineEdit>(view, form.txt_Status)->isReadOnly());
    EXPECT_FALSE(widget<QLineEdit>(view, form.txt_focus)->isReadOnly());
    EXPECT_TRUE(widget<QCheckBox>(view, form.chk_Get_Model)->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(view, form.chk_Get_Current_Period)->isChecked());
    EXPECT_FALSE(widget<QRadioButton>(view, form.OptionHVAC_Mode[2])->isChecked());
    EXPECT_EQ(widget<QRadioButton>(view, form.Option_Fan[2])->text(), QStringLiteral("SCH"));
    // A timer has nothing to draw, so the view gives it no widget. Code that walks over the
    // controls has to expect null here.
    EXPECT_EQ(view.widget_for(form.Tstat_Access_Timer), nullptr);
    // Building a view does not show it; the window waits for the form's set_visible(true).
    EXPECT_FALSE(view.isVisible());
}

TEST_F(MainView, ModelChangesShowInTheWidgets) {
    form.txt_Status.set_text(QStringLiteral("Auto Access Enabled..."));
    form.lbl_Inside_Temperature.set_text(QStringLiteral("Inside Temperature: 78.5"));
    form.cmd_Details.set_text(QStringLiteral("Hide"));
    form.Frame_Fan.set_text(QStringLiteral("Fan"));
    form.chk_Get_Model.set_checked(false);
    form.OptionHVAC_Mode[2].set_selected(true);
    // Selecting option 3 right after option 2 must clear option 2 in its widget as well, because
    // the options of one array exclude each other. The checks below look at both buttons for that
    // reason.
    form.OptionHVAC_Mode[3].set_selected(true);
    form.Cmd_Exit.set_enabled(false);
    form.Frame1.set_visible(false);
    form.set_caption(QStringLiteral("Demand Response Application [1/5]"));

    EXPECT_EQ(widget<QLineEdit>(view, form.txt_Status)->text(),
              QStringLiteral("Auto Access Enabled..."));
    EXPECT_EQ(widget<QLabel>(view, form.lbl_Inside_Temperature)->text(),
              QStringLiteral("Inside Temperature: 78.5"));
    EXPECT_EQ(widget<QPushButton>(view, form.cmd_Details)->text(), QStringLiteral("Hide"));
    EXPECT_EQ(widget<QGroupBox>(view, form.Frame_Fan)->title(), QStringLiteral("Fan"));
    EXPECT_FALSE(widget<QCheckBox>(view, form.chk_Get_Model)->isChecked());
    EXPECT_FALSE(widget<QRadioButton>(view, form.OptionHVAC_Mode[2])->isChecked());
    EXPECT_TRUE(widget<QRadioButton>(view, form.OptionHVAC_Mode[3])->isChecked());
    EXPECT_FALSE(widget<QPushButton>(view, form.Cmd_Exit)->isEnabled());
    // isHidden is used because this window was never shown: isVisible would be false for every
    // child, whether or not the model had hidden it.
    EXPECT_TRUE(view.widget_for(form.Frame1)->isHidden());
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Demand Response Application [1/5]"));
}

TEST_F(MainView, DeviceTextInALabelIsNeverMarkup) {
    form.lbl_Model.set_text(QStringLiteral("Model: <b>T</b>"));
    // QLabel starts in AutoText mode, which would take the <b> for formatting and show a bold T.
    // Plain text shows the characters as the device sent them.
    EXPECT_EQ(widget<QLabel>(view, form.lbl_Model)->textFormat(), Qt::PlainText);
}

TEST_F(MainView, ColoursFollowTheModel) {
    // The window has to be up first, since a hidden window puts its colours off until it is shown.
    form.set_visible(true);
    struct Case {
        OleColor color;
        const char* hex;
    };
    // The hex strings are in upper case because the search in the style sheet is case-sensitive.
    // The system colour has to arrive as a real one, here white, since a style sheet needs a
    // concrete value.
    const Case cases[] = {
        {rgb(255, 255, 0), "#FFFF00"}, {rgb(0, 128, 0), "#008000"}, {kSysWindowColor, "#FFFFFF"}};
    for (const Case& k : cases) {
        form.Tstat_Status.set_color(k.color);
        form.lbl_Model.set_color(k.color);
        // The two controls are of different classes, so both are cast to the common base; a braced
        // list in a for loop needs a single element type.
        for (const Control* c : {static_cast<const Control*>(&form.Tstat_Status),
                                 static_cast<const Control*>(&form.lbl_Model)}) {
            QWidget* w = view.widget_for(*c);
            EXPECT_TRUE(w->styleSheet().contains(QLatin1String(k.hex))) << k.hex;
        }
    }
}

TEST_F(MainView, AHiddenWindowTakesItsColoursWhenItComesUp) {
    form.lbl_Model.set_color(rgb(255, 0, 0));
    form.set_visible(true);
    view.hide();  // the tray hides it
    // Set while the window is hidden, so blue has to be kept somewhere and applied by the plain
    // show below, with no refresh call. Finding blue also proves that the earlier red did not win.
    form.lbl_Model.set_color(rgb(0, 0, 255));
    view.show();  // and brings it back
    EXPECT_TRUE(view.widget_for(form.lbl_Model)->styleSheet().contains(QLatin1String("#0000FF")));
}

// The details below a compact window cannot be seen; each takes its latest colour when the
// window grows to show it, and a control above them at once.
TEST_F(MainView, DetailsTakeTheirColoursWhenTheWindowGrowsToShowThem) {
    form.set_height(MainForm::kCompactHeight);
    form.set_visible(true);
    form.chk_Get_Model.set_color(rgb(255, 0, 0));
    form.Frame_Fan.set_color(rgb(255, 0, 0));
    // Red and then blue reach a control that is out of sight. Only the latest may be applied when
    // the window grows, so blue is expected after the growth.
    form.chk_Get_Model.set_color(rgb(0, 0, 255));
    form.lbl_Model.set_color(rgb(0, 128, 0));
    EXPECT_TRUE(view.widget_for(form.lbl_Model)->styleSheet().contains(QLatin1String("#008000")));
    // A lone # stands for any colour at all: neither red nor blue may have been written yet.
    EXPECT_FALSE(view.widget_for(form.chk_Get_Model)->styleSheet().contains(QLatin1String("#")));

    form.set_height(MainForm::kDetailsHeight);
    EXPECT_TRUE(
        view.widget_for(form.chk_Get_Model)->styleSheet().contains(QLatin1String("#0000FF")));
    EXPECT_TRUE(view.widget_for(form.Frame_Fan)->styleSheet().contains(QLatin1String("#FF0000")));
    // Back to compact and coloured again: the colour waits for the next growth once more.
    form.set_height(MainForm::kCompactHeight);
    // The sheet may still hold the blue from the first growth, so the next check looks for yellow
    // alone and not for any #.
    form.chk_Get_Model.set_color(rgb(255, 255, 0));
    EXPECT_FALSE(
        view.widget_for(form.chk_Get_Model)->styleSheet().contains(QLatin1String("#FFFF00")));
    form.set_height(MainForm::kDetailsHeight);
    EXPECT_TRUE(
        view.widget_for(form.chk_Get_Model)->styleSheet().contains(QLatin1String("#FFFF00")));
}

TEST_F(MainView, RunLogLinesAreAddedAndCleared) {
    auto* list = widget<QListWidget>(view, form.List1);
    form.List1.add_item(QStringLiteral("first"));
    form.List1.add_item(QStringLiteral("second"));
    // Fatal, because item(1) is null on a shorter list and the next line would read through it.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("second"));
    form.List1.clear();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(MainView, WindowSizeFollowsTheModelAtFifteenTwipsAPixel) {
    // Unskinned, the window is its client area: the height less the title allowance.
    form.set_height(MainForm::kCompactHeight);
    // The height is 27 pixels less than the 233 of the skinned window below, which is the title
    // allowance. The width of 474 is the client's 462 plus 6 on either side.
    EXPECT_EQ(view.size(), QSize(474, 206));
    // The client width the design gives: 6930 twips.
    EXPECT_EQ(view.client_area()->width(), 462);

    // Skinned, the skin's title fills the allowance: the window is the form's full height.
    dress_like_start_up(form);
    // Takes the new skin into the view before the sizes are read.
    view.refresh();
    EXPECT_EQ(view.size(), QSize(474, 233));
    form.set_height(MainForm::kDetailsHeight);
    EXPECT_EQ(view.size(), QSize(474, 550));
    // The client starts 6 pixels in, below a title of 27, and reaches the bottom edge: 27 + 523 =
    // 550. The 6 pixels left on the right complete the width of 474.
    EXPECT_EQ(view.client_area()->geometry(), QRect(6, 27, 462, 523));
}

// Details makes a shown window taller downwards from where it stands: it moves back inside the
// screen's free area, as it does when it is shown.
TEST_F(MainView, AShownWindowThatGrowsStaysInsideTheFreeArea) {
    dress_like_start_up(form);
    form.set_height(MainForm::kCompactHeight);
    form.set_visible(true);
    QCoreApplication::processEvents();
    const QRect free = view.screen()->availableGeometry();
    // QRect::bottom is the last row inside the area, so this leaves 11 free rows under the window.
    // Going from 233 to 550 pixels needs 317 more, so the window cannot grow in place and has to
    // move up.
    view.move(free.left() + 40, free.bottom() - view.frameGeometry().height() - 10);
    QCoreApplication::processEvents();
    // Fatal, because a window that starts outside the area would make the check after the growth
    // meaningless.
    ASSERT_TRUE(free.contains(view.frameGeometry()));
    form.set_height(MainForm::kDetailsHeight);
    // The pass is made twice so that events queued while the first one handles the resize are
    // dealt with too before the position is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.size(), QSize(474, 550));
    EXPECT_TRUE(free.contains(view.frameGeometry()))
        << view.frameGeometry().y() << "+" << view.frameGeometry().height() << " on "
        << free.height();
    EXPECT_EQ(view.frameGeometry().left(), free.left() + 40);  // only as far as it must
}

// The compact view shows the status panel, the buttons and the two status lines whole; the
// details below it and the two controls placed beyond the right edge are not seen.
TEST_F(MainView, CompactViewCutsOffTheDetailsAndHidesWhatLiesBeyondTheEdge) {
    form.set_height(MainForm::kCompactHeight);
    // rect starts at 0,0 and a child's geometry is relative to its parent, so the two can be
    // compared only for controls placed directly in the client area.
    const QRect client = view.client_area()->rect();
    const Control* whole[] = {&form.Frame_Details, &form.cmd_Access_TSTAT, &form.Cmd_Exit,
                              &form.txt_Automation, &form.txt_Status};
    for (const Control* c : whole)
        EXPECT_TRUE(client.contains(view.widget_for(*c)->geometry())) << c->path().toStdString();
    // The test is on intersects and not on contains: not even a part of these controls may show.
    const Control* unseen[] = {&form.Frame1, &form.List1, &form.txt_focus, &form.Tstat_Status};
    for (const Control* c : unseen)
        EXPECT_FALSE(client.intersects(view.widget_for(*c)->geometry())) << c->path().toStdString();

    form.set_height(MainForm::kDetailsHeight);
    const QRect details = view.client_area()->rect();
    EXPECT_TRUE(details.contains(view.widget_for(form.List1)->geometry()));
    // Details adds height and no width, so a control beyond the right edge stays out of sight in
    // this view too.
    EXPECT_FALSE(details.intersects(view.widget_for(form.txt_focus)->geometry()));
}

TEST_F(MainView, ClicksAndTypingBecomeTheModelsUserInput) {
    int data_clicks = 0, set_mode_clicks = 0;
    form.cmd_Access_TSTAT.on_click = [&] { ++data_clicks; };
    form.chk_Set_HVAC_Mode.on_click = [&] { ++set_mode_clicks; };

    click(view.widget_for(form.cmd_Access_TSTAT));
    // The box starts unchecked, so this click ticks it and the one further down clears it again.
    // The handler has to run once for each of the two, not once for the widget and once more for
    // the model.
    click(view.widget_for(form.chk_Set_HVAC_Mode));
    click(view.widget_for(form.OptionHVAC_Mode[1]));
    // Option 0 is chosen first so that the click on option 2 has something to clear; the button of
    // option 0 is checked for it below.
    click(view.widget_for(form.Option_Fan[0]));
    click(view.widget_for(form.Option_Fan[2]));

    EXPECT_EQ(data_clicks, 1);
    EXPECT_TRUE(form.chk_Set_HVAC_Mode.checked());
    EXPECT_EQ(set_mode_clicks, 1);
    EXPECT_EQ(form.OptionHVAC_Mode.selected_index(), 1);
    // One group's choice leaves the other group alone; within a group the model is exclusive.
    EXPECT_EQ(form.Option_Fan.selected_index(), 2);
    EXPECT_FALSE(widget<QRadioButton>(view, form.Option_Fan[0])->isChecked());
    EXPECT_TRUE(widget<QRadioButton>(view, form.OptionHVAC_Mode[1])->isChecked());

    click(view.widget_for(form.chk_Set_HVAC_Mode));
    EXPECT_FALSE(form.chk_Set_HVAC_Mode.checked());
    EXPECT_EQ(set_mode_clicks, 2);

    type_keys(view.widget_for(form.txt_focus), QStringLiteral("ab"));
    // The box comes with the design text Text1, and typed keys go to its end.
    EXPECT_EQ(form.txt_focus.text(), QStringLiteral("Text1ab"));
}

TEST_F(MainView, ClickingTheChosenOptionKeepsItChosen) {
    click(view.widget_for(form.OptionHVAC_Mode[2]));
    // A second click on a chosen option must not work as a toggle, or the array would be left with
    // no choice.
    click(view.widget_for(form.OptionHVAC_Mode[2]));
    EXPECT_EQ(form.OptionHVAC_Mode.selected_index(), 2);
    EXPECT_TRUE(widget<QRadioButton>(view, form.OptionHVAC_Mode[2])->isChecked());
}

TEST_F(MainView, DisabledControlsIgnoreInput) {
    int clicks = 0;
    form.Cmd_Exit.on_click = [&] { ++clicks; };
    form.chk_Get_Model.on_click = [&] { ++clicks; };
    form.Cmd_Exit.set_enabled(false);
    form.chk_Get_Model.set_enabled(false);
    form.OptionHVAC_Mode[0].set_enabled(false);
    form.txt_focus.set_enabled(false);

    click(view.widget_for(form.Cmd_Exit));
    click(view.widget_for(form.chk_Get_Model));
    click(view.widget_for(form.OptionHVAC_Mode[0]));
    type_keys(view.widget_for(form.txt_focus), QStringLiteral("x"));

    EXPECT_EQ(clicks, 0);
    // This box is ticked by design, so an ignored click leaves it ticked, both in the model and in
    // its widget.
    EXPECT_TRUE(form.chk_Get_Model.checked());
    EXPECT_TRUE(widget<QCheckBox>(view, form.chk_Get_Model)->isChecked());
    // -1 means that no option of the array is selected, which is how the array starts.
    EXPECT_EQ(form.OptionHVAC_Mode.selected_index(), -1);
    EXPECT_EQ(form.txt_focus.text(), QStringLiteral("Text1"));
}

TEST_F(MainView, TheModelHasTheLastWordOnAClick) {
    // A handler that puts the box back: the widget shows the box as the model left it.
    form.chk_Get_HVAC_Mode.on_click = [&] { form.chk_Get_HVAC_Mode.set_checked(true); };
    // The handler writes to the model while the widget is still busy with its own toggle. Both
    // sides are read afterwards, because a view that copied only real changes of the value could
    // leave the widget differing from the model.
    click(view.widget_for(form.chk_Get_HVAC_Mode));
    EXPECT_TRUE(form.chk_Get_HVAC_Mode.checked());
    EXPECT_TRUE(widget<QCheckBox>(view, form.chk_Get_HVAC_Mode)->isChecked());
}

TEST_F(MainView, VisibilityFollowsTheModel) {
    form.set_visible(true);
    EXPECT_TRUE(view.isVisible());
    form.set_visible(false);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(MainView, AWindowTheTrayHidStaysHiddenThroughLaterChanges) {
    form.set_visible(true);
    view.hide();  // what the tray does to the shown window
    // A text change, a focus change, the pending events and a refresh follow one another; none of
    // them may take the form's own visible state as a reason to show the window again.
    form.txt_Status.set_text(QStringLiteral("Auto Access Enabled..."));
    form.set_focus(form.txt_focus);
    QCoreApplication::processEvents();
    view.refresh();
    EXPECT_FALSE(view.isVisible());
}

TEST_F(MainView, SkinGivesTheSheetTheStyleAndTheTitle) {
    dress_like_start_up(form);
    form.set_visible(true);
    // The sheet's selector matches on this property, so both must carry the same style name or the
    // skin has no effect.
    EXPECT_EQ(view.property("skinStyle").toString(), QStringLiteral("ChildForm"));
    EXPECT_TRUE(view.styleSheet().contains(QStringLiteral("QWidget[skinStyle=\"ChildForm\"]")));
    EXPECT_EQ(view.title_label()->objectName(), QStringLiteral("Title"));
    EXPECT_EQ(view.title_label()->text(), QStringLiteral("Demand Response by Korvane"));
    // True only for a label in a shown window, which is why the form is made visible above.
    EXPECT_TRUE(view.title_label()->isVisible());
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Demand Response Application"));
}

TEST_F(MainView, WithoutTheCloseCommandTheDesktopCannotCloseTheWindow) {
    int requests = 0;
    view.on_close_request = [&] { ++requests; };
    form.set_visible(true);
    ASSERT_TRUE(view.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // With the command, the desktop's close goes to the program, which decides.
    view.close();
    EXPECT_EQ(requests, 1);
    // The view refuses the close event after passing it on, so the window stays up until the
    // program itself ends it.
    EXPECT_TRUE(view.isVisible());

    sub_Remove_Close_Menu(form);
    EXPECT_FALSE(view.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Changing the flags of a Qt window hides it, so the view has to show it again after removing
    // the close command.
    EXPECT_TRUE(view.isVisible());
    view.close();
    // Still 1: with the command gone, a close is dropped in the view and never reaches the
    // callback.
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(view.isVisible());

    // The program's own way out works whether or not the close command is there.
    view.close_for_exit();
    EXPECT_FALSE(view.isVisible());
}

TEST_F(MainView, FocusFollowsTheModel) {
    form.set_visible(true);
    form.set_focus(form.txt_focus);
    view.refresh();
    // focusWidget names the child that last took the focus inside this window, so it can be read
    // without the window being the active one.
    EXPECT_EQ(view.focusWidget(), view.widget_for(form.txt_focus));
}

TEST_F(MainView, ClickHandlersThatMoveTheFocusAreFollowedAtOnce) {
    form.set_visible(true);
    form.cmd_Details.on_click = [&] { form.set_focus(form.txt_focus); };
    // No refresh follows the click: the view must carry the handler's focus move over before click
    // returns.
    click(view.widget_for(form.cmd_Details));
    EXPECT_EQ(view.focusWidget(), view.widget_for(form.txt_focus));
}

// The user's own focus moves are the model's too, so a handler that moves the focus back to
// where it was before still moves it.
TEST_F(MainView, AUserFocusMoveDoesNotHideTheNextMoveByTheProgram) {
    form.cmd_Details.on_click = [&] { form.set_focus(form.txt_focus); };
    form.set_visible(true);
    view.activateWindow();
    // Focus events go only to widgets of the active window. Without them the model would not learn
    // of the setFocus below, and the check on form.focus() would fail.
    QApplication::setActiveWindow(&view);
    click(view.widget_for(form.cmd_Details));
    ASSERT_EQ(view.focusWidget(), view.widget_for(form.txt_focus));

    view.widget_for(form.chk_Get_Model)->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(form.focus(), &form.chk_Get_Model);
    click(view.widget_for(form.cmd_Details));
    // Had the model still held txt_focus from the first click, this second request would look like
    // no change and the widget focus would stay on the check box.
    EXPECT_EQ(form.focus(), &form.txt_focus);
    EXPECT_EQ(view.focusWidget(), view.widget_for(form.txt_focus));
}

TEST_F(SetupView, PasswordBoxShowsTheMaskNeverTheText) {
    form.txt_Tstat_Password.set_text(QStringLiteral("s3cret"));
    auto* edit = widget<QLineEdit>(view, form.txt_Tstat_Password);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    const QString shown = edit->displayText();
    EXPECT_EQ(shown.size(), 6);
    EXPECT_FALSE(shown.contains(QLatin1Char('s')));
    // All six characters are the same as the first, so the mask gives away the length and nothing
    // else.
    EXPECT_EQ(shown.count(shown.at(0)), 6);
    EXPECT_FALSE(edit->toolTip().contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(gui_test::save_screenshot(view, QStringLiteral("setup_password_probe")).isEmpty());

    type_keys(edit, QStringLiteral("X"));
    // The mask is for display only; the model holds the real text and typing adds to it, so seven
    // characters are shown afterwards.
    EXPECT_EQ(form.txt_Tstat_Password.text(), QStringLiteral("s3cretX"));
    EXPECT_EQ(edit->displayText().size(), 7);
}

TEST_F(SetupView, TextBoxStylesAndTipsComeFromTheModel) {
    EXPECT_EQ(widget<QLineEdit>(view, form.txt_VEXA_UserName)->maxLength(), 20);
    EXPECT_EQ(widget<QLineEdit>(view, form.txt_Cooling_Setpoint)->maxLength(), 2);
    EXPECT_TRUE(widget<QLineEdit>(view, form.txt_Access_Periodicity)->isReadOnly());
    EXPECT_EQ(view.widget_for(form.txt_Tstat_IPAddress)->toolTip(),
              QStringLiteral("Enter IP Address of Meter"));
    EXPECT_EQ(view.widget_for(form.txt_VEXA_Password)->toolTip(),
              QStringLiteral("Enter Meter's Password"));
}

TEST_F(SetupView, TypingIsCutToTheMaximumAndReadOnlyFieldsRefuseIt) {
    auto* user = view.widget_for(form.txt_VEXA_UserName);
    type_keys(user, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    // 26 letters go in and the limit is 20, so the text ends with t, the twentieth letter.
    EXPECT_EQ(form.txt_VEXA_UserName.text(), QStringLiteral("abcdefghijklmnopqrst"));

    // The limit is on typing only: a longer name from the settings file shows whole.
    form.txt_Tstat_UserName.set_text(QStringLiteral("a-user-name-of-25-chars!!"));
    // QLineEdit cuts a text set by the program at its maxLength too, so the view has to make room
    // for the 25 characters itself.
    EXPECT_EQ(widget<QLineEdit>(view, form.txt_Tstat_UserName)->text(),
              form.txt_Tstat_UserName.text());

    type_keys(view.widget_for(form.txt_Access_Periodicity), QStringLiteral("9"));
    EXPECT_EQ(form.txt_Access_Periodicity.text(), QStringLiteral("1"));

    auto* threshold = widget<QLineEdit>(view, form.txt_kW_Threshold);
    // Removes the single character the design puts in this box, so that the typed 42 stands alone.
    gui_test::press_key(threshold, Qt::Key_Backspace);
    type_keys(threshold, QStringLiteral("42"));
    EXPECT_EQ(form.txt_kW_Threshold.text(), QStringLiteral("42"));
}

TEST_F(SetupView, ALongTextFromTheProgramShowsItsBeginningAndTypingKeepsItsCursor) {
    // Shown first, so that the width compared below is that of the box on screen.
    view.show();
    const QString domain =
        QStringLiteral("http://127.0.0.1:35021/dmd_resp.htm?building=north-hall");
    form.txt_Domain.set_text(domain);
    auto* box = widget<QLineEdit>(view, form.txt_Domain);
    // The test makes sense only if the text is too long for the box; a shorter domain or a wider
    // box would fail here rather than further down.
    ASSERT_GT(box->fontMetrics().horizontalAdvance(domain), box->width());
    EXPECT_EQ(box->cursorPosition(), 0) << "the box shows the address from its start";
    // A text that fits keeps the cursor at its end, ready for typing on.
    form.txt_Domain.set_text(QStringLiteral("localhost"));
    EXPECT_EQ(box->cursorPosition(), 9);
    form.txt_Domain.set_text(domain);

    // The user's own typing goes on where the cursor is.
    box->end(false);
    // Each key changes the model, which comes back to the view. If that counted as a text from the
    // program, the cursor would jump to 0 after the & and the x would land in front of the
    // address.
    type_keys(box, QStringLiteral("&x=1"));
    EXPECT_EQ(form.txt_Domain.text(), domain + QStringLiteral("&x=1"));
    EXPECT_EQ(box->cursorPosition(), form.txt_Domain.text().size());
}

TEST_F(SetupView, SpinArrowsStepTheModelWithinItsRange) {
    auto* arrows = widget<SpinArrows>(view, form.UpDownCompressor_ON);
    ASSERT_NE(arrows, nullptr);
    int changes = 0;
    form.UpDownCompressor_ON.on_change = [&] { ++changes; };
    arrows->up_button()->click();
    arrows->up_button()->click();
    // The step is 3: two steps up end at 9 and one down gives 6. Each step reports one change, so
    // the counter stands at 3.
    EXPECT_EQ(form.UpDownCompressor_ON.value(), 9);
    arrows->down_button()->click();
    EXPECT_EQ(form.UpDownCompressor_ON.value(), 6);
    EXPECT_EQ(changes, 3);

    form.UpDownCompressor_ON.set_enabled(false);
    EXPECT_FALSE(arrows->isEnabled());
    // Disabling the model's control disables the arrows as a pair, so a click sent to one of them
    // has to leave the value at 6.
    gui_test::click(arrows->up_button());
    EXPECT_EQ(form.UpDownCompressor_ON.value(), 6);
}

TEST_F(SetupView, CheckBoxClicksRunTheModelsHandling) {
    int clicks = 0;
    form.chk_Enable_DR.on_click = [&] { ++clicks; };
    click(view.widget_for(form.chk_Enable_DR));
    EXPECT_TRUE(form.chk_Enable_DR.checked());
    EXPECT_EQ(clicks, 1);
    form.chk_Abort_DR.set_enabled(false);
    click(view.widget_for(form.chk_Abort_DR));
    EXPECT_FALSE(form.chk_Abort_DR.checked());
}

// Every caption must fit the place the design gives it, or it is cut off on screen.
void expect_captions_fit(const FormView& view) {
    for (Control* c : view.form().controls()) {
        QWidget* w = view.widget_for(*c);
        // Controls without a widget, such as timers, have no caption to measure.
        if (!w) continue;
        const bool captioned =
            c->kind() == ControlKind::Label || c->kind() == ControlKind::CheckBox ||
            c->kind() == ControlKind::OptionButton || c->kind() == ControlKind::Button;
        if (!captioned) continue;
        // sizeHint is the width the whole caption would like to have. Text boxes and lists are
        // left out because their content can scroll, while a caption is simply cut.
        EXPECT_LE(w->sizeHint().width(), w->width()) << c->path().toStdString();
        // Two pixels of tolerance let a font line be slightly taller than the place given to it.
        EXPECT_LE(w->fontMetrics().height(), w->height() + 2) << c->path().toStdString();
    }
}

TEST(GuiScreenshots, MainWindowInBothViewsAndTheSetupWindow) {
    VirtualEventLoop loop;
    MainForm main_form(loop);
    SetupForm setup;
    // Dressed before the view exists, unlike in the fixtures, so the view has to pick up a skin
    // the form already has when it is built.
    dress_like_start_up(main_form);
    FormView main_view(main_form);
    FormView setup_view(setup);

    main_form.txt_Status.set_text(QStringLiteral("Auto Access Enabled..."));
    main_form.txt_Automation.set_text(QStringLiteral("Status: Demand Response is Enabled."));
    main_form.lbl_Inside_Temperature.set_text(QStringLiteral("Inside Temperature: 78.5"));
    main_form.lbl_HVAC_Mode.set_text(QStringLiteral("HVAC Mode: COOL"));
    main_form.lbl_Cool_Setback.set_text(QStringLiteral("Cool Setback: 82.0"));
    main_form.lbl_Model.set_text(QStringLiteral("Model: CT80 Rev2"));
    main_form.OptionHVAC_Mode[2].set_selected(true);
    main_form.Option_Fan[1].set_selected(true);
    // The second argument is padded to two digits with zeros: reply 7 ends in 2:00:07 PM. Twelve
    // lines give the log something to show in the details picture.
    for (int i = 0; i < 12; ++i)
        main_form.List1.add_item(QStringLiteral("Thermostat reply %1 @ 7/15/2026 2:00:%2 PM")
                                     .arg(i)
                                     .arg(i, 2, 10, QLatin1Char('0')));
    setup.txt_VEXA_IPAddress.set_text(QStringLiteral("192.168.1.20"));
    setup.txt_VEXA_Password.set_text(QStringLiteral("secret"));
    main_form.set_visible(true);
    setup.set_visible(true);
    // Lets both windows finish coming up before their pictures are taken.
    QCoreApplication::processEvents();

    main_form.set_height(MainForm::kCompactHeight);
    const QString compact = gui_test::save_screenshot(main_view, QStringLiteral("main_compact"));
    main_form.set_height(MainForm::kDetailsHeight);
    const QString details = gui_test::save_screenshot(main_view, QStringLiteral("main_details"));
    const QString setup_png = gui_test::save_screenshot(setup_view, QStringLiteral("setup"));
    for (const QString& p : {compact, details, setup_png}) {
        // An empty path means that the picture was not saved, and the size checks would then have
        // no file to read.
        ASSERT_FALSE(p.isEmpty());
        EXPECT_GT(QFileInfo(p).size(), 1000);
    }
    EXPECT_EQ(QPixmap(compact).size(), QSize(474, 233));
    EXPECT_EQ(QPixmap(details).size(), QSize(474, 550));

    // Runs last, with the main window at its details height and the longer status texts in place,
    // so the captions are measured as filled and not only as designed.
    expect_captions_fit(main_view);
    expect_captions_fit(setup_view);
}

}  // namespace
}  // namespace dra
