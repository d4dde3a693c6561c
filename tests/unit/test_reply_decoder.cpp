#include "forms/main_form.h"
#include "platform/text.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"
#include "support/fake_http_client.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_reading.h"
#include "thermostat/tstat_values.h"
#include "transport/http_transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

using LabelOf = Label MainForm::*;

class ReplyDecoderTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainForm form{loop};
    ExecuteWait wait{loop};
    test::FakeHttpClient client{&loop};
    HttpTransport transport{client, form.List1, wait};
    TstatValues values;
    ReplyDecoder decoder{form, transport, values, loop};

    // Decodes a reply body as it arrived with the status "OK".
    void decode_body(std::int16_t code, const QString& body) {
        decoder.sub_Decode_Tstat_Reply(code, HttpReply{body, 200, true});
    }
    void decode(std::int16_t code, const char* value) {
        decode_body(code, L("OID=") + L(value) + L("&"));
    }
    std::vector<QString> log() const { return form.List1.items(); }
};

// Codes whose value is looked up in a table: every row and the row for other values.
struct TableCase {
    std::int16_t code;
    const char* value;
    const char* log;
    LabelOf label;
    const char* label_text;
};

class DecoderTableTest : public ReplyDecoderTest,
                         public ::testing::WithParamInterface<TableCase> {};

TEST_P(DecoderTableTest, LogsAndLabels) {
    const TableCase& c = GetParam();
    decode(c.code, c.value);
    EXPECT_EQ(log(), std::vector<QString>{L(c.log)});
    EXPECT_EQ((form.*c.label).text(), L(c.label_text));
    EXPECT_EQ(form.Tstat_Status.color(), rgb(0, 255, 0));
}

