#include "config/connection_settings.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/meter_reader.h"
#include "meter/xml_document.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"
#include "support/fake_http_client.h"
#include "transport/http_transport.h"

#include <gtest/gtest.h>
#include <optional>
#include "support/text_literal.h"

namespace dra {
namespace {

using test::FakeHttpClient;
using test::FakeReply;

using dra::test::L;

const QString kMeterUrl = QStringLiteral("http://10.1.2.3/rtdata.htm");
const QString kBefore = QStringLiteral("status before the reading");
const QString kAccessError = QStringLiteral("ERROR! VEXAM Access Error!");

class MeterReaderTest : public ::testing::Test {
protected:
    MeterReaderTest() {
        connection.Meter_IPAddress = L("10.1.2.3");
        connection.Meter_UserName = L("meter");
        connection.Meter_Password = L("m3ter-pw");
        setup.txt_kW_Threshold.set_text(L("120"));
        main.txt_Status.set_text(kBefore);
        // The access cycle clears the reading before its meter step.
        reader.Present_kW = -1;
    }

    std::optional<std::int16_t> read(const QString& body) {
        client.script(kMeterUrl, FakeReply::body(body));
        return reader.fnc_Get_Meter_kW();
    }

    VirtualEventLoop loop;
    MainForm main{loop};
    SetupForm setup;
    ExecuteWait wait{loop};
    FakeHttpClient client{&loop};
    HttpTransport transport{client, main.List1, wait};
    ConnectionSettings connection;
    MeterReader reader{transport, connection, main, setup, loop};
};

struct PageCase {
    const char* what;
    const char* body;
    std::optional<std::int16_t> result;  // none: no reading
    const char* status;                  // nullptr: left as it was
    int present_kw;
};

QString wrap(const char* value) {
    return L("<XML><I_KW_DEL>") + L(value) + L("</I_KW_DEL></XML>");
}

TEST_F(MeterReaderTest, PageTable) {
    const PageCase cases[] = {
        // Rounding and range: the raw value is rounded (halves to even), then scaled by 3.6.
        {"plain 25", "<XML><I_KW_DEL>25</I_KW_DEL></XML>", 90, "Current kW: 90 Threshold kW: 120",
         90},
        {"2.5 rounds to 2 first", "<XML><I_KW_DEL>2.5</I_KW_DEL></XML>", 7,
         "Current kW: 7 Threshold kW: 120", 7},
        {"3.5 rounds to 4 first", "<XML><I_KW_DEL>3.5</I_KW_DEL></XML>", 14,
         "Current kW: 14 Threshold kW: 120", 14},
        {"1 gives 3.6", "<XML><I_KW_DEL>1</I_KW_DEL></XML>", 4, "Current kW: 4 Threshold kW: 120",
         4},
        {"zero", "<XML><I_KW_DEL>0.4</I_KW_DEL></XML>", 0, "Current kW: 0 Threshold kW: 120", 0},
        {"negative", "<XML><I_KW_DEL>-10</I_KW_DEL></XML>", -36,
         "Current kW: -36 Threshold kW: 120", -36},
        {"largest", "<XML><I_KW_DEL>9102</I_KW_DEL></XML>", 32767,
         "Current kW: 32767 Threshold kW: 120", 32767},
        {"smallest", "<XML><I_KW_DEL>-9102</I_KW_DEL></XML>", -32767,
         "Current kW: -32767 Threshold kW: 120", -32767},
        {"product overflows", "<XML><I_KW_DEL>9103</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", 9103},
        {"negative product overflows", "<XML><I_KW_DEL>-9103</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", -9103},
        {"raw at the 16-bit edge", "<XML><I_KW_DEL>32767</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", 32767},
        {"raw beyond 16 bits", "<XML><I_KW_DEL>32768</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", -1},
        {"exponent form", "<XML><I_KW_DEL>2.5e1</I_KW_DEL></XML>", 90,
         "Current kW: 90 Threshold kW: 120", 90},
        {"blanks around", "<XML><I_KW_DEL>\n  25 \t</I_KW_DEL></XML>", 90,
         "Current kW: 90 Threshold kW: 120", 90},

        // Where the block is.
        {"page around, attributes on the tag",
         "HTTP junk <html><body><XML version=\"1.0\" a='b'><RT><I_KW_DEL>25</I_KW_DEL></RT></XML>"
         "</body></html>",
         90, "Current kW: 90 Threshold kW: 120", 90},
        {"xml declaration before the block",
         "<?xml version=\"1.0\"?>\n<XML><I_KW_DEL>25</I_KW_DEL></XML>", 90,
         "Current kW: 90 Threshold kW: 120", 90},
        {"two blocks: the first counts",
         "<XML><I_KW_DEL>10</I_KW_DEL></XML><XML><I_KW_DEL>25</I_KW_DEL></XML>", 36,
         "Current kW: 36 Threshold kW: 120", 36},
        {"nested, first in document order",
         "<XML><A><B><C><I_KW_DEL>5</I_KW_DEL></C></B></A><I_KW_DEL>25</I_KW_DEL></XML>", 18,
         "Current kW: 18 Threshold kW: 120", 18},
        {"lower-case tag", "<xml><I_KW_DEL>25</I_KW_DEL></xml>", std::nullopt, nullptr, -1},
        {"closing tag first", "</XML> <XML><I_KW_DEL>25</I_KW_DEL></XML>", std::nullopt, nullptr,
         -1},
        {"no closing tag", "<XML><I_KW_DEL>25</I_KW_DEL>", std::nullopt, nullptr, -1},
        {"not well formed", "<XML><I_KW_DEL>25</XML>", std::nullopt, nullptr, -1},
        {"tag name only starts with XML", "<XMLDATA><I_KW_DEL>25</I_KW_DEL></XML>", std::nullopt,
         nullptr, -1},
        {"no block at all", "<html>25</html>", std::nullopt, nullptr, -1},

        // The element and its text.
        {"element missing", "<XML><I_KW_DELX>25</I_KW_DELX></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", -1},
        {"element empty", "<XML><I_KW_DEL/></XML>", std::nullopt, "ERROR! VEXAM Access Error!", -1},
        {"not numeric", "<XML><I_KW_DEL>twenty</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", -1},
        {"text N/A", "<XML><I_KW_DEL>N/A</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", -1},
        {"decimal comma", "<XML><I_KW_DEL>2,5</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", -1},
        {"element name matched case-sensitively", "<XML><i_kw_del>25</i_kw_del></XML>",
         std::nullopt, "ERROR! VEXAM Access Error!", -1},
        {"CDATA text", "<XML><I_KW_DEL><![CDATA[25]]></I_KW_DEL></XML>", 90,
         "Current kW: 90 Threshold kW: 120", 90},
        {"text of child elements", "<XML><I_KW_DEL><v>2</v><v>5</v></I_KW_DEL></XML>", 90,
         "Current kW: 90 Threshold kW: 120", 90},

        // Entities: character references and the predefined ones only.
        {"character references", "<XML><I_KW_DEL>&#50;&#x35;</I_KW_DEL></XML>", 90,
         "Current kW: 90 Threshold kW: 120", 90},
        {"predefined entity is text", "<XML><I_KW_DEL>&lt;25</I_KW_DEL></XML>", std::nullopt,
         "ERROR! VEXAM Access Error!", -1},
        {"undeclared entity", "<XML><I_KW_DEL>&kw;</I_KW_DEL></XML>", std::nullopt, nullptr, -1},
        {"declaration before the block is cut away",
         "<!DOCTYPE XML [<!ENTITY kw \"25\">]><XML><I_KW_DEL>&kw;</I_KW_DEL></XML>", std::nullopt,
         nullptr, -1},
        {"declaration inside the block",
         "<XML><!DOCTYPE XML [<!ENTITY kw \"25\">]><I_KW_DEL>&kw;</I_KW_DEL></XML>", std::nullopt,
         nullptr, -1},
        {"external entity",
         "<XML><!DOCTYPE XML [<!ENTITY kw SYSTEM "
         "\"file:///etc/passwd\">]><I_KW_DEL>&kw;</I_KW_DEL></XML>",
         std::nullopt, nullptr, -1},
        {"entity expansion",
         "<XML><!DOCTYPE XML [<!ENTITY a \"1\"><!ENTITY b "
         "\"&a;&a;&a;&a;\">]><I_KW_DEL>&b;</I_KW_DEL></XML>",
         std::nullopt, nullptr, -1},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        main.txt_Status.set_text(kBefore);
        reader.Present_kW = -1;
        EXPECT_EQ(read(L(c.body)), c.result);
        EXPECT_EQ(main.txt_Status.text(), c.status ? L(c.status) : kBefore);
        EXPECT_EQ(reader.Present_kW, c.present_kw);
    }
    // The part leaves the run log to its caller.
    EXPECT_TRUE(main.List1.items().empty());
}

TEST_F(MeterReaderTest, AsksTheMeterPageWithItsCredentials) {
    EXPECT_EQ(read(wrap("25")), 90);
    ASSERT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(client.requests()[0].url, kMeterUrl);
    EXPECT_EQ(client.requests()[0].user, L("meter"));
    EXPECT_EQ(client.requests()[0].password, L("m3ter-pw"));
}

TEST_F(MeterReaderTest, ThresholdIsShownAsTyped) {
    setup.txt_kW_Threshold.set_text(L(" 12.50 kW"));
    EXPECT_EQ(read(wrap("25")), 90);
    EXPECT_EQ(main.txt_Status.text(), L("Current kW: 90 Threshold kW:  12.50 kW"));
}

TEST_F(MeterReaderTest, FailedRequestLeavesStatusAndReadingAlone) {
    client.script(kMeterUrl, FakeReply::error());
    reader.Present_kW = 42;
    EXPECT_EQ(reader.fnc_Get_Meter_kW(), std::nullopt);
    EXPECT_EQ(main.txt_Status.text(), kBefore);
    EXPECT_EQ(reader.Present_kW, 42);
    // Both attempts were made, and only the transport's own lines are in the log.
    EXPECT_EQ(client.count(kMeterUrl), 2);
    for (const QString& line : main.List1.items()) {
        EXPECT_FALSE(line.contains(L("m3ter-pw"))) << line.toStdString();
        EXPECT_FALSE(line.contains(L("Meter"))) << line.toStdString();
    }
}

TEST_F(MeterReaderTest, PageThatArrivesOnTheRetryIsTheReading) {
    client.script(kMeterUrl, {FakeReply::error(), FakeReply::body(wrap("25"))});
    EXPECT_EQ(reader.fnc_Get_Meter_kW(), 90);
    EXPECT_EQ(reader.Present_kW, 90);
    EXPECT_EQ(client.count(kMeterUrl), 2);
}

TEST_F(MeterReaderTest, EmptyReplyIsNoReading) {
    reader.Present_kW = 42;
    EXPECT_EQ(read(QString()), std::nullopt);
    EXPECT_EQ(main.txt_Status.text(), kBefore);
    EXPECT_EQ(reader.Present_kW, 42);
}

TEST_F(MeterReaderTest, BusyTransportIsAFailedRequest) {
    client.script(kMeterUrl, FakeReply::body(wrap("25")));
    transport.Http_Busy = true;
    EXPECT_EQ(reader.fnc_Get_Meter_kW(), std::nullopt);
    EXPECT_EQ(main.txt_Status.text(), kBefore);
    EXPECT_TRUE(client.requests().empty());
}

// The page the device simulator serves, as it writes it.
TEST_F(MeterReaderTest, SimulatorPageReads) {
    const auto page = [](const char* value) {
        return L("<html>\r\n<head><title>Real Time Data</title></head>\r\n<body>\r\n"
                 "<h1>Real Time Data</h1>\r\n"
                 "<XML id=\"rtdata\">\r\n<RTDATA>\r\n"
                 "  <METER>drsim</METER>\r\n"
                 "  <I_KW_DEL>") +
               L(value) +
               L("</I_KW_DEL>\r\n"
                 "  <I_KW_REC>0</I_KW_REC>\r\n"
                 "  <I_KVAR_DEL>2</I_KVAR_DEL>\r\n"
                 "</RTDATA>\r\n</XML>\r\n"
                 "</body>\r\n</html>\r\n");
    };
    EXPECT_EQ(read(page("12.5")), 43);
    EXPECT_EQ(main.txt_Status.text(), L("Current kW: 43 Threshold kW: 120"));
    EXPECT_EQ(read(page("40")), 144);
    // A pinned non-number is escaped by the simulator and still fails as a reading.
    EXPECT_EQ(read(page("a &amp; b")), std::nullopt);
    EXPECT_EQ(main.txt_Status.text(), kAccessError);
}

TEST(ExtractXml, CutsFromFirstOpeningThroughFirstClosing) {
    struct Case {
        const char* reply;
        const char* block;
    };
    const Case cases[] = {
        {"a<XML b='1'><x/></XML>c", "<XML b='1'><x/></XML>"},
        {"<XML>1</XML><XML>2</XML>", "<XML>1</XML>"},
        {"<XML>1<XML>2</XML>", "<XML>1<XML>2</XML>"},
        {"</XML><XML>1</XML>", ""},
        {"<XML>1", ""},
        {"<xml>1</xml>", ""},
        {"", ""},
        {"<XML</XML>", "<XML</XML>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(fnc_Extract_XML(L(c.reply)), L(c.block));
    }
}

TEST(XmlNodeText, FirstElementTextOrNotAvailable) {
    XmlDocument doc;
    doc.loadXML(L("<XML><a>1</a><b><a>2</a></b><c/><d> x <e>y</e> </d></XML>"));
    ASSERT_EQ(doc.parse_error(), 0);
    EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("a")), L("1"));
    EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("c")), QString());
    EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("d")), L("x y"));
    EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("XML")), L("12 x y"));
    EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("z")), L("N/A"));
    EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("")), L("N/A"));

    XmlDocument broken;
    broken.loadXML(L("<XML><a>1</a>"));
    EXPECT_NE(broken.parse_error(), 0);
    EXPECT_EQ(fnc_Get_XML_Node_Text(broken, L("a")), L("N/A"));

    XmlDocument empty;
    empty.loadXML(QString());
    EXPECT_NE(empty.parse_error(), 0);
}

