// The COM-port backend's refusals and device names. Moving characters over
// a real device is tested by com_loopback (a pseudo-terminal pair mapped to
// two COM ports in wine).
#include "serial_port/win32_port.h"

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
    // The rate is checked first: a missing device with a bad rate reports the rate.
    for (int32_t baud : {0, -9600, 12345, 1000000}) {
        EXPECT_EQ(OpenPort(0, "COM250", baud), PLK_BAUD_RATE) << baud;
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

}  // namespace
