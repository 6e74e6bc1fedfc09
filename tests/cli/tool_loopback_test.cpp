// SPDX-License-Identifier: MIT
// Whole transfers through serialxfer with both ends in its own process, over
// the virtual null-modem cable at unlimited speed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "tests/support/child_process.h"

namespace {

using clitest::readFile;
using clitest::runTool;

struct ProtocolCase {
    const char* protocol;
    bool batch;
    size_t blockSize;  // XMODEM: received files are padded to a multiple of 128
};

void PrintTo(const ProtocolCase& c, std::ostream* os) {
    *os << c.protocol;
}

class LoopbackProtocols : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(LoopbackProtocols, FilesArriveIntact) {
    const ProtocolCase& c = GetParam();
    clitest::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.bin", clitest::sampleBytes(5000, 1)},
        {"second.dat", clitest::sampleBytes(1029, 2)},
        {"third.txt", clitest::sampleBytes(130, 3)},
    };
    std::vector<std::string> args = {"send",     "--loopback", "--baud",    "0",      "--protocol",
                                     c.protocol, "--dir",      dir / "out", "--quiet"};
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    size_t count = c.batch ? files.size() : 1;
    for (size_t i = 0; i < count; ++i) {
        clitest::writeFile(dir / files[i].first, files[i].second);
        args.push_back(dir / files[i].first);
    }
    clitest::RunResult r = runTool(args, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < count; ++i) {
        std::string original = files[i].second;
        std::string received = readFile(dir / ("out/" + files[i].first));
        if (!c.batch) {
            // XMODEM knows no size: the last block is filled with ^Z.
            size_t padded = (original.size() + 127) / 128 * 128;
            original.append(padded - original.size(), '\x1a');
        }
        EXPECT_EQ(received.size(), original.size()) << files[i].first;
        EXPECT_TRUE(received == original) << files[i].first << " differs";
        EXPECT_NE(r.out.find(dir / ("out/" + files[i].first)), std::string::npos)
            << "saved paths on stdout";
    }
    EXPECT_FALSE(clitest::fileExists(dir / ("out/" + files[0].first + ".part")));
}

