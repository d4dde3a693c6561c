// drclient-headless itself: start-up from a settings file, the poll scheduler's first ticks on a
// fast clock, a scripted first set-up, and a second instance on the same folder.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>
#include "support/text_literal.h"

namespace {

using dra::test::L;

// The tests look for this text in the whole output, so it has to be distinctive enough never to
// turn up by chance. The first set-up script repeats it literally, and the two must stay the same.
const QString kPassword = L("Pl41n-T3xt-Pw");

// The output of one finished run: an object for each line that is not empty, in the order written,
// beside the raw bytes. Searches return an index, which can be passed on as the start of the next
// one, so a test can prove that one event came after another.
struct Trace {
    std::vector<QJsonObject> events;
    QByteArray raw;
    int exit_code = -1;

    // The first event at or after index from that matches; -1 when none.
    int find(const std::function<bool(const QJsonObject&)>& match, int from = 0) const {
        // A start past the end finds nothing and gives -1. The start must be zero or more, since
        // it is turned into an unsigned index.
        for (int i = from; i < static_cast<int>(events.size()); ++i)
            if (match(events[static_cast<size_t>(i)])) return i;
        return -1;
    }
    // Matches on all four fields. The comparison also looks at the JSON type: a timer's enabled is
    // searched for as true and a check box's value as 1, and one would not match the other. A
    // field that is absent matches nothing.
    int find_set(const char* ctl, const char* prop, const QJsonValue& value, int from = 0) const {
        return find(
            [&](const QJsonObject& e) {
                return e.value(L("ev")) == L("set") && e.value(L("ctl")) == L(ctl) &&
                       e.value(L("prop")) == L(prop) && e.value(L("value")) == value;
            },
            from);
    }
    int find_ev(const char* ev, int from = 0) const {
        return find([&](const QJsonObject& e) { return e.value(L("ev")) == L(ev); }, from);
    }
    // vector::at throws on a bad index, and a -1 becomes a huge one, so a failed search ends in an
    // exception rather than a stray read.
    const QJsonObject& at(int i) const { return events.at(static_cast<size_t>(i)); }
};

class HeadlessTest : public ::testing::Test {
protected:
    // Gives each test an application folder of its own with just the skin in it. No settings file
    // is made here, which the first set-up test needs; the others call write_settings before they
    // start the program.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        app = dir.path() + L("/app");
        // The folder has to exist before the copy, because QFile::copy creates no folders.
        ASSERT_TRUE(QDir().mkpath(app + L("/Skins")));
        ASSERT_TRUE(QFile::copy(L(DRA_BIN_DIR "/Skins/silver_close.skn"),
                                app + L("/Skins/silver_close.skn")));
    }

    QString ini() const { return app + L("/ini/ini_VEXA.txt"); }
    void write_settings(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(app + L("/ini")));
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope, so the text is complete before
        // a test starts the program.
        f.write(text);
    }
    QByteArray settings() const {
        QFile f(ini());
        // A missing file reads as empty, so a search for an expected entry fails as a normal
        // check.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString write_script(const char* text) {
        // The name is fixed, so a second call in the same test replaces the first script.
        const QString path = dir.path() + L("/script.txt");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }

    void start(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The secret key goes to a per-test configuration folder, never the real home.
        env.insert(L("XDG_CONFIG_HOME"), dir.path() + L("/config"));
        p.setProcessEnvironment(env);
        // Kept apart so that nothing from the error output gets mixed into the JSON lines on the
        // standard output.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(L(DRA_BIN_DIR "/drclient-headless"), QStringList{L("--app-dir"), app} + args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Runs the program to its end and turns its output into a Trace. The limit is in real
    // milliseconds, whatever --time-scale says. A program that overruns is killed and reported,
    // and what it had written is still parsed, so the checks after it can show how far it got.
    Trace run(const QStringList& args, int limit_ms = 30000) {
        QProcess p;
        start(p, args);
        Trace t;
        if (!p.waitForFinished(limit_ms)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the host did not end in time";
        }
        t.exit_code = p.exitCode();
        t.raw = p.readAllStandardOutput();
        for (const QByteArray& line : t.raw.split('\n')) {
            // The line break at the very end leaves an empty piece behind.
            if (line.isEmpty()) continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            const QJsonObject o = doc.object();
            EXPECT_TRUE(o.contains(L("t")) && o.contains(L("ev"))) << line.toStdString();
            // A line that does not parse is reported and still added, as an empty object, so the
            // indexes keep to the order of the lines.
            t.events.push_back(o);
        }
        return t;
    }

    // Tells a replaced file from one written in place: a new file moved over the old name brings a
    // new inode number. 0 stands for a file that cannot be found.
    static ino_t inode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }

    // Removes the folder with everything in it when the test object goes, so no settings or keys
    // are left over for the next test.
    QTemporaryDir dir;
    QString app;
};

