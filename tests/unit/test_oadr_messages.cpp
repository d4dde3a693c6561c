// Date-times, durations and the reading of VTN messages, as plain functions.

#include "oadr/oadr_messages.h"
#include "oadr/oadr_parser.h"
#include "oadr/oadr_time.h"
#include "oadr/oadr_xml.h"
#include "support/fake_vtn.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>

namespace dra::test {
namespace {

TEST(OadrTime, DurationsBothWays) {
    const struct {
        const char* text;
        std::optional<qint64> seconds;
    } cases[] = {
        {"PT0S", 0},         {"PT45S", 45},        {"PT1H30M", 5400},      {"P1DT2H", 93600},
        {"P1W", 604800},     {"-PT5M", -300},      {"PT1.5S", 2},          {"PT", std::nullopt},
        {"P", std::nullopt}, {"1H", std::nullopt}, {"PT5X", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_oadr_duration(L(c.text)), c.seconds) << c.text;
    for (qint64 s : {0, 1, 59, 60, 61, 3600, 3661, 86400})
        EXPECT_EQ(parse_oadr_duration(oadr_duration(s)), s);
    EXPECT_EQ(oadr_duration(3661), L("PT1H1M1S"));
}

TEST(OadrTime, DateTimesGoOutInUtcWithZ) {
    const QDateTime t(QDate(2026, 12, 30), QTime(6, 50, 43, 5), Qt::UTC);
    EXPECT_EQ(oadr_date_time(t), L("2026-12-30T06:50:43.005Z"));
    EXPECT_EQ(oadr_date_time(t.toOffsetFromUtc(3600)), L("2026-12-30T06:50:43.005Z"));
    EXPECT_EQ(parse_oadr_date_time(L("2026-12-30T06:50:43.005000Z")), t);
    EXPECT_EQ(parse_oadr_date_time(L("2026-12-30T07:50:43.005+01:00")), t);
    EXPECT_EQ(parse_oadr_date_time(L("2026-12-30T06:50:43Z")), t.addMSecs(-5));
    EXPECT_FALSE(parse_oadr_date_time(L("2026-13-30T06:50:43Z")));
    EXPECT_FALSE(parse_oadr_date_time(L("yesterday")));
}

TEST(OadrParser, ReadsADistributedEvent) {
    FakeVtn vtn;
    FakeVtn::VtnEvent e;
    e.id = L("EVT-7");
    e.modification = 3;
    e.status = L("near");
    e.start = QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC);
    e.duration_s = 1800;
    e.ramp_up_s = 120;
    e.level = 2;
    e.response_required = L("never");
    vtn.events = {e};
    const auto m = parse_oadr_message(vtn.distribute_body());
    ASSERT_TRUE(m) << m.error().reason.toStdString();
    EXPECT_EQ(m.value().name, L("oadrDistributeEvent"));
    EXPECT_EQ(m.value().request_id, L("DIST-1"));  // its own, not the eiResponse's
    ASSERT_EQ(m.value().events.size(), 1u);
    const OadrEventInfo& ev = m.value().events.front();
    EXPECT_EQ(ev.id, L("EVT-7"));
    EXPECT_EQ(ev.modification_number, 3);
    EXPECT_EQ(ev.status, L("near"));
    EXPECT_EQ(ev.start, e.start);
    EXPECT_EQ(ev.duration_s, 1800);
    EXPECT_EQ(ev.ramp_up_s, 120);
    EXPECT_FALSE(ev.response_required);
    ASSERT_EQ(ev.intervals.size(), 1u);
    EXPECT_EQ(ev.intervals.front().offset_s, 0);
    EXPECT_EQ(ev.intervals.front().duration_s, 1800);
    EXPECT_EQ(ev.intervals.front().level, 2);
}

TEST(OadrParser, RefusesWhatIsNoOpenAdrMessage) {
    const struct {
        const char* name;
        QByteArray body;
        const char* reason;
    } cases[] = {
        {"not xml", "<html>", "not well-formed XML"},
        {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>",
         "XML with a document type refused"},
        {"other root", "<payload/>", "not an OpenADR 2.0b payload"},
        {"empty payload", FakeVtn::payload(QString()), "payload without a message"},
        {"bad event",
         FakeVtn::payload(L("<oadr:oadrDistributeEvent><oadr:oadrEvent><ei:eiEvent>"
                            "<ei:eventDescriptor><ei:eventID>E</ei:eventID>"
                            "</ei:eventDescriptor><ei:eiActivePeriod/></ei:eiEvent>"
                            "</oadr:oadrEvent></oadr:oadrDistributeEvent>")),
         "event without ID or modification number"},
    };
    for (const auto& c : cases) {
        const auto m = parse_oadr_message(c.body);
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().reason, L(c.reason)) << c.name;
    }
    // Deep nesting is refused before it costs anything.
    QByteArray deep;
    for (int i = 0; i < 100; ++i) deep += "<a>";
    for (int i = 0; i < 100; ++i) deep += "</a>";
    EXPECT_FALSE(parse_xml(deep));
}

TEST(OadrMessages, TextsAreEscapedAndIdsOptional) {
    const QByteArray with = oadr::create_party_registration(L("R1"), L("V1"), L("a<b&c"));
    EXPECT_TRUE(with.contains("<oadr:oadrVenName>a&lt;b&amp;c</oadr:oadrVenName>"));
    EXPECT_TRUE(with.contains("<ei:venID>V1</ei:venID>"));
    const QByteArray without = oadr::create_party_registration(L("R1"), QString(), QString());
    EXPECT_FALSE(without.contains("venID"));
    EXPECT_FALSE(without.contains("oadrVenName"));
    // The schema's order: requestID, venID, profile, transport, report-only, signature, name,
    // pull model.
    const QStringList order = {L("requestID"),       L("venID"),
                               L("oadrProfileName"), L("oadrTransportName"),
                               L("oadrReportOnly"),  L("oadrXmlSignature"),
                               L("oadrVenName"),     L("oadrHttpPullModel")};
    const auto tree = parse_xml(with);
    ASSERT_TRUE(tree);
    const XmlNode* msg = tree.value().find(L("oadrCreatePartyRegistration"));
    ASSERT_NE(msg, nullptr);
    QStringList names;
    for (const XmlNode& c : msg->children) names << c.name;
    EXPECT_EQ(names, order);
}

}  // namespace
}  // namespace dra::test
