#pragma once
// A monitor model for the emulated bus that does what its script says: IN packets and
// failures in order, control answers by request, and a record of everything it was sent.
// Thread-safe: the bus calls it on umockdev's thread while the test scripts and inspects it.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "device/usb_backend.h"

struct CScriptedControl {
    bool in = false;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data; // sent (OUT) or answered (IN)
};

class CScriptedUsbHandle : public IUsbHandle {
public:
    // Scripting.
    void QueueRead(EUsbRead outcome, std::vector<std::uint8_t> bytes = {});
    void AnswerControl(std::uint8_t request, std::vector<std::uint8_t> answer);
    void SetDeviceResetWorks(bool works);

    // What arrived.
    std::vector<CScriptedControl> Controls() const;
    std::vector<std::vector<std::uint8_t>> Writes() const;
    int PipeResets(EUsbPipe pipe) const;
    int DeviceResets() const;

    bool GetDeviceDescriptor(std::uint8_t (&descriptor)[USB_DEVICE_DESCRIPTOR_SIZE]) override;
    bool IsReady() override { return true; }
    bool OpenPipes() override { return true; }
    bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint8_t* data, std::size_t length, std::size_t* actual) override;
    bool ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const std::uint8_t* data, std::size_t length) override;
    CUsbReadResult ReadPacket(std::uint8_t* buffer, std::size_t size, unsigned timeoutMs) override;
    void CancelRead() override {}
    void CancelTransfers() override {}
    bool WritePacket(const std::uint8_t* data, std::size_t length) override;
    bool ResetPipe(EUsbPipe pipe) override;
    bool ResetDevice() override;

private:
    struct CRead {
        EUsbRead outcome;
        std::vector<std::uint8_t> bytes;
    };
    mutable std::mutex m_lock;
    std::deque<CRead> m_reads;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_answers;
    std::vector<CScriptedControl> m_controls;
    std::vector<std::vector<std::uint8_t>> m_writes;
    int m_nInResets = 0;
    int m_nOutResets = 0;
    int m_nDeviceResets = 0;
    bool m_bResetWorks = true;
};
