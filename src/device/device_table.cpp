/*
 * Keeps open handles with their paths in fixed slots, where a non-null handle marks a slot as
 * used. Add fills a slot and returns its index, which the other methods take; Remove and CloseAll
 * free slots again. One lock guards the slots, but not the use of a handle that has been looked
 * up.
 */
#include "device/device_table.h"

CDeviceTable::~CDeviceTable() {
    CloseAll();
}

int CDeviceTable::Add(const std::string& path, std::unique_ptr<IUsbHandle> handle) {
    if (!handle || path.size() > USB_MAX_PATH) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < USB_TABLE_SLOTS; ++i) {
        CSlot& s = m_slots[static_cast<std::size_t>(i)];
        if (!s.handle) {
            s.path = path;
            s.handle = std::move(handle);
            return i;
        }
    }
    return -1;
}

void CDeviceTable::Remove(int slot) {
    if (slot < 0 || slot >= USB_TABLE_SLOTS) {
        return;
    }
    // Declared ahead of the locked block, so its destructor runs after the guard has let go.
    std::unique_ptr<IUsbHandle> closing;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        CSlot& s = m_slots[static_cast<std::size_t>(slot)];
        closing = std::move(s.handle);
        s.path.clear();
    }
    // The handle is closed outside the lock: closing may wait for the driver.
}

void CDeviceTable::CloseAll() {
    for (int i = 0; i < USB_TABLE_SLOTS; ++i) {
        Remove(i);
    }
}

// The slot keeps ownership: the pointer is valid only until Remove or CloseAll frees the slot, and
// the caller must not delete it.
IUsbHandle* CDeviceTable::Handle(int slot) const {
    if (slot < 0 || slot >= USB_TABLE_SLOTS) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    return m_slots[static_cast<std::size_t>(slot)].handle.get();
}

std::string CDeviceTable::Path(int slot) const {
    if (slot < 0 || slot >= USB_TABLE_SLOTS) {
        return {};
    }
    std::lock_guard<std::mutex> guard(m_lock);
    return m_slots[static_cast<std::size_t>(slot)].path;
}

int CDeviceTable::UsedSlots() const {
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const CSlot& s : m_slots) {
        n += s.handle ? 1 : 0;
    }
    return n;
}
