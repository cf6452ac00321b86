#include "app/AlarmPlayer.h"

#include <QTimer>
#include <QWidget>

#include "app/ExceptionHandler.h"
#include "audio/output/DXAudioOut.h"
#include "audio/readers/MP3In.h"
#include "audio/readers/WaveIn.h"
#include "platform/core/Tick.h"

namespace norvaly {
namespace {

// How long the player waits after starting a run before it sets the volume.
constexpr std::uint32_t kVolumeDelayMs = 100;
// An alarm whose start failed (no sound server) is tried again this much later, not at every tick.
constexpr std::uint32_t kAlarmRetryMs = 1000;

// The extension of a path, lower-cased: from the last "." after the last "/", "\\" or ":";
// empty when there is none.
std::string LowerCaseExtension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto separator = path.find_last_of("/\\:");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return {};
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

}  // namespace

AlarmPlayer::AlarmPlayer(platform::SoundSystem* sound, QWidget& window, std::function<std::int32_t()> volume)
    : window_(window), volume_(std::move(volume)) {
    components_ = platform::MakeComponent<platform::TComponent>();
    output_ = &components_->CreateComponent<TDXAudioOut>(sound);
    output_->SetName("DXAudioOut1");
    output_->SetDeviceNumber(0);
    waveIn_ = &components_->CreateComponent<TWaveIn>();
    waveIn_->SetName("WaveIn1");
    mp3In_ = &components_->CreateComponent<TMP3In>();
    mp3In_->SetName("MP3In1");
    for (TAuFileIn* input : {static_cast<TAuFileIn*>(waveIn_), static_cast<TAuFileIn*>(mp3In_)}) {
        input->SetLoop(false);
        input->SetEndSample(-1);
    }
}

AlarmPlayer::~AlarmPlayer() = default;

void AlarmPlayer::PlayAlarm(const std::string& path, bool loop) {
    if (!Playing() && alarmStartedAt_ && !output_->GetExceptionMessage().empty() &&
        platform::MonotonicTicks() - *alarmStartedAt_ < kAlarmRetryMs) {
        return;
    }
    alarmStartedAt_ = platform::MonotonicTicks();
    Play(path, loop, true);
}

void AlarmPlayer::StartPreview(const std::string& path, bool loop) {
    Play(path, loop, false);  // the user asked: it plays at once
    previewing_ = true;  // not when the start failed: the button still offers Preview
}

void AlarmPlayer::StopPreview() {
    previewing_ = false;
    Stop();
}

void AlarmPlayer::EndPreview() {
    previewing_ = false;
    output_->StopRun(false);
}

void AlarmPlayer::Stop() {
    // Also a start the worker has not taken yet: the alarm's tick does not wait for it to be taken.
    output_->StopRun(false);
    // A converted MP3-in-WAV alarm is kept only for the repeats of one last minute; once the user is
    // back it would hold the whole decoded file in memory until the next one.
    waveIn_->ForgetConversion();
}

bool AlarmPlayer::Playing() const {
    return output_->RunState() == rsPlaying;
}

void AlarmPlayer::SetVolume(std::int32_t level) {
    output_->SetVolume(level);
}

void AlarmPlayer::Play(const std::string& path, bool loop, bool convertAside) {
    if (Playing()) {
        return;
    }
    output_->StopRun(false);  // a run that is still ending has ended after this
    const std::string extension = LowerCaseExtension(path);
    TAuFileIn* input = nullptr;
    if (extension == ".mp3") {
        input = mp3In_;
    } else if (extension == ".wav") {
        input = waveIn_;
    } else {
        return;
    }
    input->SetFileName(path);
    waveIn_->SetConvertAside(convertAside);
    if (!input->Valid()) {
        return;  // nothing to play; nothing is reported
    }
    input->SetLoop(loop);
    output_->SetInput(input);
    // Chosen before the run, so that the ring starts at it: the first sample is heard at this level.
    output_->SetVolume(volume_());
    output_->Run();
    // The worker begins the run on its own; setting the volume again once it has its ring reports a
    // device without a volume control. A Preview click waits for that; the alarm's tick does not
    // (the window keeps answering while a sound server is slow or gone).
    const auto setVolume = [this] {
        if (Playing()) {
            output_->SetVolume(volume_());
        }
    };
    if (convertAside) {
        QTimer::singleShot(static_cast<int>(kVolumeDelayMs), &window_, [setVolume] { Guarded(setVolume); });
        return;
    }
    platform::Sleep(kVolumeDelayMs);
    setVolume();
}

}  // namespace norvaly
