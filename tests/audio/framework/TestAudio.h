#pragma once
// Scripted input and recording output for the framework's tests and benchmark.
//
// TTestInput is a file input over memory: format, data, the reported PcmBytes, the block size it hands
// out, seek support and failures are chosen by the test before a run. TTestOutput pulls its input with
// ReadFully into a sink as fast as it can (no device pacing) and counts what the worker did.
#include "audio/framework/AuException.h"
#include "audio/framework/AuFileIn.h"
#include "audio/framework/AuOutput.h"
#include "platform/core/MemoryStream.h"
#include "platform/core/Synchronize.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace norvaly::test {

// Reported PcmBytes that means "the data's size".
inline constexpr std::int64_t kDataSize = -100;

class TTestInput : public TAuFileIn {
  public:
    explicit TTestInput(platform::TComponent* AOwner) : TAuFileIn(AOwner) { SetFileName("memory.raw"); }

    // Script; set before the source is opened.
    std::int32_t ScriptBits = 16;
    std::int32_t ScriptChannels = 2;
    std::int32_t ScriptRate = 44100;
    std::vector<std::uint8_t> Data;
    std::int64_t ReportedPcm = kDataSize;
    std::uint32_t BlockLimit = 4096;  // most bytes one ReadBlock hands out
    bool Seekable = true;
    bool FailOpen = false;
    bool FailSeek = false;
    int FailReadAfter = -1;  // reads that succeed before ReadBlock throws; -1: never

    std::atomic<int> Opens{0};
    std::atomic<int> Closes{0};
    std::atomic<int> Reads{0};
    std::atomic<int> SeekCount{0};
    std::atomic<std::int64_t> LastSeek{-1};

    // Frames 0..n-1 whose every byte is the frame number's low byte plus the byte's index in the frame.
    void FillFrames(std::int64_t Frames) {
        const int fs = ScriptChannels * ScriptBits / 8;
        Data.resize(static_cast<std::size_t>(Frames * fs));
        for (std::int64_t f = 0; f < Frames; ++f) {
            for (int b = 0; b < fs; ++b) {
                Data[static_cast<std::size_t>(f * fs + b)] = static_cast<std::uint8_t>(f + b);
            }
        }
    }

    // For the progress table.
    void SetProgress(std::int64_t Delivered, std::int64_t Pcm) {
        BytesDelivered = Delivered;
        PcmBytes = Pcm;
    }
    bool SourceOpen() const { return OpenCount != 0; }

    using TAuFileIn::BeginRead;
    using TAuFileIn::EndRead;

  protected:
    void OpenSource() override {
        std::lock_guard lock(OpenLock);
        if (OpenCount != 0) {
            return;
        }
        if (FailOpen) {
            throw EAuException("Cannot open file " + FileName);
        }
        auto stream = std::make_unique<platform::TMemoryStream>();
        stream->WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
        stream->SetPosition(0);
        SourceStream = std::move(stream);
        BitsPerSample = ScriptBits;
        Channels = ScriptChannels;
        SampleRate = ScriptRate;
        PcmBytes = ReportedPcm == kDataSize ? static_cast<std::int64_t>(Data.size()) : ReportedPcm;
        FileValid = true;
        OpenCount = 1;
        ++Opens;
        ReadsDone = 0;
    }

    void CloseSource() override {
        std::lock_guard lock(OpenLock);
        if (OpenCount == 0) {
            return;
        }
        SourceStream.reset();
        OpenCount = 0;
        ++Closes;
    }

    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        if (FailReadAfter >= 0 && ReadsDone >= FailReadAfter) {
            throw EAuException("Read failed");
        }
        ++ReadsDone;
        ++Reads;
        const std::uint32_t want = std::min(Bytes, BlockLimit);
        Block.resize(std::max<std::uint32_t>(want, 1));
        const auto n = static_cast<std::uint32_t>(SourceStream->Read(Block.data(), want));
        Buffer = Block.data();
        Bytes = n;
    }

    bool SeekToSample(std::int64_t& Sample) override {
        ++SeekCount;
        LastSeek = Sample;
        if (FailSeek) {
            throw EAuException("Seek failed");
        }
        if (!Seekable) {
            return false;
        }
        SourceStream->Seek(Sample * FrameSize, platform::soFromBeginning);
        BlockReadPos = 1;
        BlockFillEnd = 0;
        return true;
    }

  private:
    std::vector<std::uint8_t> Block;
    int ReadsDone = 0;
};

class TTestOutput : public TAuOutput {
  public:
    using TAuOutput::TAuOutput;

    // Script; set while idle.
    std::uint32_t BlockBytes = 4096;
    bool KeepSink = true;
    bool ThrowInStart = false;
    bool ThrowInWrite = false;
    bool ThrowInFinish = false;
    std::function<void()> StartHook;  // runs inside StartOutput, on the worker

    // For a StartHook that holds the run until it is stopped.
    bool StopAsked() const { return StopPending(); }

    std::atomic<int> Starts{0};
    std::atomic<int> Finishes{0};
    std::atomic<std::int64_t> Delivered{0};
    std::atomic<bool> InputOpenAtFinish{false};
    // Worker-written during a run; read once the run has ended.
    std::vector<std::uint8_t> Sink;
    std::vector<std::int32_t> PercentBeforeBlock;
    std::int32_t SeenChannels = 0;

  protected:
    void StartOutput() override {
        ++Starts;
        Input->StartInput();
        SeenChannels = Input->GetChannels();
        (void)Input->GetSampleRate();
        (void)Input->GetBitsPerSample();
        if (StartHook) {
            StartHook();
        }
        if (ThrowInStart) {
            throw EAuException("Start failed");
        }
        Transfer.resize(BlockBytes);
    }

    bool WriteBlock(bool Abandon) override {
        if (Abandon) {
            return false;
        }
        if (ThrowInWrite) {
            throw EAuException("Write failed");
        }
        PercentBeforeBlock.push_back(ProgressPercent());
        bool ended = false;
        const std::uint32_t n = Input->ReadFully(Transfer.data(), BlockBytes, ended);
        if (KeepSink) {
            Sink.insert(Sink.end(), Transfer.begin(), Transfer.begin() + n);
        }
        Delivered += n;
        return !ended;
    }

    void FinishOutput() override {
        ++Finishes;
        InputOpenAtFinish = Input->GetInRun();
        Input->FinishInput();
        if (ThrowInFinish) {
            throw EAuException("Finish failed");
        }
    }

  private:
    std::vector<std::uint8_t> Transfer;
};

// Runs the main thread's synchronised calls until Pred holds or Timeout passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& Pred,
                      std::chrono::milliseconds Timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        platform::CheckSynchronize();
        if (Pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        platform::WaitMainThread(std::chrono::milliseconds(1));
    }
}

// Keeps the main thread's calls running for a while (to see that no event arrives).
inline void Pump(std::chrono::milliseconds For) {
    WaitUntil([] { return false; }, For);
}

}  // namespace norvaly::test
