#include "audio/framework/AuStreamedInput.h"

#include <mutex>

namespace norvaly {

TAuStreamedInput::TAuStreamedInput(platform::TComponent* AOwner) : TAuInput(AOwner) {}

TAuStreamedInput::~TAuStreamedInput() = default;

void TAuStreamedInput::PullData(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
    std::lock_guard lock(DataLock);
    const std::uint32_t requested = Bytes;
    // Restart at StartSample within this call; the block that ended the pass is not delivered.
    auto restart = [&] {
        EndOfData = false;
        std::int64_t start = StartSample;
        SeekToSample(start);
        BytesDelivered = 0;
        Bytes = requested;
        ReadBlock(Buffer, Bytes);
        if (Bytes == 0) {
            EndOfData = true;
            FRestartReachedEnd = false;
        } else {
            BytesDelivered += Bytes;
            const std::int64_t pcm = PcmBytes;
            if (pcm > 0 && BytesDelivered >= pcm) {
                EndOfData = true;
                FRestartReachedEnd = true;
            }
        }
    };
    if (EndOfData) {
        // A restart read that covered the whole length (data no longer than one block) would otherwise
        // end a looping run after its second pass; it restarts again instead.
        if (Loop && FRestartReachedEnd) {
            restart();
            return;
        }
        Buffer = nullptr;
        Bytes = 0;
        return;
    }
    ReadBlock(Buffer, Bytes);
    FRestartReachedEnd = false;
    if (Bytes == 0) {
        EndOfData = true;
    } else {
        BytesDelivered += Bytes;
        const std::int64_t pcm = PcmBytes;
        if (pcm > 0 && BytesDelivered >= pcm) {
            EndOfData = true;
            const std::int64_t excess = BytesDelivered - pcm;
            if (excess > 0) {
                Bytes -= static_cast<std::uint32_t>(excess);
                BytesDelivered = pcm;
            }
        }
    }
    if (EndOfData && Loop) {
        restart();
    }
}

}  // namespace norvaly
