// Start-up and the connection cycle against the simulated monitor.
#include "frame_fixture.h"

#include "device/usb_device.h"

namespace {

using ConnectTest = FrameFixture;

TEST_F(ConnectTest, ConnectedAtTheSecondConnectTick) {
    AddMonitor(0);
    StartFrame();
    EXPECT_EQ(Title(), "Tenvra7BU (Not Connected)->1");
    Run(1000); // first tick: open, link, version request
    EXPECT_TRUE(m_frame->HasDevice());
    EXPECT_FALSE(m_frame->IsConnected());
    Run(1000); // second tick: set-up
    EXPECT_TRUE(m_frame->IsConnected());
    EXPECT_EQ(Title(), "Tenvra7BU (Connected)->1");
    EXPECT_EQ(m_backend->Monitor(0).PcVersion(), "Tenvra7BU1, 0, 2, 0");
    EXPECT_EQ(m_app.m_monitorVersion, SIM_DEFAULT_VERSION);
    EXPECT_EQ(m_frame->WindowPropertyValue(), 256);
}

} // namespace
