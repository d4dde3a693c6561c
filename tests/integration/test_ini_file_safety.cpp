#include "config/atomic_file.h"
#include "config/ini_file.h"

#include <gtest/gtest.h>
#include <QDir>
#include "support/file_bytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

const WriteStep kSteps[] = {WriteStep::CreateTemp, WriteStep::WriteData, WriteStep::SyncData,
                            WriteStep::SetMode,    WriteStep::CloseTemp, WriteStep::Rename,
                            WriteStep::SyncFolder};

class IniFileSafety : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniFileModule ini{dir.path()};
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
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ASSERT_EQ(::chmod(QFile::encodeName(ini.Ini_File_Path).constData(), 0200), 0);
    ini.sub_Write_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD"), L("60"));
    ASSERT_EQ(::chmod(QFile::encodeName(ini.Ini_File_Path).constData(), 0600), 0);
    EXPECT_EQ(bytes(), old_content);
}

TEST_F(IniFileSafety, APathThatIsNoRegularFileIsLeftAlone) {
    ASSERT_TRUE(QFile::remove(ini.Ini_File_Path));
    ASSERT_TRUE(QDir().mkdir(ini.Ini_File_Path));
    ini.sub_Write_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD"), L("60"));
    EXPECT_TRUE(QFileInfo(ini.Ini_File_Path).isDir());
    EXPECT_EQ(folder(), QStringList());
}

TEST_F(IniFileSafety, AWriteThroughASymbolicLinkReplacesTheFileItPointsTo) {
    const QString real = dir.filePath(L("ini/real.txt"));
    ASSERT_TRUE(QFile::rename(ini.Ini_File_Path, real));
    ASSERT_TRUE(QFile::link(real, ini.Ini_File_Path));
    ini.sub_Write_Ini(ini.Ini_File_Path, L("TSTAT_INFO"), L("PERIOD"), L("60"));
    EXPECT_TRUE(QFileInfo(ini.Ini_File_Path).isSymLink());
    EXPECT_EQ(test::read_bytes(real), new_content());
}

}  // namespace
}  // namespace dra