// Settings with the automation on and PERIOD=3, so that every third tick makes an access. All
// addresses point to port 1 of the local machine, where requests fail quickly and leave no network
// traffic. It is built from kPassword and must stay below it, since globals of one source file are
// initialised in order.
const QByteArray kAutomatic =
    "[VEXA_INFO]\r\nIP=127.0.0.1:1\r\nUSER=\r\nPASS=\r\n"
    "[TSTAT_INFO]\r\nIP=127.0.0.1:1\r\nUSER=admin\r\nPASS=" +
    kPassword.toUtf8() +
    "\r\nPERIOD=3\r\nKW_THRESH=1\r\nCOMP_OFF=5\r\nCOMP_ON=3\r\nBY_PASS_TEMP=90\r\n"
    "COOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=1\r\n"
    "[DOMAIN_INFO]\r\nDOMAIN=127.0.0.1:1/dmd_resp.htm\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n";

TEST_F(HeadlessTest, SavedAutomationPollsOnTheScaledClock) {
    write_settings(kAutomatic);
    // Taken before the run, to show afterwards that start-up replaced the file.
    const ino_t before = inode(ini());
    // 600 times faster: a poll minute is 100 ms. Against closed ports the cycle of the third
    // tick, with its retries, takes about two minutes.
    const Trace t = run({L("--time-scale"), L("600"), L("--run-for"), L("900")});
    ASSERT_EQ(t.exit_code, 0);
    ASSERT_FALSE(t.events.empty());

    // Design values first, all at t = 0, both windows.
    EXPECT_EQ(t.at(0).value(L("t")).toInt(), 0);
    // The index of the first event that is not a property set at t = 0, which is where the design
    // values end and start-up begins.
    const int design_end = t.find([](const QJsonObject& e) {
        return e.value(L("t")).toInt() != 0 || e.value(L("ev")) != L("set");
    });
    ASSERT_GT(design_end, 0);
    EXPECT_GE(t.find_set("frmVEXA_TStat.Tstat_Access_Timer", "interval", 60000), 0);
    EXPECT_GE(t.find_set("frm_Setup.chk_Disable_TSTAT_HTTP", "value", 1), 0);
    // The setup form's values must lie before that border too, although its window has not been
    // opened.
    EXPECT_LT(t.find_set("frm_Setup.chk_Disable_TSTAT_HTTP", "value", 1), design_end);

    const int timer_on = t.find_set("frmVEXA_TStat.Tstat_Access_Timer", "enabled", true);
    // The timer may not be running by design; start-up has to switch it on after reading the
    // settings.
    ASSERT_GE(timer_on, design_end);
    EXPECT_GE(t.find_set("frmVEXA_TStat.txt_Status", "text", L("Auto Access Enabled..."), timer_on),
              0);
    const int shown = t.find_set("frmVEXA_TStat", "visible", true, design_end);
    ASSERT_GT(shown, timer_on);
    // The last automation line before the window is shown is that of start-up's step 19.
    int automation = -1;
    // Runs through to the end without stopping, so the last match is the one that counts.
    for (int i = timer_on; i < shown; ++i)
        if (t.at(i).value(L("ctl")) == L("frmVEXA_TStat.txt_Automation")) automation = i;
    ASSERT_GE(automation, 0);
    EXPECT_EQ(t.at(automation).value(L("value")).toString(),
              L("Status: Demand Response is Enabled."));
    // AUTOMATION was written back at once: the file was replaced, its text kept.
    EXPECT_NE(inode(ini()), before);
    EXPECT_TRUE(settings().contains("AUTOMATION=1\r\n"));

    const qint64 enabled_at = t.at(timer_on).value(L("t")).toInteger();
    // The titles count the ticks: 1 of 3 after 60 seconds, 2 of 3 after 120. Times in the trace
    // are milliseconds of program time, so the clock scale does not change them. Only lower bounds
    // are checked, because a busy machine can deliver a tick late.
    const int first =
        t.find_set("frmVEXA_TStat", "text", L("Demand Response: Access: 1 of 3"), shown);
    const int second =
        t.find_set("frmVEXA_TStat", "text", L("Demand Response: Access: 2 of 3"), first);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_GE(t.at(first).value(L("t")).toInteger(), enabled_at + 60000);
    EXPECT_GE(t.at(second).value(L("t")).toInteger(), enabled_at + 120000);
    const int cleared = t.find_ev("log-clear", second);  // the access cycle of the third tick
    ASSERT_GE(cleared, 0);
    EXPECT_GE(t.at(cleared).value(L("t")).toInteger(), enabled_at + 180000);
    EXPECT_GE(t.find_ev("http", cleared), 0);
    const int complete = t.find(
        [](const QJsonObject& e) {
            return e.value(L("ev")) == L("log") &&
                   e.value(L("line")).toString().startsWith(L("Poll Complete: @ "));
        },
        cleared);
    ASSERT_GE(complete, 0);
    // The third tick starts the access itself instead of showing a count, so a title with 3 of 3
    // must not appear anywhere.
    EXPECT_EQ(t.find_set("frmVEXA_TStat", "text", L("Demand Response: Access: 3 of 3")), -1);

    // --run-for closed the window by other means: the icon goes, the program ends at once.
    const int removed = t.find([](const QJsonObject& e) {
        return e.value(L("ev")) == L("tray") && e.value(L("op")) == L("remove-icon");
    });
    ASSERT_GE(removed, 0);
    // --run-for counts seconds of program time: 900 is 900000 ms in the trace, but only about 1.5
    // seconds of real time at this scale.
    EXPECT_GE(t.at(removed).value(L("t")).toInteger(), 900000);
    EXPECT_EQ(t.events.back().value(L("ev")).toString(), L("end"));

    EXPECT_FALSE(t.raw.contains(kPassword.toUtf8()));
    // The user name does appear, so a request with credentials was really traced and the absence
    // of the password means something.
    EXPECT_TRUE(t.raw.contains("\"user\":\"admin\""));
}

