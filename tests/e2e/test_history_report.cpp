// The event report as drclient-headless writes it: a PDF read back with poppler's tools (page
// count, the text layer's event id, verdict and hand-worked numbers), page 1 rendered to
// build/screenshots/ for people to look at; the bad requests end with 2.

#include "history/history_export.h"
#include "history/history_store.h"
#include "support/baseline_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace dra {
namespace {

struct Ran {
    int code = -1;
    QString out, err;
};

Ran run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(60000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class HistoryReport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("ini")));
        fixture = baseline_fixture();
        HistoryStore store;
        ASSERT_TRUE(
            store.open(history_store_path(dir.path()), HistoryStore::Access::ReadWrite).ok());
        ASSERT_TRUE(store.append_samples(fixture.samples).ok());
        ASSERT_TRUE(store.save_event(fixture.event).ok());
    }
    Ran report(const QStringList& more) {
        return run(QStringLiteral(DRA_BIN_DIR "/drclient-headless"),
                   QStringList{QStringLiteral("--app-dir"), dir.path(),
                               QStringLiteral("--export-history"), QStringLiteral("report")} +
                       more);
    }
    QTemporaryDir dir;
    BaselineFixture fixture;
};

TEST_F(HistoryReport, PdfHoldsTheEventItsVerdictAndTheHandWorkedIntervals) {
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            << tool << " (poppler-utils, which scripts/setup installs)";
    const QString pdf = dir.path() + QStringLiteral("/event.pdf");
    const Ran made = report({QStringLiteral("--event"), QString::number(fixture.event.id),
                             QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.isEmpty());

    const Ran info = run(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    ASSERT_TRUE(pages.hasMatch()) << info.out.toStdString();
    const int page_count = pages.captured(1).toInt();
    EXPECT_GE(page_count, 1);
    EXPECT_LE(page_count, 2);

    const Ran text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    const QString t = text.out;
    for (const QString& want :
         {QStringLiteral("DR event %1 report").arg(fixture.event.id),
          QStringLiteral("Verdict: shed measured - 34.2 kW shed, 17.1 kWh avoided"),
          QStringLiteral("Trigger: meter"), QStringLiteral("2024-07-17T14:00:00-04:00"),
          QStringLiteral("raised to 78.0 deg F"), QStringLiteral("103.95"), QStringLiteral("33.95"),
          QStringLiteral("8.4875"), QStringLiteral("114.45"), QStringLiteral("8.6125"),
          QStringLiteral("factor 1.05"), QStringLiteral("Days used (10)"),
          QStringLiteral("Tue 2024-07-16"),
          // A row of before the building was kept says so.
          QStringLiteral("Building: unknown (the thermostat's name was not read)")})
        EXPECT_TRUE(t.contains(want)) << want.toStdString() << "\n" << t.toStdString();
    // The eleventh weekday back is not among the days.
    EXPECT_FALSE(t.contains(QStringLiteral("2024-07-02"))) << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("OpenADR event id"))) << t.toStdString();

    ASSERT_TRUE(QDir().mkpath(QStringLiteral(DRA_SCREENSHOT_DIR)));
    const QString png = QStringLiteral(DRA_SCREENSHOT_DIR "/history_report_page1");
    const Ran shot = run(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                          QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                          QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, png});
    EXPECT_EQ(shot.code, 0) << shot.err.toStdString();
    EXPECT_TRUE(QFile::exists(png + QStringLiteral(".png")));
}

TEST_F(HistoryReport, BadRequestsEndWithTwoAndLeaveNoFile) {
    const QString pdf = dir.path() + QStringLiteral("/never.pdf");
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--pdf"), pdf}, "--event ID"},
        {{QStringLiteral("--event"), QStringLiteral("1")}, "--pdf FILE"},
        {{QStringLiteral("--event"), QStringLiteral("42"), QStringLiteral("--pdf"), pdf},
         "no event 42"},
    };
    for (const auto& c : cases) {
        const Ran r = report(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

}  // namespace
}  // namespace dra
