// The emulated usbfs device answered by the simulated monitor: through libusb the backend
// must see what the monitor model says, request for request and packet for packet.
#include <gtest/gtest.h>

#include "device/control_records.h"
#include "device/libusb_backend.h"
#include "device/packets.h"
#include "log_probe.h"
#include "sim/sim_backend.h"
#include "umockdev_usb_bus.h"

namespace {

// The next IN packet of the given type, passing over the live stream.
int ReadUntil(IUsbHandle& handle, int type, std::uint8_t (&packet)[USB_PACKET_SIZE],
              std::size_t* length) {
    for (int i = 0; i < 200; ++i) {
        const CUsbReadResult r = handle.ReadPacket(packet, sizeof packet, 100);
        if (r.outcome == EUsbRead::Data && PacketType(packet, r.length) == type) {
            *length = r.length;
            return type;
        }
        if (r.outcome != EUsbRead::Data && r.outcome != EUsbRead::Nothing) {
            return PKT_NONE;
        }
    }
    return PKT_NONE;
}

TEST(LibusbWithSimulator, EmulatedDeviceAnswersAsTheSimulatedMonitor) {
    CLogProbe log;
    CVirtualSimClock clock;
    CSimBackend sim(clock);
    sim.AddMonitor(5);
    std::unique_ptr<IUsbHandle> model = sim.Open(sim.PathOf(0));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->OpenPipes());
    CUmockdevUsbBus bus;
    bus.Add({0x1234, 0x0105, 1, 2, "2"}, model.get());
    CLibusbBackend backend;
    std::unique_ptr<IUsbHandle> handle = backend.Open("usb#vid_1234&pid_0105#1-2");
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->OpenPipes());

    // Control IN: the monitor starts showing the live wave.
    std::uint8_t state = 0;
    std::size_t actual = 0;
    ASSERT_TRUE(handle->ControlIn(REQ_GET_STATE, 0, 0, &state, 1, &actual));
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(DecodeDeviceState(state), DEV_STATE_VIEW);

    // Control OUT, answered on the IN pipe: the version request.
    ASSERT_TRUE(handle->ControlOut(REQ_GET_VERSION, 0, 0, nullptr, 0));
    std::uint8_t packet[USB_PACKET_SIZE] = {};
    std::size_t length = 0;
    ASSERT_EQ(ReadUntil(*handle, PKT_DEV_VER, packet, &length), PKT_DEV_VER);
    EXPECT_EQ(DecodeVersionPacket(packet, length), SIM_DEFAULT_VERSION);
    EXPECT_EQ(sim.Monitor(0).VersionRequests(), 1);

    // The live stream as time passes on the monitor's clock.
    clock.AdvanceMs(200);
    ASSERT_EQ(ReadUntil(*handle, PKT_LIVE, packet, &length), PKT_LIVE);
    LivePacket live;
    ASSERT_TRUE(DecodeLivePacket(packet, length, live));
    EXPECT_EQ(live.pairs, SIM_PAIRS_PER_PACKET);
    EXPECT_FALSE(live.start);

    // Bulk OUT: the program's version packet reaches the monitor.
    std::uint8_t pcVersion[PACKET_SIZE];
    EncodeVersionPacket(PKT_PC_VER, "Tenvra7BU 1.0.2.0", pcVersion);
    ASSERT_TRUE(handle->WritePacket(pcVersion, sizeof pcVersion));
    EXPECT_EQ(sim.Monitor(0).PcVersion(), "Tenvra7BU 1.0.2.0");
}

} // namespace