// A document type is refused before any of its entities could be used, even a harmless one.
TEST(XmlDocumentLoad, RefusesDocumentTypes) {
    const char* documents[] = {
        "<!DOCTYPE XML><XML><I_KW_DEL>25</I_KW_DEL></XML>",
        "<!DOCTYPE XML [<!ENTITY kw \"25\">]><XML><I_KW_DEL>&kw;</I_KW_DEL></XML>",
        "<!DOCTYPE XML SYSTEM \"http://127.0.0.1:1/x.dtd\"><XML><I_KW_DEL>25</I_KW_DEL></XML>",
        "<?xml version=\"1.0\"?><!DOCTYPE XML [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
        "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
        "<XML><I_KW_DEL>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;</I_KW_DEL></XML>",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        XmlDocument doc;
        doc.loadXML(L(text));
        EXPECT_EQ(doc.parse_error(), XmlDocument::kDoctypeRefused);
        EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("I_KW_DEL")), L("N/A"));
    }
    XmlDocument plain;
    plain.loadXML(L("<?xml version=\"1.0\"?><XML><I_KW_DEL>25</I_KW_DEL></XML>"));
    EXPECT_EQ(plain.parse_error(), 0);
}

// n attributes on one element; each value holds "=" and ">" so only the real ones may count.
QString with_attributes(int n) {
    QString tag = L("<XML><e");
    for (int i = 0; i < n; ++i) tag += L(" a") + QString::number(i) + L("='x=>y'");
    return tag + L("/><I_KW_DEL>25</I_KW_DEL></XML>");
}

