// SPDX-License-Identifier: MIT
// A device that another program holds is refused with the holder's name, as
// terminal programs do among themselves; --no-lock opens it all the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/cli/child_process.h"
#include "tests/cli/pty_link.h"
#include "tests/cli/tmux_session.h"

namespace {

constexpr const char* kLockDirectory = "/var/lock";

bool lockDirectoryWritable() {
    return access(kLockDirectory, W_OK) == 0;
}

// The UUCP lock file of a device: named after the device the path leads to,
// below /dev, with '/' as '_' (/dev/pts/3: LCK..pts_3).
std::string lockFileOf(const std::string& device) {
    char* resolved = realpath(device.c_str(), nullptr);
    std::string name = resolved != nullptr ? resolved : device;
    std::free(resolved);
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    for (char& c : name)
        if (c == '/') c = '_';
    return std::string(kLockDirectory) + "/LCK.." + name;
}

// True once process pid holds the lock on device (looked for at most
// seconds): the holder opens the device before it locks it, and a probe that
// came between the two would take the lock first and turn the holder away.
bool holdsDeviceLock(pid_t pid, const std::string& device, double seconds) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return false;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long>(info.st_ino));
    for (double waited = 0; waited < seconds; waited += 0.05) {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream words(line);
            std::string id, type, mode, access, where;
            long holder = 0;
            words >> id >> type >> mode >> access >> holder >> where;
            if (type == "FLOCK" && holder == pid && where == wanted) return true;
        }
        usleep(50000);
    }
    return false;
}

// A receive that ends by itself within a second when it gets the device.
std::vector<std::string> shortReceive(const std::string& device, const std::string& dir) {
    return {"receive", "--device", device, "--dir", dir, "--startup-timeout", "1", "-q"};
}

struct Holder {
    const char* name;
    const char* program;  // what the refusal names
};

class DeviceHeld : public ::testing::TestWithParam<Holder> {};

TEST_P(DeviceHeld, IsRefusedWithTheHoldersNameUnlessNoLockIsGiven) {
    REQUIRE_PEER("socat");
    const bool picocom = std::string(GetParam().program) == "picocom";
    if (picocom) REQUIRE_PEER("picocom");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    const std::string device = link.toolEnd();

    std::unique_ptr<clitest::TmuxSession> terminal;
    std::unique_ptr<clitest::Child> other;
    if (picocom) {
        terminal =
            std::make_unique<clitest::TmuxSession>("picocom -q " + device, 80, 24, dir.path());
        ASSERT_TRUE(terminal->ok());
    } else {
        other = std::make_unique<clitest::Child>(
            std::vector<std::string>{clitest::toolPath(), "receive", "--device", device, "--dir",
                                     dir.path(), "--startup-timeout", "30", "-q"});
        ASSERT_TRUE(holdsDeviceLock(other->pid(), device, 20))
            << "the holder did not lock the line";
    }
    // The holder has the device once a second open is refused.
    clitest::RunResult refused;
    for (int i = 0; i < 50; ++i) {
        refused = clitest::runTool(shortReceive(device, dir.path()), 10);
        if (refused.status == 3) break;
        usleep(100000);
    }
    EXPECT_EQ(refused.status, 3) << refused.err;
    std::string holderPid = other ? std::to_string(other->pid()) : "";
    EXPECT_NE(refused.err.find("cannot open " + device + ": in use by " + GetParam().program +
                               " (pid " + holderPid),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--no-lock"), std::string::npos) << refused.err;

    if (other && lockDirectoryWritable()) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(other->pid()));
        EXPECT_EQ(clitest::readFile(lockFileOf(device)), expected);
    }

    // --no-lock: the line is opened and the receive waits out its second.
    std::vector<std::string> forced = shortReceive(device, dir.path());
    forced.push_back("--no-lock");
    clitest::RunResult opened = clitest::runTool(forced, 10);
    EXPECT_EQ(opened.status, 6) << opened.err;

    if (other) {
        other->signal(SIGTERM);
        ASSERT_TRUE(other->wait(10));
        EXPECT_FALSE(clitest::fileExists(lockFileOf(device))) << "the lock file goes with it";
        clitest::RunResult free = clitest::runTool(shortReceive(device, dir.path()), 10);
        EXPECT_EQ(free.status, 6) << free.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, DeviceHeld,
                         ::testing::Values(Holder{"picocom", "picocom"},
                                           Holder{"serialxfer", "serialxfer"}),
                         [](const ::testing::TestParamInfo<Holder>& info) {
                             return std::string(info.param.name);
                         });

// A lock file left by a process that has ended does not keep the device;
// one of a running process does.
TEST(DeviceLockFile, AStaleOneIsReplacedALiveOneRefuses) {
    REQUIRE_PEER("socat");
    if (!lockDirectoryWritable()) GTEST_SKIP() << kLockDirectory << " cannot be written here";
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    const std::string lockFile = lockFileOf(link.toolEnd());

    clitest::Child ended({"/bin/true"});
    ASSERT_TRUE(ended.wait(10));
    char stale[16];
    std::snprintf(stale, sizeof stale, "%10d\n", static_cast<int>(ended.pid()));
    clitest::writeFile(lockFile, stale);
    clitest::RunResult r = clitest::runTool(shortReceive(link.toolEnd(), dir.path()), 10);
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_FALSE(clitest::fileExists(lockFile));

    clitest::Child sleeper({"/bin/sleep", "30"});
    char live[16];
    std::snprintf(live, sizeof live, "%10d\n", static_cast<int>(sleeper.pid()));
    clitest::writeFile(lockFile, live);
    r = clitest::runTool(shortReceive(link.toolEnd(), dir.path()), 10);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("in use by sleep (pid " + std::to_string(sleeper.pid()) + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(clitest::readFile(lockFile), live) << "another's lock file is left alone";
    std::remove(lockFile.c_str());
}

}  // namespace
