// What every system's file handle shares: the identity as a value, the
// units a device name can name, and the handle's ownership of what the
// system holds for it. What the system holds is each system's own.
#include "platform/file.h"

#include <utility>

namespace peldra::platform {

FileIdentity FileIdentity::Of(std::uint64_t device, std::uint64_t inode, std::int64_t size, std::int64_t modified_ns,
                              std::int64_t changed_ns, bool stacked) {
    FileIdentity identity;
    identity.Device = device;
    identity.Inode = inode;
    identity.Size = size;
    identity.ModifiedNs = modified_ns;
    identity.ChangedNs = changed_ns;
    identity.Stacked = stacked;
    return identity;
}

// Every system has the terminal, the serial lines and the printers; only
// the pipe's device name stands for nothing of a system's.
bool DeviceSupported(DeviceUnit unit) { return unit != DeviceUnit::Pipe; }

FileHandle::FileHandle() noexcept = default;
FileHandle::FileHandle(NativeFilePointer held) : Held(std::move(held)) {}
FileHandle::FileHandle(FileHandle&& other) noexcept = default;

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        CloseQuietly();
        Held = std::move(other.Held);
    }
    return *this;
}

FileHandle::~FileHandle() { CloseQuietly(); }

}  // namespace peldra::platform
