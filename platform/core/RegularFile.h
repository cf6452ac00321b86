#pragma once
// Reading a small regular file whole: settings files, udev's database entries, sysfs attributes.
// Anything else at the path (a device, a FIFO, a folder) is refused before it is opened, since
// opening some has effects of its own, and the read never blocks.
#include <cstddef>
#include <string>

namespace norvaly::platform {

enum class FileReadState { Read, Missing, Unreadable };

struct FileText {
    FileReadState State = FileReadState::Missing;
    std::string Text;  // the whole file when Read, else empty
};

// Unreadable as well for a read error and for a file longer than `limit` bytes, even one that grew
// while it was read. A file whose size the kernel does not know (/proc, sysfs) is read to its end.
FileText ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace norvaly::platform
