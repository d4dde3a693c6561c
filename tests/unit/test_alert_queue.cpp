#include "forms/main_form.h"
#include "notify/alert_queue.h"
#include "platform/popup_alert.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace dra {
namespace {

struct Shown {
    std::int64_t at;
    QString text;
    QString color;
    int display_ms;
};

class RecordingPopup : public PopupAlert {
public:
    explicit RecordingPopup(VirtualEventLoop& loop) : m_loop(loop) {}
    void show(const QString& text, const QString& color_text, int display_ms) override {
        shown.push_back({m_loop.elapsed_ms(), text, color_text, display_ms});
    }
    int display_time_ms() const override { return display_time; }
    std::vector<Shown> shown;
    int display_time = 4000;

private:
    VirtualEventLoop& m_loop;
};

class AlertQueueTest : public ::testing::Test {
protected:
    // Queues as the DR controller does: add, then switch the timer on.
    void queue(const char* message, std::int16_t color) {
        alerts.Add_Alert_Msg_To_Que(QString::fromUtf8(message), color);
        form.Timer_AlertTimeOut.set_enabled(true);
    }
    std::vector<QString> texts() const {
        std::vector<QString> t;
        for (const Shown& s : popup.shown) t.push_back(s.text);
        return t;
    }

    VirtualEventLoop loop;
    MainForm form{loop};
    RecordingPopup popup{loop};
    AlertQueue alerts{form, popup, loop};
};

TEST_F(AlertQueueTest, FirstShownAfterFiveSecondsThenSevenApartThenTimerStops) {
    alerts.sub_Init_Alert_Popup();
    queue("DR Engaged!", 1);
    queue("DR Cycle Completed", 2);

    loop.advance(4999);
    EXPECT_TRUE(popup.shown.empty());
    loop.advance(1);
    ASSERT_EQ(popup.shown.size(), 1u);
    EXPECT_EQ(popup.shown[0].at, 5000);
    EXPECT_EQ(popup.shown[0].text, QStringLiteral("DR Engaged!"));
    EXPECT_EQ(popup.shown[0].color, QStringLiteral("&H00008000"));
    EXPECT_EQ(popup.shown[0].display_ms, 4000);
    EXPECT_EQ(form.Timer_AlertTimeOut.interval(), 7000);

    loop.advance(7000);
    ASSERT_EQ(popup.shown.size(), 2u);
    EXPECT_EQ(popup.shown[1].at, 12000);
    EXPECT_EQ(popup.shown[1].text, QStringLiteral("DR Cycle Completed"));
    EXPECT_EQ(popup.shown[1].color, QStringLiteral("&H000000FF"));
    EXPECT_TRUE(form.Timer_AlertTimeOut.enabled());

    // One interval after the last alert the queue is found empty.
    loop.advance(6999);
    EXPECT_TRUE(form.Timer_AlertTimeOut.enabled());
    loop.advance(1);
    EXPECT_FALSE(form.Timer_AlertTimeOut.enabled());
    loop.advance(60000);
    EXPECT_EQ(popup.shown.size(), 2u);
}

TEST_F(AlertQueueTest, TimerFollowsThePopupsDisplayTime) {
    popup.display_time = 1500;
    queue("a", 1);
    queue("b", 1);
    loop.advance(5000 + 4500);
    ASSERT_EQ(popup.shown.size(), 2u);
    EXPECT_EQ(popup.shown[1].at, 9500);
    EXPECT_EQ(popup.shown[1].display_ms, 1500);
}

TEST_F(AlertQueueTest, LongDisplayTimeStillShowsTheAlert) {
    // Past the 16-bit range of the interval sum; the alert must not be lost.
    popup.display_time = 30000;
    queue("first", 1);
    queue("second", 2);
    loop.advance(5000);
    ASSERT_EQ(popup.shown.size(), 1u);
    EXPECT_EQ(form.Timer_AlertTimeOut.interval(), 33000);
    loop.advance(33000);
    EXPECT_EQ(texts(), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(AlertQueueTest, FreedSlotIsTakenFirstAndShownBeforeOlderAlerts) {
    queue("one", 1);
    queue("two", 2);
    EXPECT_EQ(alerts.slot_count(), 2);
    loop.advance(5000);  // "one" leaves slot 0
    EXPECT_TRUE(alerts.slot_free(0));
    queue("three", 3);
    EXPECT_EQ(alerts.slot_message(0), QStringLiteral("three"));
    EXPECT_EQ(alerts.slot_count(), 2);
    loop.advance(14000);
    EXPECT_EQ(texts(), (std::vector<QString>{QStringLiteral("one"), QStringLiteral("three"),
                                             QStringLiteral("two")}));
}

TEST_F(AlertQueueTest, TableGrowsByOneAndNeverShrinks) {
    EXPECT_EQ(alerts.slot_count(), 1);
    queue("a", 1);
    EXPECT_EQ(alerts.slot_count(), 1);
    queue("b", 1);
    EXPECT_EQ(alerts.slot_count(), 2);
    queue("c", 1);
    EXPECT_EQ(alerts.slot_count(), 3);
    EXPECT_EQ(alerts.slot_message(2), QStringLiteral("c"));

    loop.advance(5000 + 3 * 7000);
    EXPECT_FALSE(form.Timer_AlertTimeOut.enabled());
    EXPECT_EQ(texts().size(), 3u);
    ASSERT_EQ(alerts.slot_count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(alerts.slot_free(i)) << i;
}

TEST_F(AlertQueueTest, GrowingLetsPendingEventsRun) {
    queue("a", 1);
    const int before = loop.pump_count();
    alerts.Add_Alert_Msg_To_Que(QStringLiteral("b"), 1);  // grows
    EXPECT_GT(loop.pump_count(), before);
}

TEST_F(AlertQueueTest, TimerSwitchedOnWhileRunningKeepsItsRhythm) {
    queue("a", 1);
    loop.advance(5000);
    loop.advance(3000);
    queue("b", 1);  // already on: no restart
    loop.advance(3999);
    EXPECT_EQ(popup.shown.size(), 1u);
    loop.advance(1);
    ASSERT_EQ(popup.shown.size(), 2u);
    EXPECT_EQ(popup.shown[1].at, 12000);
}

TEST_F(AlertQueueTest, InitEmptiesTheQueueAndSizesTheHost) {
    queue("a", 1);
    queue("b", 1);
    alerts.sub_Init_Alert_Popup();
    EXPECT_EQ(alerts.slot_count(), 1);
    EXPECT_TRUE(alerts.slot_free(0));
    ASSERT_NE(alerts.alert_host(), nullptr);
    const Form* host = alerts.alert_host();
    EXPECT_EQ(host->name(), QStringLiteral("frmAlert"));
    EXPECT_EQ(host->caption(), QStringLiteral("Alert"));
    EXPECT_EQ(host->width(), 15 * (popup.face_width() + 6));
    EXPECT_EQ(host->height(), 15 * (popup.face_height() + 6 + 17));

    alerts.sub_Init_Alert_Popup();
    EXPECT_EQ(alerts.alert_host(), host);  // kept, not made again

    loop.advance(5000);
    EXPECT_TRUE(popup.shown.empty());
    EXPECT_FALSE(form.Timer_AlertTimeOut.enabled());
}

TEST_F(AlertQueueTest, EmptyMessageShowsAlert) {
    queue("", 1);
    loop.advance(5000);
    ASSERT_EQ(popup.shown.size(), 1u);
    EXPECT_EQ(popup.shown[0].text, QStringLiteral("ALERT"));
}

TEST_F(AlertQueueTest, EmptyQueueTickSwitchesTheTimerOff) {
    form.Timer_AlertTimeOut.set_enabled(true);
    loop.advance(5000);
    EXPECT_FALSE(form.Timer_AlertTimeOut.enabled());
    EXPECT_TRUE(popup.shown.empty());
    EXPECT_EQ(form.Timer_AlertTimeOut.interval(), 5000);
}

TEST(AlertColors, TableByColorId) {
    const struct {
        std::int16_t id;
        const char* text;
    } cases[] = {{1, "&H00008000"}, {2, "&H000000FF"}, {3, "&H0000FFFF"},  {4, "&H00FFFFFF"},
                 {0, "&H8000000D"}, {5, "&H8000000D"}, {-1, "&H8000000D"}, {32767, "&H8000000D"}};
    for (const auto& c : cases)
        EXPECT_EQ(AlertQueue::color_text(c.id), QString::fromUtf8(c.text)) << c.id;
}

TEST_F(AlertQueueTest, ShownColourFollowsTheCode) {
    queue("x", 4);
    queue("y", -1);
    loop.advance(12000);
    ASSERT_EQ(popup.shown.size(), 2u);
    EXPECT_EQ(popup.shown[0].color, QStringLiteral("&H00FFFFFF"));
    EXPECT_EQ(popup.shown[1].color, QStringLiteral("&H8000000D"));
}

TEST(AlertQueueWithoutLoop, StillQueuesAndShows) {
    VirtualEventLoop loop;
    MainForm form(loop);
    NullPopupAlert popup;
    AlertQueue alerts(form, popup);
    alerts.Add_Alert_Msg_To_Que(QStringLiteral("a"), 1);
    alerts.Add_Alert_Msg_To_Que(QStringLiteral("b"), 1);
    form.Timer_AlertTimeOut.set_enabled(true);
    loop.advance(5000);
    EXPECT_EQ(popup.last_text, QStringLiteral("a"));
    loop.advance(7000);
    EXPECT_EQ(popup.last_text, QStringLiteral("b"));
}

}  // namespace
}  // namespace dra
