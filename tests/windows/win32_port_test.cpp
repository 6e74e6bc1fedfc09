// SPDX-License-Identifier: MIT
// The COM-port backend's refusals and device names. Moving characters over
// a real device is tested by com_loopback (a pseudo-terminal pair mapped to
// two COM ports in wine).
#include "serial_port/win32/win32_port.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "serial_port/plk64.h"

namespace {

TEST(Win32DevicePath, BareComNamesGetTheDevicePrefix) {
    struct Case {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"com12", "\\\\.\\com12"},
        {"CoM256", "\\\\.\\CoM256"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"COM", "COM"},
        {"COM1x", "COM1x"},
        {"CNCA0", "CNCA0"},
        {"\\\\.\\CNCB0", "\\\\.\\CNCB0"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plk::win32DevicePath(c.given), c.expected) << c.given;
}

TEST(Win32OpenPort, RefusesBadArgumentsBeforeTouchingTheDevice) {
    EXPECT_EQ(OpenPort(-1, "COM1", 9600), PLK_BAD_PORT);
    EXPECT_EQ(OpenPort(256, "COM1", 9600), PLK_BAD_PORT);
    EXPECT_EQ(OpenPort(0, nullptr, 9600), PLK_RANGE);
    // A rate that is no rate is refused first; any other is the device's to take.
    for (int32_t baud : {0, -9600}) {
        EXPECT_EQ(OpenPort(0, "COM250", baud), PLK_BAUD_RATE) << baud;
    }
    for (int32_t baud : {12345, 1000000, 3000000}) {
        EXPECT_EQ(OpenPort(0, "COM250", baud), PLK_IO_ERROR) << baud;
    }
}

TEST(Win32OpenPort, AnOpenPortIsNotOpenedAgain) {
    ASSERT_EQ(ConnectPorts(3, 4, 0), 0);
    EXPECT_EQ(OpenPort(3, "COM250", 9600), PLK_ALREADY_OPEN);
    EXPECT_EQ(ClosePort(3), 0);
    EXPECT_EQ(ClosePort(4), 0);
}

TEST(Win32OpenPort, WhatIsNoSerialPortIsAnIoErrorAndIsLetGo) {
    EXPECT_EQ(OpenPort(0, "COM250", 9600), PLK_IO_ERROR);
    EXPECT_EQ(OpenPort(0, "\\\\.\\NoSuchDevice", 115200), PLK_IO_ERROR);
    EXPECT_EQ(OpenPort(0, "NUL", 9600), PLK_IO_ERROR);

    std::string path = std::string(::testing::TempDir()) + "win32_port_plain_" +
                       std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(OpenPort(0, path.c_str(), 9600), PLK_IO_ERROR);
    EXPECT_EQ(ClosePort(0), PLK_NOT_OPEN);
    // The refused file was closed again: it can be deleted.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

// A port on a pipe pair the application holds, as on its own standard input
// and output: characters both ways, and the handles still usable afterwards.
TEST(Win32PortOnHandles, CarriesCharactersOverAPipePairAndLeavesTheHandlesOpen) {
    HANDLE toPortRead, toPortWrite, fromPortRead, fromPortWrite;
    ASSERT_TRUE(CreatePipe(&toPortRead, &toPortWrite, nullptr, 0));
    ASSERT_TRUE(CreatePipe(&fromPortRead, &fromPortWrite, nullptr, 0));
    ASSERT_EQ(OpenPortOnHandles(5, reinterpret_cast<intptr_t>(toPortRead),
                                reinterpret_cast<intptr_t>(fromPortWrite), 0),
              0);
    EXPECT_EQ(GetChar(5), PLK_NO_DATA);
    EXPECT_EQ(SetLineFormat(5, 7, PLK_PARITY_EVEN, 1, PLK_FLOW_NONE), PLK_RANGE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(toPortWrite, "in\x18", 3, &done, nullptr));
    EXPECT_EQ(RxQue(5), 3);
    EXPECT_EQ(GetChar(5), 'i');
    char rest[2] = {};
    EXPECT_EQ(GetBlock(5, rest, 2), 2);
    EXPECT_EQ(rest[1], '\x18');
    EXPECT_EQ(PutBlock(5, "out", 3), 3);
    char got[3] = {};
    ASSERT_TRUE(ReadFile(fromPortRead, got, 3, &done, nullptr));
    EXPECT_EQ(std::string(got, 3), "out");
    EXPECT_EQ(ClosePort(5), 0);
    EXPECT_TRUE(WriteFile(fromPortWrite, "x", 1, &done, nullptr)) << "still the application's";
    for (HANDLE h : {toPortRead, toPortWrite, fromPortRead, fromPortWrite}) CloseHandle(h);
}

TEST(Win32PortOnHandles, AFileIsNoLine) {
    std::string path = std::string(::testing::TempDir()) + "win32_handles_" +
                       std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    intptr_t h = reinterpret_cast<intptr_t>(file);
    EXPECT_EQ(OpenPortOnHandles(5, h, h, 0), PLK_IO_ERROR);
    EXPECT_EQ(OpenPortOnHandles(5, 0, h, 0), PLK_RANGE);
    CloseHandle(file);
    DeleteFileA(path.c_str());
}

}  // namespace
