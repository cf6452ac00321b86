#pragma once
// Base of every audio input: a pulled source of PCM blocks. An output opens a run with StartInput, reads
// with ReadFully / ReadInto (which call PullData, which calls the reader's ReadBlock under DataLock) and
// closes the run with FinishInput. A reader implements the format queries, BeginRead, EndRead and ReadBlock.
//
// Threads: the output's worker reads and opens/closes runs; DataLock serialises them. InRun,
// BytesDelivered and PcmBytes are atomic because the owning thread and progress queries read them
// without DataLock.
#include "platform/core/Component.h"
#include "platform/core/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace norvaly {

class TAuInput : public platform::TComponent {
  public:
    explicit TAuInput(platform::TComponent* AOwner);
    ~TAuInput() override;

    // The delivered PCM format.
    virtual std::int32_t GetBitsPerSample() = 0;
    virtual std::int32_t GetChannels() = 0;
    virtual std::int32_t GetSampleRate() = 0;

    // The public read. Bytes: wanted on entry, delivered on return (0: no more data). Buffer then points
    // into the reader's memory, valid until the next call.
    virtual void PullData(std::uint8_t*& Buffer, std::uint32_t& Bytes);

    // Opens a run: clears EndOfData and calls BeginRead under DataLock. A failing BeginRead is swallowed
    // and leaves EndOfData set, so the run simply has no data.
    void StartInput();
    // Closes a run: EndRead under DataLock; a failure propagates.
    void FinishInput();
    // One PullData of up to Bytes bytes, copied to Dest; returns the bytes delivered.
    std::uint32_t ReadInto(std::uint8_t* Dest, std::uint32_t Bytes);
    // ReadInto until Bytes are gathered or a read returns 0; EndOfInput is true when the last read
    // returned 0 (also for Bytes == 0). Returns the bytes gathered.
    std::uint32_t ReadFully(std::uint8_t* Dest, std::uint32_t Bytes, bool& EndOfInput);

    bool GetInRun() const { return InRun; }
    std::int64_t GetBytesDelivered() const { return BytesDelivered; }
    std::int64_t GetPcmBytes() const { return PcmBytes; }
    std::uint16_t GetFrameSize() const { return FrameSize; }
    bool GetEndOfData() const { return EndOfData; }

  protected:
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;
    // The reader's own delivery of the next block (same contract as PullData); called with DataLock held.
    virtual void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) = 0;

    std::atomic<bool> InRun{false};               // a run is open: set by BeginRead, cleared by EndRead
    std::atomic<std::int64_t> BytesDelivered{0};  // bytes delivered in the current run
    std::atomic<std::int64_t> PcmBytes{0};        // bytes the run will deliver; <= 0: unknown
    std::uint16_t FrameSize = 0;                  // bytes per sample frame
    std::int32_t BlockReadPos = 0;                // reader's block buffer: next index to hand out
    std::int32_t BlockFillEnd = 0;                //   and last valid index (empty when ReadPos > FillEnd)
    platform::TCriticalSection DataLock;          // serialises StartInput, FinishInput and PullData
    bool EndOfData = false;                       // the current run has nothing more to deliver
};

}  // namespace norvaly
