#pragma once
// The table of opened monitors: 128 slots, each a device path and its open handle. The
// table belongs to the one live CUsbDevice; adding and removing slots is locked so that a
// slot is never half-filled when another thread looks at it.
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "device/usb_backend.h"

constexpr int USB_TABLE_SLOTS = 128;
constexpr std::size_t USB_MAX_PATH = 259;

class CDeviceTable {
public:
    CDeviceTable() = default;
    CDeviceTable(const CDeviceTable&) = delete;
    CDeviceTable& operator=(const CDeviceTable&) = delete;
    ~CDeviceTable();

    // The lowest free slot now holds the handle; -1 (handle closed) when the table is full,
    // the handle is null or the path is too long to keep.
    int Add(const std::string& path, std::unique_ptr<IUsbHandle> handle);
    // Closes the slot's handle and frees the slot; a free or invalid slot is left alone.
    void Remove(int slot);
    void CloseAll();

    // Null for a free or invalid slot.
    IUsbHandle* Handle(int slot) const;
    std::string Path(int slot) const;
    int UsedSlots() const;

private:
    struct CSlot {
        std::string path;
        std::unique_ptr<IUsbHandle> handle;
    };
    mutable std::mutex m_lock;
    std::array<CSlot, USB_TABLE_SLOTS> m_slots;
};
