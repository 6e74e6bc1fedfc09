// SPDX-License-Identifier: MIT
// Makes every test program fail when it ends with descriptors open that it
// did not have when its tests began: a transfer file, log, pty or pipe that a
// library or a test forgot to close. Linked whole into every test program
// (through test_support), it registers itself before main runs.
//
// The check compares the open descriptors before the first test suite is set
// up with those after the last one is torn down, so resources that a suite
// holds from SetUpTestSuite to TearDownTestSuite are not taken for leaks.
// GoogleTest's own output file is opened only after that. The tests in which
// a descriptor appeared are named in the failure.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace testsupport {
namespace {

using Descriptors = std::map<int, std::string>;  // descriptor -> what it refers to

Descriptors openDescriptors() {
    Descriptors out;
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            int fd = std::atoi(entry->d_name);
            if (fd == own) continue;
            char target[4096];
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target);
            out[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
        }
        closedir(dir);
        return out;
    }
    // Without /proc: ask each descriptor of the usual range.
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) out[fd] = "?";
    }
    return out;
}

// Descriptors in `after` that were not open, or referred to something else,
// in `before`.
std::string newlyOpen(const Descriptors& before, const Descriptors& after) {
    std::string out;
    for (const auto& [fd, target] : after) {
        auto found = before.find(fd);
        if (found != before.end() && found->second == target) continue;
        out += " " + std::to_string(fd) + "=" + target;
    }
    return out;
}

std::string& culprits() {
    static std::string names;
    return names;
}

// Notes, test by test, where a descriptor was left open.
class PerTestWatch : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override { before_ = openDescriptors(); }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        std::string left = newlyOpen(before_, openDescriptors());
        if (!left.empty()) {
            culprits() +=
                std::string("\n  after ") + info.test_suite_name() + "." + info.name() + ":" + left;
        }
    }

  private:
    Descriptors before_;
};

class DescriptorLeakCheck : public ::testing::Environment {
  public:
    void SetUp() override { atStart_ = openDescriptors(); }
    void TearDown() override {
        std::string left = newlyOpen(atStart_, openDescriptors());
        if (!left.empty()) {
            ADD_FAILURE() << "descriptors left open when the tests ended:" << left << culprits();
        }
    }

  private:
    Descriptors atStart_;
};

const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new DescriptorLeakCheck);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestWatch);
    return true;
}();

}  // namespace
}  // namespace testsupport
