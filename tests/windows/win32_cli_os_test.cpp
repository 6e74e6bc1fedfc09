// SPDX-License-Identifier: MIT
// The tool's Win32 pieces: paths, moves that never replace, UTF-8 names on
// disk, and the check of a serial device before it is opened.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "cli/os/device_watch.h"
#include "cli/os/files.h"

namespace {

namespace os = cli::os;

// Gives each file test a fresh directory of its own and clears it afterwards, while the path and
// device tests further down need no files. Test files are written straight through the Win32 wide
// calls, so what the os functions report is compared with names and sizes they did not produce
// themselves.
class Win32CliFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = os::makeUniqueDirectory(os::temporaryBase(200) + "\\cli-os-test-");
        ASSERT_FALSE(dir_.empty()) << os::lastErrorText();
    }
    void TearDown() override {
        // The listing gives bare names, so the directory is put in front. A file that cannot be
        // deleted makes the directory removal below fail the test.
        for (const std::string& name : os::listDirectory(dir_)) os::removeFile(dir_ + "\\" + name);
        EXPECT_TRUE(os::removeDirectory(dir_)) << os::lastErrorText();
    }
    void write(const std::string& name, const std::string& text) {
        // One unit for each UTF-8 byte is always room enough; the returned count then trims it.
        // The 14 bytes of the accented name used below become 11 units.
        std::wstring wide(name.size(), L'\0');
        wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                                            static_cast<int>(name.size()), &wide[0],
                                                            static_cast<int>(wide.size()))));
        std::wstring path = std::wstring(dir_.begin(), dir_.end()) + L"\\" + wide;
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::string dir_;
};

TEST_F(Win32CliFiles, AMoveNeverReplacesAnExistingFile) {
    write("a.bin", "new");
    write("b.bin", "old");
    bool taken = false;
    EXPECT_FALSE(os::moveIfFree(dir_ + "\\a.bin", dir_ + "\\b.bin", taken));
    // The flag tells a name already in use from other reasons for a failed move.
    EXPECT_TRUE(taken);
    EXPECT_EQ(os::fileInfo(dir_ + "\\b.bin").size, 3);
    // Succeeds only if the refused move left a.bin where it was; taken must also go back to false.
    EXPECT_TRUE(os::moveIfFree(dir_ + "\\a.bin", dir_ + "\\c.bin", taken));
    EXPECT_FALSE(taken);
    EXPECT_EQ(os::fileInfo(dir_ + "\\a.bin").kind, os::FileKind::Missing);
    EXPECT_TRUE(os::moveReplacing(dir_ + "\\c.bin", dir_ + "\\b.bin")) << os::lastErrorText();
    EXPECT_EQ(os::fileInfo(dir_ + "\\c.bin").kind, os::FileKind::Missing);
}

TEST_F(Win32CliFiles, NamesThatAreNotAsciiAreTheNamesOnDisk) {
    // The literal is split because the letter e is a hex digit and would be read as part of the
    // \x9F escape.
    const std::string name =
        "gr\xC3\xBC\xC3\x9F"
        "e \xC3\xB1.txt";  // "grüße ñ.txt"
    write(name, "12345");
    // A forward slash here, backslashes elsewhere: both must reach the same file.
    os::FileInfo info = os::fileInfo(dir_ + "/" + name);
    EXPECT_EQ(info.kind, os::FileKind::Regular);
    EXPECT_EQ(info.size, 5);
    ASSERT_TRUE(os::presentFileAs(dir_ + "\\" + name, dir_ + "\\linked " + name))
        << os::lastErrorText();
    EXPECT_EQ(os::fileInfo(dir_ + "\\linked " + name).size, 5);
    std::vector<std::string> names = os::listDirectory(dir_);
    // Just the file and its linked twin, so the listing must leave out the . and .. entries.
    EXPECT_EQ(names.size(), 2u);
    for (const std::string& listed : names)
        EXPECT_NE(listed.find(name), std::string::npos) << listed;
}

TEST(Win32CliPaths, AbsolutePathsAndSeparators) {
    struct Case {
        const char* path;
        bool absolute;
    };
    // C:file counts as relative, since Windows resolves it against the current directory of drive
    // C.
    const Case cases[] = {
        {"C:\\dir\\file", true}, {"c:/dir/file", true}, {"\\\\server\\share", true},
        {"\\\\.\\COM10", true},  {"dir\\file", false},  {"C:file", false},
        {"file", false},         {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(os::isAbsolutePath(c.path), c.absolute) << c.path;
    EXPECT_STREQ(os::pathSeparators(), "/\\:");
    EXPECT_TRUE(os::namesFollowWindowsRules());
}

TEST(Win32CliDevices, PortsThatDoNotExistAreNamed) {
    EXPECT_EQ(os::serialDeviceProblem("COM42"), "there is no serial port COM42");
    EXPECT_EQ(os::serialDeviceProblem("\\\\.\\COM77"), "there is no serial port COM77");
    EXPECT_NE(os::serialDeviceProblem("C:\\no\\such\\port"), "");
    EXPECT_EQ(os::serialDeviceProblem("C:\\windows"), "not a serial port");
    // wine-run.sh gives the test prefix COM1; nothing need be behind it.
    EXPECT_EQ(os::serialDeviceProblem("COM1"), "");
    // No watch is opened even for a port that passes the check above.
    EXPECT_EQ(os::openDeviceWatch("COM1"), -1);
}

}  // namespace