TEST_F(HeadlessTest, WithoutSettingsStartUpStopsAndAScriptedSaveCreatesTheFile) {
    // The first column is the program time in seconds: the click at 1 is why the setup window must
    // not show before 1000 ms. The steps depend on their order, since the values have to be typed
    // before cmd_Save is clicked.
    const QString script = write_script(
        "# first set-up\n"
        "1 click frmVEXA_TStat.cmd_Config\n"
        "2 type frm_Setup.txt_Tstat_IPAddress 127.0.0.1:1\n"
        "2 type frm_Setup.txt_Tstat_UserName admin\n"
        "2 type frm_Setup.txt_Tstat_Password Pl41n-T3xt-Pw\n"
        "3 spin frm_Setup.UpDown_Access_Periodicity up\n"
        "4 click frm_Setup.cmd_Save\n"
        "5 exit\n");
    const Trace t = run({L("--time-scale"), L("20"), L("--script"), script});
    ASSERT_EQ(t.exit_code, 0);
    const int shown = t.find_set("frmVEXA_TStat", "visible", true);
    // Needed below as a starting point: if the first message box of the whole run and the first
    // one from here on are the same, none came earlier.
    ASSERT_GE(shown, 0);
    // Silent: no message, the automation line and the poll timer untouched, the details size kept.
    EXPECT_EQ(t.find_ev("msgbox"), t.find_ev("msgbox", shown));
    for (int i = 0; i < shown; ++i) {
        const QJsonObject& e = t.at(i);
        // The design values set these same properties at t = 0, so only what comes later can be
        // start-up's doing.
        if (e.value(L("t")).toInt() == 0) continue;
        EXPECT_NE(e.value(L("ctl")), L("frmVEXA_TStat.txt_Automation"));
        EXPECT_NE(e.value(L("ctl")), L("frmVEXA_TStat.Tstat_Access_Timer"));
        EXPECT_NE(e.value(L("prop")), L("height"));
    }
    EXPECT_EQ(t.find_set("frm_Setup.chk_Abort_DR", "enabled", false), -1);

    const int setup_shown = t.find_set("frm_Setup", "visible", true, shown);
    ASSERT_GE(setup_shown, 0);
    EXPECT_GE(t.at(setup_shown).value(L("t")).toInteger(), 1000);
    // One spin upwards takes the period from 1 to 2, and the saved file must hold the same 2
    // further down.
    EXPECT_GE(t.find_set("frm_Setup.txt_Access_Periodicity", "text", L("2"), setup_shown), 0);
    // Thirteen characters were typed and eight stars are traced, so not even the length is given
    // away.
    EXPECT_GE(t.find_set("frm_Setup.txt_Tstat_Password", "text", L("********"), setup_shown), 0);
    const int saved = t.find([](const QJsonObject& e) {
        return e.value(L("ev")) == L("msgbox") && e.value(L("text")) == L("Data Saved!");
    });
    ASSERT_GE(saved, 0);
    EXPECT_EQ(t.at(saved).value(L("caption")).toString(), L("Demand Response Application"));
    EXPECT_EQ(t.at(saved).value(L("icon")).toString(), L("none"));
    EXPECT_EQ(t.events.back().value(L("ev")).toString(), L("end"));

    const QByteArray file = settings();
    EXPECT_TRUE(file.contains("IP=127.0.0.1:1"));
    EXPECT_TRUE(file.contains("USER=admin"));
    EXPECT_TRUE(file.contains("PERIOD=2"));
    EXPECT_FALSE(file.contains(kPassword.toUtf8()));
    // The password is stored in a converted form with a prefix in front; the check before this one
    // makes sure that the typed text is not in the file.
    EXPECT_TRUE(file.contains("PASS=sb1:"));
    EXPECT_FALSE(t.raw.contains(kPassword.toUtf8()));
}

