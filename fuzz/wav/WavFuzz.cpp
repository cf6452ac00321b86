// libFuzzer target: TWaveIn opening any bytes as a file and reading a run, to its end or looping from a
// start sample as the input's last byte says (one run per input: opening costs as much as reading). A damaged
// file must give Valid false or a clean end of data, and every range a read hands out must lie inside the
// reader's block buffer: ASan cannot see a range that runs past the buffer into the reader's other fields, so
// the target checks it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/readers/WaveIn.h"
#include "fuzz/common/MemoryFile.h"

namespace {

// The reader with each block read checked against the buffer it comes from. The buffer's start
// follows from the read cursor: a read hands out Buffer .. Buffer + Bytes and moves the 1-based
// cursor BlockReadPos past it, so Buffer - (BlockReadPos - 1 - Bytes) is the buffer's first byte.
class TCheckedWaveIn final : public norvaly::TWaveIn {
  public:
    using TWaveIn::TWaveIn;

  protected:
    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        const std::uint32_t requested = Bytes;
        TWaveIn::ReadBlock(Buffer, Bytes);
        if (Bytes > requested || Buffer == nullptr || BlockFillEnd < 0 ||
            static_cast<std::uint32_t>(BlockFillEnd) > BlockBufferBytes || BlockReadPos < 1 ||
            static_cast<std::int64_t>(BlockReadPos) - 1 > static_cast<std::int64_t>(BlockFillEnd) + 0 ||
            static_cast<std::int64_t>(BlockReadPos) - 1 < static_cast<std::int64_t>(Bytes)) {
            __builtin_trap();
        }
        const std::uint8_t* first = Buffer - (static_cast<std::uint32_t>(BlockReadPos) - 1 - Bytes);
        const auto* object = reinterpret_cast<const std::uint8_t*>(static_cast<const TWaveIn*>(this));
        if (first < object || first + BlockBufferBytes > object + sizeof(TWaveIn)) {
            __builtin_trap();  // not a buffer of this reader at all
        }
        if (base_ == nullptr) {
            base_ = first;
        } else if (first != base_) {
            __builtin_trap();  // the cursor does not match the range handed out
        }
        if (Buffer + Bytes > base_ + BlockBufferBytes) {
            __builtin_trap();
        }
    }

  private:
    const std::uint8_t* base_ = nullptr;
};

// Pulls at most `maxPulls` blocks; returns the bytes delivered.
std::uint64_t Drain(norvaly::TWaveIn& in, std::uint32_t request, int maxPulls) {
    std::uint64_t total = 0;
    in.StartInput();
    for (int i = 0; i < maxPulls; ++i) {
        std::uint8_t* p = nullptr;
        std::uint32_t n = request;
        in.PullData(p, n);
        if (n == 0)
            break;
        // Touch the first and last byte handed out, so ASan checks the range is memory at all.
        total += p[0] + p[n - 1];
        total += n;
    }
    in.FinishInput();
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaly::fuzz::MemoryFile file("norvaly-wavfuzz");
    file.Fill(data, size);

    auto in = norvaly::platform::MakeComponent<TCheckedWaveIn>();
    in->SetFileName(file.Path());
    in->Valid();
    if (size == 0 || (data[size - 1] & 1) == 0) {
        // Whole data, at an odd request size that is rarely a whole number of frames.
        Drain(*in, 3001, 4096);
    } else {
        // Looping from a start sample drawn from the input's size: seeks and restarts.
        in->SetLoop(true);
        in->SetStartSample(static_cast<std::int64_t>(size % 1500));
        Drain(*in, 16384, 8);
    }
    return 0;
}