// The parser's attribute check grows with the square of an element's attributes: a page of
// 90,000 of them took 42 s. Past the cap the block is refused before the parser sees it.
TEST(XmlDocumentLoad, RefusesAnElementWithMoreAttributesThanTheCap) {
    const int cap = XmlDocument::kMaxAttributesPerElement;
    const struct {
        QString text;
        int error;
    } cases[] = {
        {with_attributes(cap), 0},
        {with_attributes(cap + 1), XmlDocument::kTooManyAttributes},
        {with_attributes(90000), XmlDocument::kTooManyAttributes},
        // Many elements at the cap each, "=" in text, comments, CDATA and instructions: fine.
        {L("<XML>") + with_attributes(cap).mid(5).repeated(3).replace(L("</XML>"), QString()) +
             L("a=b=c<!-- x='1' ") + QString(L("y=")).repeated(cap) + L(" --><![CDATA[") +
             QString(L("<z q=")).repeated(cap) + L("]]><?pi ") + QString(L("w=")).repeated(cap) +
             L("?></XML>"),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(80).toStdString());
        XmlDocument doc;
        doc.loadXML(c.text);
        EXPECT_EQ(doc.parse_error(), c.error);
        EXPECT_EQ(fnc_Get_XML_Node_Text(doc, L("I_KW_DEL")), c.error == 0 ? L("25") : L("N/A"));
    }
}

TEST_F(MeterReaderTest, APageWithAnAttributeFloodIsNoReading) {
    EXPECT_EQ(read(L("<html>") + with_attributes(40000) + L("</html>")), std::nullopt);
    EXPECT_EQ(main.txt_Status.text(), kBefore);
    EXPECT_EQ(read(with_attributes(XmlDocument::kMaxAttributesPerElement)), 90);
}

}  // namespace
}  // namespace dra