INSTANTIATE_TEST_SUITE_P(
    HvacMode, DecoderTableTest,
    ::testing::Values(
        TableCase{2, "1", "HVAC Mode - not active", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - OFF"},
        TableCase{2, "2", "HVAC Mode - Heat only", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - Heat"},
        TableCase{2, "3", "HVAC Mode - Cool only", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - Cool"},
        TableCase{2, "4", "HVAC Mode - Auto", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - Auto"},
        TableCase{2, "0", "HVAC Mode - Unknown", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - Unknown"},
        TableCase{2, "7", "HVAC Mode - Unknown", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - Unknown"},
        TableCase{2, "2.5", "HVAC Mode - Heat only", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - Heat"},
        TableCase{2, "3.5", "HVAC Mode - Auto", &MainForm::lbl_HVAC_Mode, "HVAC Mode: - Auto"}));

INSTANTIATE_TEST_SUITE_P(
    HvacState, DecoderTableTest,
    ::testing::Values(TableCase{3, "1", "HVAC State - At device reset", &MainForm::lbl_HVAC_State,
                                "HVAC State: - At device reset"},
                      TableCase{3, "2", "HVAC State - OFF", &MainForm::lbl_HVAC_State,
                                "HVAC State: - OFF"},
                      TableCase{3, "3", "HVAC State - Heat 1st Stage", &MainForm::lbl_HVAC_State,
                                "HVAC State: - Heat 1st Stage"},
                      TableCase{3, "4", "HVAC State - Heat 1st + 2nd Stage",
                                &MainForm::lbl_HVAC_State, "HVAC State: - Heat 2nd Stage"},
                      TableCase{3, "5", "HVAC State - Cooling 1st Stage", &MainForm::lbl_HVAC_State,
                                "HVAC State: - Cool 1st Stage"},
                      TableCase{3, "6", "HVAC State - Cooling 1st + 2nd Stage",
                                &MainForm::lbl_HVAC_State, "HVAC State: - Cool 1st + 2nd Stage"},
                      TableCase{3, "7", "HVAC State - Waiting Compressor delay timeout",
                                &MainForm::lbl_HVAC_State, "HVAC State: - Wait Compressor timeout"},
                      TableCase{3, "8", "HVAC State - Intermediate state... Relay reset",
                                &MainForm::lbl_HVAC_State, "HVAC State: - Relay reset"},
                      TableCase{3, "9", "HVAC State - Unknown", &MainForm::lbl_HVAC_State,
                                "HVAC State: - Unknown"}));

INSTANTIATE_TEST_SUITE_P(
    FanMode, DecoderTableTest,
    ::testing::Values(
        TableCase{4, "1", "Fan - Auto Mode", &MainForm::lbl_Fan_Mode, "Fan Mode: - Auto"},
        TableCase{4, "2", "Fan - Always ON ", &MainForm::lbl_Fan_Mode, "Fan Mode: - Always ON"},
        TableCase{4, "3", "Fan - Auto + Schedule", &MainForm::lbl_Fan_Mode,
                  "Fan Mode: - Auto + Schedule"},
        TableCase{4, "0", "Fan - Unknown", &MainForm::lbl_Fan_Mode, "Fan Mode: - Unknown"}));

INSTANTIATE_TEST_SUITE_P(
    Period, DecoderTableTest,
    ::testing::Values(
        TableCase{5, "1", "Period - Morning", &MainForm::lbl_Period, "Period: - Morning"},
        TableCase{5, "2", "Period - Day", &MainForm::lbl_Period, "Period: - Day"},
        TableCase{5, "3", "Period - Evening", &MainForm::lbl_Period, "Period: - Evening"},
        TableCase{5, "4", "Period - Night", &MainForm::lbl_Period, "Period: - Night"},
        TableCase{5, "9", "Period - Unknown", &MainForm::lbl_Period, "Period: - Unknown"}));

INSTANTIATE_TEST_SUITE_P(
    FanState, DecoderTableTest,
    ::testing::Values(
        TableCase{10, "0", "Fan State - At Reset", &MainForm::lbl_Fan_State,
                  "Fan State: - At Reset"},
        TableCase{10, "1", "Fan State - OFF", &MainForm::lbl_Fan_State, "Fan State: - OFF"},
        TableCase{10, "2", "Fan State - ON", &MainForm::lbl_Fan_State, "Fan State: - ON"},
        TableCase{10, "3", "Fan State - Unknown", &MainForm::lbl_Fan_State, "Fan State: - Unknown"},
        TableCase{10, "-1", "Fan State - Unknown", &MainForm::lbl_Fan_State,
                  "Fan State: - Unknown"}));

INSTANTIATE_TEST_SUITE_P(CurrentClass, DecoderTableTest,
                         ::testing::Values(TableCase{11, "1", "Current Class - Occupied",
                                                     &MainForm::lbl_Current_Class, "Occupied"},
                                           TableCase{11, "2", "Current Class - Unoccupied",
                                                     &MainForm::lbl_Current_Class, "Unoccupied"},
                                           TableCase{11, "3", "Current Class - Other",
                                                     &MainForm::lbl_Current_Class, "Other"},
                                           TableCase{11, "4", "Current Class - Unknown",
                                                     &MainForm::lbl_Current_Class, "Unknown"}));

INSTANTIATE_TEST_SUITE_P(
    SetbackStatus, DecoderTableTest,
    ::testing::Values(TableCase{14, "1", "Setback Status: - Normal", &MainForm::lbl_Setback_Status,
                                "Status: Normal"},
                      TableCase{14, "2", "Setback Status: - HOLD", &MainForm::lbl_Setback_Status,
                                "Status: HOLD"},
                      TableCase{14, "3", "Setback Status: - Override",
                                &MainForm::lbl_Setback_Status, "Status: OVERRIDE"},
                      TableCase{14, "0", "Setback Status: - Unknown", &MainForm::lbl_Setback_Status,
                                "Status: Unknown"}));

// Codes that print a number, and the texts: value, log line, label and its text (or none).
INSTANTIATE_TEST_SUITE_P(
    Numbers, DecoderTableTest,
    ::testing::Values(
        TableCase{1, "785", "Inside Temperature: 78.5 deg F", &MainForm::lbl_Inside_Temperature,
                  "Inside Temperature: 78.5 deg F"},
        TableCase{1, "780", "Inside Temperature: 78 deg F", &MainForm::lbl_Inside_Temperature,
                  "Inside Temperature: 78 deg F"},
        TableCase{1, "-5", "Inside Temperature: -0.5 deg F", &MainForm::lbl_Inside_Temperature,
                  "Inside Temperature: -0.5 deg F"},
        TableCase{8, "655", "Current Setback Heat is: 66", &MainForm::lbl_Heat_Setback,
                  "Heat Setback: 66"},
        TableCase{8, "645", "Current Setback Heat is: 64", &MainForm::lbl_Heat_Setback,
                  "Heat Setback: 64"},
        TableCase{9, "785", "Setback Cool is: 78", &MainForm::lbl_Cool_Setback, "Cool Setback: 78"},
        TableCase{9, "775", "Setback Cool is: 78", &MainForm::lbl_Cool_Setback, "Cool Setback: 78"},
        TableCase{9, "-15", "Setback Cool is: -2", &MainForm::lbl_Cool_Setback, "Cool Setback: -2"},
        TableCase{13, "VX-200", "Model Name: VX-200", &MainForm::lbl_Model, "Model Name: VX-200"},
        TableCase{13, "12", "Model Name: 12", &MainForm::lbl_Model, "Model Name: 12"}));

// A value that is no number: the code's line, and the label's error text or its old text.
struct InvalidCase {
    std::int16_t code;
    const char* log;
    LabelOf label;
    const char* label_text;  // nullptr: the label keeps its text
};

class DecoderInvalidTest : public ReplyDecoderTest,
                           public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(DecoderInvalidTest, LogsTheValue) {
    const InvalidCase& c = GetParam();
    Label& label = form.*c.label;
    label.set_text(L("before"));
    values.Inside_Temperature = 1.5f;
    values.Current_HVAC_Mode = 3;
    values.Current_Fan_Mode = 2;
    values.Current_Period = 4;
    values.Current_Cool_Setback = 780;
    form.OptionHVAC_Mode[1].set_selected(true);
    form.Option_Fan[2].set_selected(true);

    decode(c.code, "abc");
    EXPECT_EQ(log(), std::vector<QString>{L(c.log) + L("abc")});
    EXPECT_EQ(label.text(), c.label_text ? L(c.label_text) : L("before"));
    EXPECT_EQ(values.Inside_Temperature, 1.5f);
    EXPECT_EQ(values.Current_HVAC_Mode, 3);
    EXPECT_EQ(values.Current_Fan_Mode, 2);
    EXPECT_EQ(values.Current_Period, 4);
    EXPECT_EQ(values.Current_Cool_Setback, 780);
    EXPECT_EQ(form.OptionHVAC_Mode.selected_index(), 1);
    EXPECT_EQ(form.Option_Fan.selected_index(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, DecoderInvalidTest,
    ::testing::Values(
        InvalidCase{1, "Invalid Inside Temperature recd...", &MainForm::lbl_Inside_Temperature,
                    nullptr},
        InvalidCase{2, "Invalid HVAC Mode recd...", &MainForm::lbl_HVAC_Mode, nullptr},
        InvalidCase{3, "Invalid HVAC State recd...", &MainForm::lbl_HVAC_State, nullptr},
        InvalidCase{4, "Invalid FAN Mode recd...", &MainForm::lbl_Fan_Mode, "Fan Mode: Error!"},
        InvalidCase{5, "Invalid Period recd...", &MainForm::lbl_Period, nullptr},
        InvalidCase{6, "Invalid Setback Cool recd...", &MainForm::lbl_Cool_Setback, nullptr},
        InvalidCase{7, "Invalid Setback Heat recd...", &MainForm::lbl_Heat_Setback, nullptr},
        InvalidCase{8, "Invalid Current Setback Heat recd...", &MainForm::lbl_Heat_Setback,
                    "Heat Setback: Error!"},
        InvalidCase{9, "Invalid Setback Cool recd...", &MainForm::lbl_Cool_Setback,
                    "Cool Setback: Error!"},
        InvalidCase{10, "Invalid Fan State: ", &MainForm::lbl_Fan_State, nullptr},
        InvalidCase{11, "Invalid Class State: ", &MainForm::lbl_Current_Class, "Class: Error!"},
        InvalidCase{14, "Invalid Setback Status: ", &MainForm::lbl_Setback_Status,
                    "Status: Error!"}));

TEST_F(ReplyDecoderTest, StoresTheKeptValues) {
    decode(1, "785");
    EXPECT_FLOAT_EQ(values.Inside_Temperature, 78.5f);
    decode(2, "3");
    EXPECT_EQ(values.Current_HVAC_Mode, 3);
    decode(2, "7");
    EXPECT_EQ(values.Current_HVAC_Mode, 7);
    decode(4, "3");
    EXPECT_EQ(values.Current_Fan_Mode, 3);
    decode(5, "9");
    EXPECT_EQ(values.Current_Period, 9);
    decode(9, "785");
    EXPECT_EQ(values.Current_Cool_Setback, 785);
    EXPECT_EQ(form.lbl_Cool_Setback.text(), L("Cool Setback: 78"));
}

TEST_F(ReplyDecoderTest, PeriodSetbacksPrintTheCurrentPeriod) {
    values.Current_Period = 2;
    decode(6, "785");
    decode(7, "-3");
    decode(5, "3");
    decode(6, "0");
    const std::vector<QString> expected{
        L("Setback Cool for Period: 2 is: 78"), L("Setback Heat for Period: 2 is: 0"),
        L("Period - Evening"), L("Setback Cool for Period: 3 is: 0")};
    EXPECT_EQ(log(), expected);
}

TEST_F(ReplyDecoderTest, DeviceNameGoesToTheFrameCaption) {
    decode(12, "Hall");
    EXPECT_EQ(log(), std::vector<QString>{L("Device Name: Hall")});
    EXPECT_EQ(form.Frame_Details.text(), L(" Device Name: Hall "));
}

// The option groups follow the thermostat unless the user is about to set them.
TEST_F(ReplyDecoderTest, ModesAreMirroredUnlessTheSetBoxIsChecked) {
    struct Case {
        std::int16_t code;
        const char* value;
        bool set_box_checked;
        int selected_before;
        int selected_after;
    };
    const Case cases[] = {
        {2, "1", false, -1, 0}, {2, "3", false, 0, 2},   {2, "4", false, 0, 3},
        {2, "3", true, 0, 0},   {2, "0", false, -1, -1}, {2, "7", false, 1, 1},
        {4, "1", false, 2, 0},  {4, "3", false, -1, 2},  {4, "2", true, 0, 0},
        {4, "4", false, 1, 1},
    };
    for (const Case& c : cases) {
        const bool hvac = c.code == 2;
        OptionGroup& group = hvac ? form.OptionHVAC_Mode : form.Option_Fan;
        CheckBox& set_box = hvac ? form.chk_Set_HVAC_Mode : form.chk_Set_Fan_Mode;
        for (int i = 0; i < group.size(); ++i) group[i].set_selected(i == c.selected_before);
        set_box.set_checked(c.set_box_checked);
        decode(c.code, c.value);
        EXPECT_EQ(group.selected_index(), c.selected_after) << c.code << " " << c.value;
        EXPECT_EQ(hvac ? values.Current_HVAC_Mode : values.Current_Fan_Mode,
                  static_cast<std::int16_t>(std::atoi(c.value)));
    }
}

TEST_F(ReplyDecoderTest, ReplyNotOkPaintsRedAndReportsTheFailure) {
    form.lbl_HVAC_Mode.set_text(L("kept"));
    // The body would log if it were parsed.
    decoder.sub_Decode_Tstat_Reply(2, HttpReply{L("a&b=c"), 200, false});
    EXPECT_EQ(form.Tstat_Status.color(), rgb(255, 0, 0));
    EXPECT_EQ(form.txt_Status.text(), L("Access FAILED! @: ") + general_date(loop.now()));
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(form.lbl_HVAC_Mode.text(), L("kept"));
    EXPECT_EQ(values.Current_HVAC_Mode, 0);
}

TEST_F(ReplyDecoderTest, CodesOutsideTheCatalogueOnlyParse) {
    for (std::int16_t code : {std::int16_t{0}, std::int16_t{15}, std::int16_t{-1}}) {
        form.List1.clear();
        form.Tstat_Status.set_color(rgb(255, 255, 0));
        decode(code, "3");
        EXPECT_EQ(form.Tstat_Status.color(), rgb(0, 255, 0));
        EXPECT_TRUE(log().empty());
        EXPECT_EQ(values.Current_HVAC_Mode, 0);
        // The parser still runs and reports a broken body.
        decode_body(code, L("no value"));
        EXPECT_EQ(log(), std::vector<QString>{L("Error! Invalid Data: no value")});
    }
}

TEST_F(ReplyDecoderTest, NoValueChangesNothingButTheLight) {
    form.lbl_Fan_Mode.set_text(L("kept"));
    decode_body(4, L("OID4.1.3=&"));
    decode_body(4, L("Please try again"));
    EXPECT_EQ(form.Tstat_Status.color(), rgb(0, 255, 0));
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(form.lbl_Fan_Mode.text(), L("kept"));
    decode_body(4, L("401 Unauthorized"));
    EXPECT_EQ(log(), std::vector<QString>{L("Authentication Timeout: 401 Unauthorized")});
    EXPECT_EQ(form.lbl_Fan_Mode.text(), L("kept"));
}

// A number that does not fit in 16 bits ends the decode silently where it stands.
TEST_F(ReplyDecoderTest, SixteenBitOverflowEndsSilently) {
    struct Case {
        std::int16_t code;
        const char* value;
        LabelOf label;
    };
    const Case cases[] = {
        {2, "32768", &MainForm::lbl_HVAC_Mode},      {2, "32767.5", &MainForm::lbl_HVAC_Mode},
        {3, "-32769", &MainForm::lbl_HVAC_State},    {4, "1e9", &MainForm::lbl_Fan_Mode},
        {5, "99999", &MainForm::lbl_Period},         {6, "327680", &MainForm::lbl_Cool_Setback},
        {7, "-327690", &MainForm::lbl_Heat_Setback}, {8, "400000", &MainForm::lbl_Heat_Setback},
        {9, "40000", &MainForm::lbl_Cool_Setback},   {10, "70000", &MainForm::lbl_Fan_State},
        {11, "70000", &MainForm::lbl_Current_Class}, {14, "70000", &MainForm::lbl_Setback_Status},
    };
    values.Current_HVAC_Mode = 3;
    values.Current_Fan_Mode = 2;
    values.Current_Period = 1;
    values.Current_Cool_Setback = 750;
    for (const Case& c : cases) {
        (form.*c.label).set_text(L("kept"));
        decode(c.code, c.value);
        EXPECT_TRUE(log().empty()) << c.code << " " << c.value;
        EXPECT_EQ((form.*c.label).text(), L("kept")) << c.code;
    }
    EXPECT_EQ(values.Current_HVAC_Mode, 3);
    EXPECT_EQ(values.Current_Fan_Mode, 2);
    EXPECT_EQ(values.Current_Period, 1);
    EXPECT_EQ(values.Current_Cool_Setback, 750);
    EXPECT_EQ(form.Tstat_Status.color(), rgb(0, 255, 0));
}

TEST_F(ReplyDecoderTest, SixteenBitEdgesStillFit) {
    decode(2, "-32768.5");  // rounds to the even -32768
    EXPECT_EQ(values.Current_HVAC_Mode, -32768);
    decode(9, "32767");
    EXPECT_EQ(values.Current_Cool_Setback, 32767);
    EXPECT_EQ(form.lbl_Cool_Setback.text(), L("Cool Setback: 3277"));
}

TEST_F(ReplyDecoderTest, NumbersMayCarryBlanksSignAndExponent) {
    decode(9, " 785 ");
    EXPECT_EQ(values.Current_Cool_Setback, 785);
    decode(9, "+7.8e2");
    EXPECT_EQ(values.Current_Cool_Setback, 780);
    decode(9, "1e5");
    EXPECT_EQ(values.Current_Cool_Setback, 780);
}

// An inside temperature beyond single precision is shown but not kept.
TEST_F(ReplyDecoderTest, InsideTemperatureBeyondSinglePrecision) {
    values.Inside_Temperature = 70.0f;
    decode(1, "1e300");
    EXPECT_EQ(form.lbl_Inside_Temperature.text(), L("Inside Temperature: 1E+299 deg F"));
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(values.Inside_Temperature, 70.0f);
}

TEST_F(ReplyDecoderTest, ClearPutsBackTheNotAvailableTexts) {
    for (Label* l : form.status_labels()) l->set_text(L("old"));
    form.Frame_Details.set_text(L(" Device Name: Hall "));
    decoder.sub_Clear_Tstat_Status();
    const std::pair<LabelOf, const char*> expected[] = {
        {&MainForm::lbl_Inside_Temperature, "Inside Temperature:"},
        {&MainForm::lbl_HVAC_Mode, "HVAC Mode: N/A"},
        {&MainForm::lbl_HVAC_State, "HVAC State: N/A"},
        {&MainForm::lbl_Fan_Mode, "Fan Mode: N/A"},
        {&MainForm::lbl_Period, "Period: N/A"},
        {&MainForm::lbl_Heat_Setback, "Heat Setback: N/A"},
        {&MainForm::lbl_Cool_Setback, "Cool Setback: N/A"},
        {&MainForm::lbl_Fan_State, "Fan State: N/A"},
        {&MainForm::lbl_Current_Class, "Class: N/A"},
        {&MainForm::lbl_Model, "old"},
        {&MainForm::lbl_Setback_Status, "old"},
    };
    for (const auto& [label, text] : expected) EXPECT_EQ((form.*label).text(), L(text));
    EXPECT_EQ(form.Frame_Details.text(), L(" Device Name: Hall "));
}

// Once through the real path: the read path to the device, its reply into the panel.
TEST_F(ReplyDecoderTest, ReadThroughTheTransport) {
    client.script(L("http://10.0.0.7/get?OID4.1.1="), test::FakeReply::body(L("OID4.1.1=4&")));
    client.script(L("http://10.0.0.7/get?OID4.1.3="),
                  test::FakeReply::body(L("OID4.1.3=2&"), L("Unauthorized")));
    Result<HttpReply> reply =
        transport.sub_Send_HTTP_Request(L("10.0.0.7"), L("u"), L("p"), tstat_read_path(2));
    ASSERT_TRUE(reply.ok());
    decoder.sub_Decode_Tstat_Reply(2, reply.value());
    EXPECT_EQ(form.lbl_HVAC_Mode.text(), L("HVAC Mode: - Auto"));
    EXPECT_EQ(form.OptionHVAC_Mode.selected_index(), 3);
    EXPECT_EQ(form.Tstat_Status.color(), rgb(0, 255, 0));

    reply = transport.sub_Send_HTTP_Request(L("10.0.0.7"), L("u"), L("p"), tstat_read_path(4));
    ASSERT_TRUE(reply.ok());
    decoder.sub_Decode_Tstat_Reply(4, reply.value());
    EXPECT_EQ(form.Tstat_Status.color(), rgb(255, 0, 0));
    EXPECT_EQ(form.lbl_Fan_Mode.text(), L("Fan Mode:"));
    EXPECT_EQ(log(), std::vector<QString>{L("HVAC Mode - Auto")});
}

TEST(TstatReadPath, EveryCode) {
    const std::pair<std::int16_t, const char*> expected[] = {
        {1, "/get?OID4.3.2.1="}, {2, "/get?OID4.1.1="},  {3, "/get?OID4.1.2="},
        {4, "/get?OID4.1.3="},   {5, "/get?OID4.1.10="}, {8, "/get?OID4.1.5="},
        {9, "/get?OID4.1.6="},   {10, "/get?OID4.1.4="}, {11, "/get?OID4.1.11="},
        {12, "/get?OID1.2="},    {13, "/get?OID2.7.1="}, {14, "/get?OID4.1.9="},
    };
    for (const auto& [code, path] : expected) EXPECT_EQ(tstat_read_path(code), L(path)) << code;
    EXPECT_EQ(tstat_read_path(6, 3), L("/get?OID4.4.1.5.1.3="));
    EXPECT_EQ(tstat_read_path(7, 1), L("/get?OID4.4.1.4.1.1="));
    EXPECT_TRUE(tstat_read_path(0).isEmpty());
    EXPECT_TRUE(tstat_read_path(15).isEmpty());
}

// A stored fan mode (the history's table and event report) reads as the panel shows it; a code
// the device does not list stays its number.
TEST(FanModeText, KnownCodesAsThePanelShowsThemOthersAsTheirNumber) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "Auto"}, {2, "Always ON"}, {3, "Auto + Schedule"}, {0, "0"}, {4, "4"}, {-1, "-1"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(fan_mode_text(code), QString::fromUtf8(text)) << code;
}

}  // namespace
}  // namespace dra
