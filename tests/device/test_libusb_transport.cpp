// The device link's transport over the libusb backend and an emulated bus: what the
// program does with a real monitor, from finding it by its number to a lost device.
#include <gtest/gtest.h>

#include "device/control_records.h"
#include "device/libusb_backend.h"
#include "device/usb_device.h"
#include "log_probe.h"
#include "scripted_usb_handle.h"
#include "umockdev_usb_bus.h"

namespace {

std::vector<std::uint8_t> Packet(std::uint8_t fill) {
    return std::vector<std::uint8_t>(USB_PACKET_SIZE, fill);
}

TEST(LibusbTransport, OpensTheMonitorWithTheWantedNumberAndRecoversItsReads) {
    CLogProbe log;
    // The bus is given the addresses of these handles, so they are declared before it and
    // destroyed after it. In the same way the backend outlives the device built on it.
    CScriptedUsbHandle three, five;
    CUmockdevUsbBus bus;
    bus.Add({0x1234, 0x0103, 1, 3, "3"}, &three);
    bus.Add({0x1234, 0x0105, 1, 5, "5"}, &five);
    CLibusbBackend backend;
    CUsbDevice device(backend);

    ASSERT_TRUE(device.openDevice(0x0105));
    EXPECT_EQ(device.checkReady(), USB_READY);
    // By now each pipe of the opened monitor has been reset once. That is the base for the count
    // of 2 after the broken pipe below.
    EXPECT_EQ(five.PipeResets(EUsbPipe::In), 1);
    EXPECT_EQ(five.PipeResets(EUsbPipe::Out), 1);
    EXPECT_EQ(three.PipeResets(EUsbPipe::In), 0);

    five.AnswerControl(REQ_GET_STATE, {DEV_STATE_VIEW});
    EXPECT_EQ(device.getState(), DEV_STATE_VIEW);
    EXPECT_TRUE(device.sendLink());
    ASSERT_FALSE(five.Controls().empty());
    EXPECT_EQ(five.Controls().back().request, REQ_SEND_CMD);
    EXPECT_EQ(five.Controls().back().value, CMD_LINK);
    EXPECT_TRUE(three.Controls().empty());

    std::uint8_t buffer[USB_PACKET_SIZE];
    std::size_t got = 0;
    // The two results are used up in order. The broken pipe costs a whole readPacket call, which
    // resets the in pipe and reports nothing, so the data comes only with the next call.
    five.QueueRead(EUsbRead::BrokenPipe);
    five.QueueRead(EUsbRead::Data, Packet(0x11));
    EXPECT_EQ(device.readPacket(buffer, sizeof buffer, &got), USB_READ_NOTHING);
    EXPECT_EQ(five.PipeResets(EUsbPipe::In), 2);
    EXPECT_EQ(device.readPacket(buffer, sizeof buffer, &got), USB_READ_DATA);
    EXPECT_EQ(got, USB_PACKET_SIZE);
    EXPECT_EQ(buffer[63], 0x11);

    // A device error whose reset is refused loses the link.
    five.SetDeviceResetWorks(false);
    five.QueueRead(EUsbRead::DeviceError);
    EXPECT_EQ(device.readPacket(buffer, sizeof buffer, &got), USB_READ_LOST);
    device.closeDevice();
}

TEST(LibusbTransport, AMonitorThisUserMayNotOpenIsReportedAsAccessDenied) {
    CLogProbe log;
    CScriptedUsbHandle monitor;
    CUmockdevUsbBus bus;
    bus.Add({0x1234, 0x0102, 1, 2, "2"}, &monitor);
    bus.DenyAccess(0);
    CLibusbBackend backend;
    CUsbDevice device(backend);
    // A process with root's rights can open a file whatever its mode, and the refusal would then
    // never happen. The test is skipped where those rights cannot be put aside.
    CNoFileAccessOverride asUser;
    if (!asUser.PermissionsApply()) {
        GTEST_SKIP() << "file permissions cannot be made to apply to this process";
    }
    EXPECT_FALSE(device.openDevice(0x0102));
    // The status alone says not found; lastOpenError is what tells a refused monitor from an
    // absent one.
    EXPECT_EQ(device.openStatus(), USB_OPEN_NOT_FOUND);
    EXPECT_EQ(device.lastOpenError(), EUsbOpenError::AccessDenied);
}

} // namespace
