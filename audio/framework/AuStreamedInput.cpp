#include "audio/framework/AuStreamedInput.h"

#include <mutex>

namespace norvaly {

TAuStreamedInput::TAuStreamedInput(platform::TComponent* AOwner) : TAuInput(AOwner) {}

TAuStreamedInput::~TAuStreamedInput() = default;

void TAuStreamedInput::PullData(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
    std::lock_guard lock(DataLock);
    const std::uint32_t requested = Bytes;
    auto restart = [&] {
        EndOfData = false;
        FRestartPending = false;
        std::int64_t start = StartSample;
        SeekToSample(start);
        BytesDelivered = 0;
        Bytes = requested;
    };
    // One read with the end checks; true when it delivered something.
    auto read = [&] {
        ReadBlock(Buffer, Bytes);
        if (Bytes == 0) {
            EndOfData = true;
            return false;
        }
        BytesDelivered += Bytes;
        const std::int64_t pcm = PcmBytes;
        if (pcm > 0 && BytesDelivered >= pcm) {
            EndOfData = true;
            const std::int64_t excess = BytesDelivered - pcm;
            if (excess > 0) {
                Bytes -= static_cast<std::uint32_t>(excess);
                BytesDelivered = pcm;
            }
            // The block that reached the end is delivered whole; a looping run restarts on the next
            // call, so every pass holds all of the data.
            FRestartPending = Loop;
        }
        return true;
    };
    if (EndOfData) {
        if (!(FRestartPending && Loop)) {
            Buffer = nullptr;
            Bytes = 0;
            return;
        }
        restart();
    }
    const bool fromStart = BytesDelivered == 0;
    if (read() || !Loop) {
        return;
    }
    // An empty read ends the pass: restart at once, unless the pass was empty itself (nothing to loop).
    if (fromStart) {
        Buffer = nullptr;
        return;
    }
    restart();
    if (!read()) {
        Buffer = nullptr;
    }
}

}  // namespace norvaly
