#include "config/atomic_file.h"
#include "config/ini_file.h"
#include "forms/main_form.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/tray_icon.h"
#include "platform/virtual_event_loop.h"
#include "shell/program.h"
#include "support/fake_http_client.h"
#include "support/file_bytes.h"
#include "support/recording_file_calls.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace dra {
namespace {

using dra::test::L;

const WriteStep kSteps[] = {WriteStep::CreateTemp, WriteStep::WriteData, WriteStep::SyncData,
                            WriteStep::SetMode,    WriteStep::CloseTemp, WriteStep::Rename,
                            WriteStep::SyncFolder};

class IniFileSafety : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::RecordingFileCalls calls;
    IniFileModule ini{dir.path(), &calls};
    QByteArray old_content;

    void SetUp() override {
        ini.sub_Init_Ini_Path();
        // Big enough that a half-written copy is plainly different from both versions.
        old_content = "[TSTAT_INFO]\r\nPERIOD=5\r\nIP=10.0.0.2\r\n[ROVO_INFO]\r\n";
        for (int i = 0; i < 200; ++i) old_content += "K" + QByteArray::number(i) + "=value\r\n";
        put(old_content);
    }
    void put(const QByteArray& content) {
        ASSERT_TRUE(test::write_bytes(ini.Ini_File_Path, content));
    }
    QByteArray bytes() const { return test::read_bytes(ini.Ini_File_Path); }
    QByteArray new_content() const {
        return QByteArray(old_content).replace("PERIOD=5", "PERIOD=60");
    }
    QStringList folder() const {
        return QDir(dir.filePath(L("ini"))).entryList(QDir::Files | QDir::Hidden);
    }
    unsigned mode() const {
        struct stat st {};
        if (::stat(QFile::encodeName(ini.Ini_File_Path).constData(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }
    void write_period(WriteStep at, WriteFault fault) {
        ini.set_write_fault_hook([=](WriteStep s) { return s == at ? fault : WriteFault::None; });
        ini.sub_Write_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD"), L("60"));
        ini.set_write_fault_hook({});
    }
};

TEST_F(IniFileSafety, ACrashAtAnyStepLeavesTheOldOrTheNewFileWhole) {
    for (const WriteStep step : kSteps) {
        put(old_content);
        write_period(step, WriteFault::Crash);
        const QByteArray now = bytes();
        // Once renamed, the new content is the file; before, the old one still is.
        const bool renamed = step == WriteStep::SyncFolder;
        EXPECT_EQ(now, renamed ? new_content() : old_content) << static_cast<int>(step);
        // A later write still works beside whatever a crash left behind.
        write_period(WriteStep::SyncFolder, WriteFault::None);
        EXPECT_EQ(bytes(), new_content()) << static_cast<int>(step);
    }
}

TEST_F(IniFileSafety, AFailureAtAnyStepKeepsTheOldFileAndRemovesTheTemporaryFile) {
    for (const WriteStep step : kSteps) {
        put(old_content);
        write_period(step, WriteFault::Fail);
        const bool renamed = step == WriteStep::SyncFolder;
        EXPECT_EQ(bytes(), renamed ? new_content() : old_content) << static_cast<int>(step);
        EXPECT_EQ(folder(), QStringList{L("ini_VEXA.txt")}) << static_cast<int>(step);
        // Only a failure before the rename is a failed write; the error says which step.
        EXPECT_EQ(ini.last_write().ok(), renamed) << static_cast<int>(step);
        if (!renamed) {
            EXPECT_NE(ini.last_write().error().code, 0) << static_cast<int>(step);
        }
    }
}

TEST_F(IniFileSafety, AFullDiskKeepsTheOldFile) {
    // The disk fills up half-way through the new content.
    write_period(WriteStep::WriteData, WriteFault::Fail);
    EXPECT_EQ(bytes(), old_content);
    EXPECT_EQ(folder(), QStringList{L("ini_VEXA.txt")});
    EXPECT_EQ(ini.fnc_Read_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD")), L("5"));
}

TEST_F(IniFileSafety, ACreatedFileIsPrivateAndARewriteKeepsTheMode) {
    QFile::remove(ini.Ini_File_Path);
    const mode_t old_mask = ::umask(0);  // a permissive umask must not widen a new file
    ini.sub_Write_Ini(ini.Ini_File_Path, L("A"), L("K"), L("v"));
    ::umask(old_mask);
    EXPECT_EQ(mode(), 0600u);

    ASSERT_EQ(::chmod(QFile::encodeName(ini.Ini_File_Path).constData(), 0640), 0);
    ini.sub_Write_Ini(ini.Ini_File_Path, L("A"), L("K"), L("w"));
    EXPECT_EQ(mode(), 0640u);
    EXPECT_EQ(bytes(), QByteArray("[A]\r\nK=w\r\n"));
}

TEST_F(IniFileSafety, AnUnreadableFileIsNotReplaced) {
    // Root reads any file whatever its mode: the refusal comes through the file calls.
    calls.fail("open", QFile::encodeName(ini.Ini_File_Path), EACCES);
    ini.sub_Write_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD"), L("60"));
    calls.inject = {};
    EXPECT_EQ(bytes(), old_content);
    ASSERT_FALSE(ini.last_write().ok());
    EXPECT_EQ(ini.last_write().error().code, EACCES);
    EXPECT_TRUE(calls.named("mkostemp").empty());
    EXPECT_EQ(ini.fnc_Read_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD")), L("5"));
}

TEST_F(IniFileSafety, TheTemporaryFileIsFlushedBeforeTheRename) {
    write_period(WriteStep::CreateTemp, WriteFault::None);
    ASSERT_EQ(bytes(), new_content());
    const auto temp = calls.named("mkostemp");
    ASSERT_EQ(temp.size(), 1u);
    const QByteArray temp_name = temp[0].path;
    // The last write, the flush and the rename, in that order, on the temporary file.
    qsizetype last_write = -1, flush = -1, rename = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(calls.calls.size()); ++i) {
        const auto& c = calls.calls[static_cast<size_t>(i)];
        if (c.name == "write" && c.path == temp_name) last_write = i;
        if (c.name == "fsync" && c.path == temp_name && c.result == 0) flush = i;
        if (c.name == "rename" && c.result == 0) rename = i;
    }
    EXPECT_GE(last_write, 0);
    EXPECT_GT(flush, last_write);
    EXPECT_GT(rename, flush);
    EXPECT_EQ(calls.named("rename")[0].path,
              temp_name + " -> " + QFile::encodeName(ini.Ini_File_Path));
    // The folder too, after the rename, so the new name is on the disk.
    const auto flushes = calls.named("fsync");
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[1].path, QFile::encodeName(dir.filePath(L("ini/"))));
}

TEST_F(IniFileSafety, AFailingFlushKeepsTheOldFileAndReportsIt) {
    calls.inject = [](const QByteArray& name, const QByteArray& path) {
        return name == "fsync" && path.contains("/.ini_VEXA.txt.") ? EIO : 0;
    };
    ini.sub_Write_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD"), L("60"));
    calls.inject = {};
    EXPECT_EQ(bytes(), old_content);
    EXPECT_EQ(folder(), QStringList{L("ini_VEXA.txt")});
    EXPECT_TRUE(calls.named("rename").empty());
    ASSERT_FALSE(ini.last_write().ok());
    EXPECT_EQ(ini.last_write().error().code, EIO);
    EXPECT_TRUE(ini.last_write().error().reason.contains(L("flushed")))
        << qPrintable(ini.last_write().error().reason);
}

TEST_F(IniFileSafety, APathThatIsNoRegularFileIsRefusedAndLeftAlone) {
    const QByteArray path = QFile::encodeName(ini.Ini_File_Path);
    const auto kind = [&] {
        struct stat st {};
        return ::lstat(path.constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    const struct {
        const char* what;
        std::function<void()> make;
        mode_t kind;
        const char* reason;
    } cases[] = {
        {"folder", [&] { ASSERT_TRUE(QDir().mkdir(ini.Ini_File_Path)); }, S_IFDIR,
         "it is a folder"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }, S_IFIFO,
         "it is not a regular file"},
        {"link to a device", [&] { ASSERT_TRUE(QFile::link(L("/dev/null"), ini.Ini_File_Path)); },
         S_IFLNK, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(ini.Ini_File_Path));
        c.make();
        const Result<void> r =
            ini.write_keys(ini.Ini_File_Path, {{L("TSTAT_INFO"), L("PERIOD"), L("60")}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().reason, L(c.reason));
        EXPECT_TRUE(calls.named("mkostemp").empty());
        const Result<IniContent> read = ini.read_file(ini.Ini_File_Path);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().reason, L(c.reason));
        EXPECT_EQ(ini.fnc_Read_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD")), QString());
        // The thing itself is as it was, and nothing was made beside it.
        EXPECT_EQ(kind(), c.kind);
        EXPECT_EQ(folder().filter(L(".ini_VEXA.txt.")), QStringList());
        ::rmdir(path.constData());
        ::unlink(path.constData());
        ASSERT_TRUE(test::write_bytes(ini.Ini_File_Path, old_content));
    }
    EXPECT_EQ(test::read_bytes(L("/dev/null")), QByteArray());
}

TEST_F(IniFileSafety, AFileOrFolderThatMayNotBeWrittenIsRefused) {
    const QByteArray file = QFile::encodeName(ini.Ini_File_Path);
    const QByteArray ini_dir = QFile::encodeName(dir.filePath(L("ini")));
    // As root both are writable; the refusal a user meets comes through the file calls then.
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        const QByteArray& chmod_path;
        mode_t mode;
        const char* call;
    } cases[] = {
        {"read-only file", file, 0400, "access"},
        {"read-only folder", ini_dir, 0500, "mkostemp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(c.chmod_path.constData(), c.mode), 0);
        if (root) calls.fail(c.call, {}, EACCES);
        const Result<void> r =
            ini.write_keys(ini.Ini_File_Path, {{L("TSTAT_INFO"), L("PERIOD"), L("60")}});
        calls.inject = {};
        ::chmod(c.chmod_path.constData(), c.chmod_path == file ? 0600 : 0700);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, EACCES);
        EXPECT_TRUE(r.error().reason.endsWith(L(": Permission denied")))
            << qPrintable(r.error().reason);
        EXPECT_EQ(bytes(), old_content);
        EXPECT_EQ(folder(), QStringList{L("ini_VEXA.txt")});
    }
}

TEST_F(IniFileSafety, AWriteThroughSymbolicLinksReplacesTheFileAtTheEndOfTheChain) {
    QDir().mkpath(dir.filePath(L("elsewhere")));
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;  // link, what it points to
        const char* end;
    } cases[] = {
        {"one absolute link", {{"ini/ini_VEXA.txt", "@/ini/real.txt"}}, "ini/real.txt"},
        {"a relative chain",
         {{"ini/ini_VEXA.txt", "a"}, {"ini/a", "../elsewhere/b"}, {"elsewhere/b", "real.txt"}},
         "elsewhere/real.txt"},
        {"a chain to a file not there yet",
         {{"ini/ini_VEXA.txt", "a"}, {"ini/a", "new.txt"}},
         "ini/new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString end = dir.filePath(L(c.end));
        ASSERT_TRUE(QFile::remove(ini.Ini_File_Path));
        if (!L(c.end).contains(L("new"))) {
            ASSERT_TRUE(test::write_bytes(end, old_content));
        }
        for (const auto& [link, to] : c.links) {
            const QString target = L(to).startsWith(L("@")) ? dir.path() + L(to).mid(1) : L(to);
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                QFile::encodeName(dir.filePath(L(link))).constData()),
                      0);
        }
        const Result<void> r =
            ini.write_keys(ini.Ini_File_Path, {{L("TSTAT_INFO"), L("PERIOD"), L("60")}});
        ASSERT_TRUE(r.ok()) << qPrintable(r.error().reason);
        for (const auto& link : c.links)
            EXPECT_TRUE(QFileInfo(dir.filePath(L(link.first))).isSymLink()) << link.first;
        EXPECT_EQ(test::read_bytes(end), L(c.end).contains(L("new"))
                                             ? QByteArray("[TSTAT_INFO]\r\nPERIOD=60\r\n")
                                             : new_content());
        for (const auto& link : c.links) QFile::remove(dir.filePath(L(link.first)));
        QFile::remove(end);
        put(old_content);
    }
}

TEST_F(IniFileSafety, ALinkLoopIsRefused) {
    ASSERT_TRUE(QFile::remove(ini.Ini_File_Path));
    ASSERT_EQ(::symlink("a", QFile::encodeName(ini.Ini_File_Path).constData()), 0);
    ASSERT_EQ(::symlink("ini_VEXA.txt", QFile::encodeName(dir.filePath(L("ini/a"))).constData()),
              0);
    const Result<void> r =
        ini.write_keys(ini.Ini_File_Path, {{L("TSTAT_INFO"), L("PERIOD"), L("60")}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ELOOP);
    EXPECT_TRUE(QFileInfo(ini.Ini_File_Path).isSymLink());
    EXPECT_TRUE(calls.named("mkostemp").empty());
}

TEST_F(IniFileSafety, AFileOverOneMebibyteIsNeitherReadNorWritten) {
    const QByteArray head = "[TSTAT_INFO]\r\nPERIOD=5\r\n;";
    const struct {
        qint64 size;
        bool refused;
    } cases[] = {{IniFileModule::kMaxFileSize, false}, {IniFileModule::kMaxFileSize + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray big = head + QByteArray(c.size - head.size(), 'x');
        put(big);
        EXPECT_EQ(ini.fnc_Read_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD")),
                  c.refused ? QString() : L("5"));
        const Result<void> r =
            ini.write_keys(ini.Ini_File_Path, {{L("TSTAT_INFO"), L("PERIOD"), L("7")}});
        EXPECT_EQ(r.ok(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(r.error().reason, L("it is larger than 1 MiB"));
            EXPECT_EQ(bytes(), big);
        }
    }
    // Nor does a write make a file the next start would refuse.
    const QByteArray full = head + QByteArray(IniFileModule::kMaxFileSize - head.size(), 'x');
    put(full);
    const Result<void> r =
        ini.write_keys(ini.Ini_File_Path, {{L("TSTAT_INFO"), L("PERIOD"), L("10")}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, EFBIG);
    EXPECT_EQ(bytes(), full);
}

TEST_F(IniFileSafety, LeftoverTemporaryFilesOfTheSettingsFileAreRemovedOthersKept) {
    const QStringList leftovers = {L(".ini_VEXA.txt.AbC123"), L(".ini_VEXA.txt.000000")};
    const QStringList kept = {L(".ini_VEXA.txt.AbC12"),  L(".ini_VEXA.txt.AbC1234"),
                              L(".ini_VEXA.txt.AbC-12"), L(".other.txt.AbC123"),
                              L("ini_VEXA.txt.AbC123"),  L(".ini_VEXA.txtXAbC123")};
    for (const QString& name : leftovers + kept)
        ASSERT_TRUE(test::write_bytes(dir.filePath(L("ini/") + name), "x"));
    // A folder of that pattern is no temporary file of ours.
    ASSERT_TRUE(QDir().mkdir(dir.filePath(L("ini/.ini_VEXA.txt.Folder"))));
    ini.remove_leftover_temp_files();
    QStringList expected = kept + QStringList{L("ini_VEXA.txt")};
    expected.sort();
    EXPECT_EQ(folder(), expected);
    EXPECT_TRUE(QFileInfo(dir.filePath(L("ini/.ini_VEXA.txt.Folder"))).isDir());
}

TEST_F(IniFileSafety, LeftoversBesideTheEndOfALinkChainAreRemovedToo) {
    const QString real = dir.filePath(L("ini/real.txt"));
    ASSERT_TRUE(QFile::rename(ini.Ini_File_Path, real));
    ASSERT_TRUE(QFile::link(real, ini.Ini_File_Path));
    write_period(WriteStep::Rename, WriteFault::Crash);
    EXPECT_EQ(folder().filter(L(".real.txt.")).size(), 1);
    ini.remove_leftover_temp_files();
    QStringList expected{L("ini_VEXA.txt"), L("real.txt")};
    EXPECT_EQ(folder(), expected);
}

// The whole program: a crash midway through a write leaves a temporary copy (with a password
// in it, perhaps); the next start removes it, but only as the one instance.
class ProgramLeftovers : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(dir.path()).mkpath(L("Skins"));
        QDir(dir.path()).mkpath(L("ini"));
        ASSERT_TRUE(test::write_bytes(dir.filePath(L("Skins/silver_close.skn")), "QWidget {}"));
        ASSERT_TRUE(test::write_bytes(dir.filePath(L("ini/ini_VEXA.txt")), "[TSTAT_INFO]\r\n"));
    }
    std::unique_ptr<Program> make() {
        return std::make_unique<Program>(
            PlatformServices{loop, http, boxes, tray, popup, dir.path(), dir.path() + L("/key")});
    }
    QStringList folder() const {
        return QDir(dir.filePath(L("ini"))).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    VirtualEventLoop loop;
    test::FakeHttpClient http{&loop};
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
};

TEST_F(ProgramLeftovers, TheNextStartRemovesWhatAKilledWriteLeft) {
    IniFileModule crashed(dir.path());
    crashed.sub_Init_Ini_Path();
    crashed.set_write_fault_hook(
        [](WriteStep s) { return s == WriteStep::Rename ? WriteFault::Crash : WriteFault::None; });
    crashed.sub_Write_Ini(crashed.Ini_File_Path, L("VEXA_INFO"), L("PASS"), L("clear"));
    ASSERT_EQ(folder().size(), 2) << qPrintable(folder().join(L(",")));

    auto first = make();
    first->start();
    EXPECT_EQ(folder(), QStringList{L("ini_VEXA.txt")});

    // A second instance must not touch a write the first may be in the middle of.
    crashed.sub_Write_Ini(crashed.Ini_File_Path, L("VEXA_INFO"), L("PASS"), L("clear"));
    auto second = make();
    second->start();
    EXPECT_EQ(boxes.last_text, L("Demand Response Application is already running!"));
    EXPECT_EQ(folder().size(), 2);
}

}  // namespace
}  // namespace dra