INSTANTIATE_TEST_SUITE_P(Protocols, LoopbackProtocols,
                         ::testing::Values(ProtocolCase{"ymodem", true, 1024},
                                           ProtocolCase{"ymodem-g", true, 1024},
                                           ProtocolCase{"xmodem-1k", false, 1024},
                                           ProtocolCase{"xmodem-crc", false, 128},
                                           ProtocolCase{"xmodem", false, 128}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) {
                             std::string name = info.param.protocol;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(Loopback, AReceivedFileNeverReplacesAnExistingOneUnlessAskedTo) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "report.txt", "new content");
    clitest::writeFile(dir / "out/report.txt", "old content");
    std::vector<std::string> args = {"send",  "--loopback", "--baud",  "0",
                                     "--dir", dir / "out",  "--quiet", dir / "report.txt"};
    clitest::RunResult r = runTool(args, 30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out/report.txt"), "old content");
    EXPECT_EQ(readFile(dir / "out/report.txt.1"), "new content");
    EXPECT_NE(r.out.find("report.txt.1"), std::string::npos);

    args.insert(args.begin() + 1, "--overwrite");
    r = runTool(args, 30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out/report.txt"), "new content");
}

// What is already in the target directory is never written through or
// replaced by accident, by either protocol family: a link there is not
// followed, an existing file stays unless --overwrite, and --overwrite
// replaces the directory entry, never what a link points to.
struct TargetCase {
    const char* name;
    const char* linkTo;  // out/report.txt is a link to this (below dir); empty: a plain file
    bool exists;         // the plain file or the link's target holds "old content"
    bool overwrite;
    const char* savedAs;  // where the new content lands, below out/
};

const TargetCase kTargetCases[] = {
    {"ExistingFileKept", "", true, false, "report.txt.1"},
    {"ExistingFileReplacedWhenAsked", "", true, true, "report.txt"},
    {"DanglingLinkNotFollowed", "../outside/new.txt", false, false, "report.txt.1"},
    {"LinkToAFileNotWrittenThrough", "../outside/old.txt", true, false, "report.txt.1"},
    {"OverwriteReplacesTheLinkNotItsTarget", "../outside/old.txt", true, true, "report.txt"},
};

bool isLink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class TargetDirectory : public ::testing::TestWithParam<std::tuple<const char*, TargetCase>> {};

TEST_P(TargetDirectory, HoldsWhatWasThere) {
    const char* protocol = std::get<0>(GetParam());
    const TargetCase& c = std::get<1>(GetParam());
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out", dir / "outside"}, 5).status, 0);
    clitest::writeFile(dir / "report.txt", "new content");
    std::string linkTarget =
        std::string(c.linkTo).empty() ? "" : dir / ("out/" + std::string(c.linkTo));
    if (linkTarget.empty()) {
        clitest::writeFile(dir / "out/report.txt", "old content");
    } else {
        ASSERT_EQ(symlink(c.linkTo, (dir / "out/report.txt").c_str()), 0);
        if (c.exists) clitest::writeFile(linkTarget, "old content");
    }
    std::vector<std::string> args = {"send",    "--loopback",      "--baud", "1000000",
                                     "-p",      protocol,          "--dir",  dir / "out",
                                     "--quiet", dir / "report.txt"};
    if (c.overwrite) args.insert(args.begin() + 1, "--overwrite");
    clitest::RunResult r = runTool(args, 30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / ("out/" + std::string(c.savedAs))), "new content");
    EXPECT_FALSE(isLink(dir / ("out/" + std::string(c.savedAs))));
    EXPECT_NE(r.out.find(dir / ("out/" + std::string(c.savedAs)) + "\n"), std::string::npos)
        << r.out;
    if (!linkTarget.empty()) {
        // Whatever the link pointed to is as it was.
        EXPECT_EQ(clitest::fileExists(linkTarget), c.exists);
        if (c.exists) {
            EXPECT_EQ(readFile(linkTarget), "old content");
        }
        if (!c.overwrite) {
            EXPECT_TRUE(isLink(dir / "out/report.txt"));
        }
    } else if (!c.overwrite) {
        EXPECT_EQ(readFile(dir / "out/report.txt"), "old content");
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, TargetDirectory,
                         ::testing::Combine(::testing::Values("ymodem", "zmodem"),
                                            ::testing::ValuesIn(kTargetCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A FAT or exFAT file system in an image file, mounted for one test: the
// kernel's vfat where it has one, else exFAT through FUSE. Such file systems
// have no hard links. reason() says why there is none (not root, no tools).
class LinkFreeMount {
  public:
    // readOnly: mounted so that nothing can be written, root included.
    explicit LinkFreeMount(const std::string& dir, bool readOnly = false)
        : image_(dir + "/fs.img"), point_(dir + "/mnt") {
        if (geteuid() != 0) {
            reason_ = "mounting needs root";
            return;
        }
        clitest::run({"mkdir", point_}, 5);
        clitest::run({"truncate", "-s", "16M", image_}, 5);
        if (clitest::run({"mkfs.vfat", image_}, 20).status == 0 &&
            clitest::run({"mount", "-o", readOnly ? "loop,ro" : "loop", image_, point_}, 20)
                    .status == 0) {
            mounted_ = true;
            return;
        }
        clitest::RunResult loop = clitest::run({"losetup", "-f", "--show", image_}, 20);
        if (loop.status != 0) {
            reason_ = "no vfat in this kernel and no loop device";
            return;
        }
        loopDevice_ = loop.out.substr(0, loop.out.find('\n'));
        if (clitest::run({"mkfs.exfat", loopDevice_}, 20).status == 0 &&
            clitest::run({"mount.exfat-fuse", "-o", readOnly ? "ro" : "rw", loopDevice_, point_},
                         20)
                    .status == 0) {
            mounted_ = true;
            return;
        }
        reason_ =
            "neither vfat (dosfstools) nor exFAT through FUSE (exfatprogs, exfat-fuse) mounts here";
    }
    ~LinkFreeMount() {
        if (mounted_) clitest::run({"umount", point_}, 20);
        if (!loopDevice_.empty()) clitest::run({"losetup", "-d", loopDevice_}, 20);
    }
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return point_; }

  private:
    std::string image_;
    std::string point_;
    std::string loopDevice_;
    std::string reason_;
    bool mounted_ = false;
};

// On FAT and exFAT link() fails with EPERM: a received file must still move
// from its staging directory to its name, and never over an existing file.
class WithoutHardLinks : public ::testing::TestWithParam<const char*> {};

TEST_P(WithoutHardLinks, FilesAreSavedBesideExistingOnes) {
    clitest::TempDir dir;
    LinkFreeMount fs(dir.path());
    if (!fs.mounted()) GTEST_SKIP() << "no file system without hard links: " << fs.reason();
    clitest::writeFile(dir / "taken.txt", "new content");
    clitest::writeFile(fs.path() + "/taken.txt", "old content");
    clitest::RunResult r = runTool({"send", "--loopback", "--baud", "1000000", "-p", GetParam(),
                                    "--dir", fs.path(), "--quiet", dir / "taken.txt"},
                                   30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(fs.path() + "/taken.txt"), "old content");
    std::string saved = readFile(fs.path() + "/taken.txt.1");
    // XMODEM pads its last block with ^Z.
    EXPECT_EQ(saved.substr(0, saved.find('\x1a')), "new content");
    clitest::RunResult listing = clitest::run({"ls", "-A", fs.path()}, 5);
    EXPECT_EQ(listing.out, "taken.txt\ntaken.txt.1\n") << "no staging directory left";
}

// A directory nothing can be written to is a local file error (status 4),
// found before the transfer starts.
TEST_P(WithoutHardLinks, AReadOnlyDirectoryIsALocalFileError) {
    clitest::TempDir dir;
    LinkFreeMount fs(dir.path(), true);
    if (!fs.mounted()) GTEST_SKIP() << "no read-only file system: " << fs.reason();
    clitest::writeFile(dir / "new.txt", "new content");
    clitest::RunResult r = runTool({"send", "--loopback", "--baud", "1000000", "-p", GetParam(),
                                    "--dir", fs.path(), "--quiet", dir / "new.txt"},
                                   30);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write to " + fs.path()), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Protocols, WithoutHardLinks,
                         ::testing::Values("ymodem", "xmodem-crc", "zmodem"), [](const auto& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(Loopback, TwoFilesUnderOneNameAreRefused) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", "-p", dir / "a", dir / "b"}, 5).status, 0);
    clitest::writeFile(dir / "a/same.bin", "1");
    clitest::writeFile(dir / "b/same.bin", "2");
    clitest::RunResult r =
        runTool({"send", "--loopback", "--baud", "0", dir / "a/same.bin", dir / "b/same.bin"}, 10);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("same name"), std::string::npos) << r.err;
}

// A batch name ending in ':' or '\\' (legal here) leaves the receiver nothing
// to name the file by: the tool says so and sends nothing, rather than
// letting packet 0 end the batch early.
TEST(Loopback, BatchNameWithoutALastComponentIsRefusedUpFront) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "first.txt", "first");
    for (const char* name : {"report:", "back\\"}) {
        clitest::writeFile(dir / name, "data");
        clitest::RunResult r = runTool({"send", "--loopback", "--baud", "0", "--dir", dir / "out",
                                        dir / "first.txt", dir / name},
                                       20);
        EXPECT_EQ(r.status, 4) << name;
        EXPECT_NE(r.err.find("leaving nothing to name it by"), std::string::npos) << r.err;
        EXPECT_FALSE(clitest::fileExists(dir / "out/first.txt")) << "nothing was sent";
    }
}

// At 1200 baud a 1024-byte packet spends 8.6 s on the line, longer than the
// library's default waits; the tool fits them to the rate by itself.
TEST(Loopback, OneKPacketAt1200BaudNeedsNoTimingOptions) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    std::string data = clitest::sampleBytes(1024, 9);
    clitest::writeFile(dir / "k.bin", data);
    clitest::RunResult r = runTool({"send", "--loopback", "--baud", "1200", "--protocol",
                                    "xmodem-1k", "--dir", dir / "out", "--quiet", dir / "k.bin"},
                                   60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "out/k.bin") == data);
}

TEST(Demo, SendsChecksAndExitsZero) {
    clitest::RunResult r = runTool({"demo", "--baud", "0", "--quiet"}, 60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("All 4 files arrived intact"), std::string::npos) << r.out;
    for (const char* name : {"photo.bin", "odd-size.dat", "notes.txt", "empty.txt"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
}

}  // namespace