TEST_F(HeadlessTest, ASecondInstanceShowsTheMessageAndLeavesTheFirstAlone) {
    write_settings(kAutomatic);
    QProcess first;
    // Runs at normal speed, so 600 seconds last far longer than the test and the first instance is
    // sure to be there until it is killed below.
    start(first, {L("--run-for"), L("600")});
    // Wait until the first has shown its window.
    QByteArray first_out;
    // The output is collected over several reads because the text may arrive in pieces. The loop
    // also ends when nothing comes for 5 seconds, so the check after it decides whether the window
    // was seen.
    while (!first_out.contains("\"ctl\":\"frmVEXA_TStat\",\"prop\":\"visible\",\"value\":true") &&
           first.waitForReadyRead(5000))
        first_out += first.readAllStandardOutput();
    ASSERT_TRUE(first_out.contains("\"visible\",\"value\":true"));
    // Read only now, because start-up itself writes AUTOMATION back and replaces the file; an
    // earlier copy would blame that on the second instance.
    const QByteArray before = settings();
    const ino_t file_before = inode(ini());

    const Trace second = run({});
    // Finding another instance counts as a normal end and not as an error.
    EXPECT_EQ(second.exit_code, 0);
    const int box = second.find_ev("msgbox");
    ASSERT_GE(box, 0);
    EXPECT_EQ(second.at(box).value(L("text")).toString(),
              L("Demand Response Application is already running!"));
    EXPECT_EQ(second.at(box).value(L("caption")).toString(), L("Demand Response Application"));
    EXPECT_EQ(second.at(box).value(L("icon")).toString(), L("information"));
    EXPECT_EQ(second.events.back().value(L("ev")).toString(), L("end"));
    // The second one must stop before it shows a window or a tray icon, and the checks on content
    // and inode show that it did not touch the settings either.
    EXPECT_EQ(second.find_set("frmVEXA_TStat", "visible", true), -1);
    EXPECT_EQ(second.find_ev("tray"), -1);
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(inode(ini()), file_before);

    EXPECT_EQ(first.state(), QProcess::Running);
    first_out += first.readAllStandardOutput();
    EXPECT_FALSE(first_out.contains("\"ev\":\"end\""));
    first.kill();
    first.waitForFinished(5000);
}

