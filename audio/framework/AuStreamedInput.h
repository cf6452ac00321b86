#pragma once
// An input that reads a source stream: adds the window of a run (StartSample..EndSample), looping, the
// run's frame count, and the PullData that detects the end, trims at PcmBytes and restarts a loop.
// A reader implements SeekToSample besides the TAuInput operations.
#include "audio/framework/AuInput.h"
#include "platform/core/Stream.h"

#include <memory>

namespace norvaly {

class TAuStreamedInput : public TAuInput {
  public:
    explicit TAuStreamedInput(platform::TComponent* AOwner);
    ~TAuStreamedInput() override;

    void PullData(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;

    std::int64_t GetStartSample() const { return StartSample; }
    void SetStartSample(std::int64_t Value) { StartSample = Value; }
    std::int64_t GetEndSample() const { return EndSample; }
    void SetEndSample(std::int64_t Value) { EndSample = Value; }
    bool GetLoop() const { return Loop; }
    void SetLoop(bool Value) { Loop = Value; }
    std::int64_t GetTotalSamples() const { return TotalSamples; }

  protected:
    // Positions the reader so that the next frame it delivers is Sample (which it may adjust) and empties
    // its block buffer (BlockReadPos 1, BlockFillEnd 0). True when it could move. Only while InRun.
    virtual bool SeekToSample(std::int64_t& Sample) = 0;

    std::unique_ptr<platform::TStream> SourceStream;  // made and released by OpenSource / CloseSource
    std::int64_t StartSample = 0;                     // first frame of the next run
    std::int64_t EndSample = -1;                      // last frame of the next run, inclusive; -1: to the end
    std::atomic<bool> Loop{false};                    // at the end of the data, start again at StartSample
    std::int64_t TotalSamples = 0;                    // frames the run covers; set by BeginRead
    bool FRestartPending = false;  // a looping pass reached PcmBytes: the next PullData restarts it
};

}  // namespace norvaly
