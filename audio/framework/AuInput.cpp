/*
 * Wraps a reader's BeginRead, EndRead and ReadBlock in DataLock, so a run is not opened or closed
 * in the middle of a block. ReadInto copies one block out to the caller, and ReadFully repeats
 * that until the request is met. The lock is taken anew for each block, not held across a whole
 * ReadFully.
 */
#include "audio/framework/AuInput.h"

#include <cstring>
#include <mutex>

namespace norvaly {

TAuInput::TAuInput(platform::TComponent* AOwner) : platform::TComponent(AOwner) {}

TAuInput::~TAuInput() = default;

void TAuInput::PullData(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
    std::lock_guard lock(DataLock);
    ReadBlock(Buffer, Bytes);
}

void TAuInput::StartInput() {
    std::lock_guard lock(DataLock);
    EndOfData = false;
    try {
        BeginRead();
    } catch (...) {
        // An input that cannot be opened gives a run without data rather than an error.
        EndOfData = true;
    }
}

void TAuInput::FinishInput() {
    std::lock_guard lock(DataLock);
    EndRead();
}

std::uint32_t TAuInput::ReadInto(std::uint8_t* Dest, std::uint32_t Bytes) {
    std::uint8_t* data = nullptr;
    std::uint32_t delivered = Bytes;
    PullData(data, delivered);
    if (data == nullptr) {
        return 0;
    }
    if (delivered > 0) {
        std::memcpy(Dest, data, delivered);
    }
    return delivered;
}

// Short reads are normal: a request for 4096 answered with 3000 and then 1096 leaves EndOfInput
// false, and only a later read returning 0 sets it.
std::uint32_t TAuInput::ReadFully(std::uint8_t* Dest, std::uint32_t Bytes, bool& EndOfInput) {
    std::uint32_t gathered = 0;
    EndOfInput = Bytes == 0;
    while (gathered < Bytes) {
        const std::uint32_t n = ReadInto(Dest + gathered, Bytes - gathered);
        if (n == 0) {
            EndOfInput = true;
            break;
        }
        gathered += n;
    }
    return gathered;
}

}  // namespace norvaly