TEST_F(HeadlessTest, TheConsoleShowsReadableLinesAndNoPassword) {
    write_settings(kAutomatic);
    // Has to match the password in the script, or the search for it in the output would prove
    // nothing.
    const QString typed = L("S3cond-Pw#x");
    const QString script = write_script(
        "1 click frmVEXA_TStat.cmd_Config\n"
        "2 type frm_Setup.txt_Tstat_Password S3cond-Pw#x\n"
        "3 click frm_Setup.cmd_Save\n");
    // The script has no exit line, so it is --run-for that ends the program here.
    QProcess p;
    start(p, {L("--console"), L("--time-scale"), L("600"), L("--script"), script, L("--run-for"),
              L("900")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray raw = p.readAllStandardOutput();
    // The third poll tick's cycle, with its retries against closed ports, ends near 300 s.
    EXPECT_FALSE(raw.contains(kPassword.toUtf8()));
    EXPECT_FALSE(raw.contains(typed.toUtf8()));
    EXPECT_FALSE(raw.contains("\x1b[")) << "colour on a pipe";

    QStringList texts;
    // A date and a time must open every line; the text after them is captured so that the checks
    // can compare whole lines without the clock.
    static const QRegularExpression stamp(L(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.+)$)"));
    for (const QString& line : QString::fromUtf8(raw).split(u'\n', Qt::SkipEmptyParts)) {
        const auto m = stamp.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        texts << m.captured(1);
    }
    // From the first line on, things that happened: no design values, no JSON.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), L("Status line: Demand Response by Korvane: starting..."));
    EXPECT_TRUE(texts.contains(L("Status line: Auto Access Enabled...")));
    EXPECT_TRUE(texts.contains(L("Message box \"Demand Response Application\": Data Saved!")));
    EXPECT_TRUE(texts.contains(L("Request failed: http://127.0.0.1:1/rtdata.htm")));
    // The user name is shown beside the address of the failed request, with no password next to
    // it.
    EXPECT_TRUE(
        texts.contains(L("Request failed: http://127.0.0.1:1/get?OID4.3.2.1= (user admin)")));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const QString& t) { return t.startsWith(L("Poll Complete: @ ")); }));
    EXPECT_EQ(texts.last(), L("Program ended."));
}

// How a service is stopped: SIGTERM closes the main window by other means and the program ends
// with 0, which a unit with Restart=on-failure does not restart.
TEST_F(HeadlessTest, SigtermEndsTheProgramCleanlyInBothOutputs) {
    write_settings(kAutomatic);
    const struct {
        QStringList args;
        QByteArray running;  // seen once start-up is done
        QByteArray last;     // how the last line ends
    } cases[] = {
        {{}, "\"value\":\"Auto Access Enabled...\"", ",\"ev\":\"end\"}"},
        {{L("--console")}, "Status line: Auto Access Enabled...", "Program ended."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(L(" ")).toStdString());
        QProcess p;
        start(p, c.args);
        QByteArray out;
        // The signal may be sent only after start-up is done, so the loop reads until the text for
        // this output mode has been seen.
        while (!out.contains(c.running) && p.waitForReadyRead(5000))
            out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains(c.running));
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(10000));
        out += p.readAllStandardOutput();
        // A process that dies of a signal is reported as CrashExit, so NormalExit shows that the
        // program caught SIGTERM and ended by itself.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QByteArray last = out.trimmed().split('\n').back();
        EXPECT_TRUE(last.endsWith(c.last)) << last.toStdString();
        // Events are written as JSON only without --console, so the removal of the icon can be
        // looked for in that case alone.
        if (c.args.isEmpty()) {
            EXPECT_TRUE(out.contains("\"ev\":\"tray\",\"op\":\"remove-icon\"}"));
        }
    }
}

TEST_F(HeadlessTest, BadArgumentsAreRefusedBeforeAnythingRuns) {
    // The script is well formed but names a control that does not exist, so control names have to
    // be checked before the run starts and not when the line is due.
    const QString script = write_script("1 click frmVEXA_TStat.cmd_Nothing\n");
    for (const QStringList& args :
         {QStringList{L("--time-scale"), L("0")}, QStringList{L("--run-for")},
          QStringList{L("--script"), script}, QStringList{L("--bogus")},
          QStringList{L("--run-for"), L("x")}, QStringList{L("stray")},
          QStringList{L("--console"), L("--time-scale"), L("fast")}}) {
        SCOPED_TRACE(args.join(L(" ")).toStdString());
        const Trace t = run(args);
        // 2 is the exit code for refused arguments. Nothing may reach the standard output, since
        // any line there would be taken as an event.
        EXPECT_EQ(t.exit_code, 2);
        EXPECT_TRUE(t.events.empty());
    }
    // No settings were written in this test, so a file here would mean that one of the refused
    // runs had gone on into start-up.
    EXPECT_FALSE(QFile::exists(ini()));
}

}  // namespace
