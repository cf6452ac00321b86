#pragma once
// AlarmPlayer: the settings window's sound, on one output (device 0) with its two file inputs (WAV
// and MP3): the alarm the last minute repeats, and the run the Preview button starts and stops.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Component.h"

class QWidget;

namespace norvaly {
namespace platform {
class SoundSystem;
}

class TDXAudioOut;
class TMP3In;
class TWaveIn;

class AlarmPlayer {
  public:
    // `sound`: nullptr for ALSA. `window`, which the output plays for and which carries the delayed
    // volume setting, must outlive the player; `volume` is the level chosen now.
    AlarmPlayer(platform::SoundSystem* sound, QWidget& window, std::function<std::int32_t()> volume);
    ~AlarmPlayer();
    AlarmPlayer(const AlarmPlayer&) = delete;
    AlarmPlayer& operator=(const AlarmPlayer&) = delete;

    // The alarm, on every tick of the last minute: a playing one is left, one that ended by itself
    // starts again, and one whose start failed is tried again only a second later. A file that has
    // to be converted first is converted aside and starts from a later call.
    void PlayAlarm(const std::string& path, bool loop);
    // Preview: plays at once; Previewing() holds until StopPreview or EndPreview, even once the
    // sound has ended by itself.
    void StartPreview(const std::string& path, bool loop);
    void StopPreview();
    // The window closes: the run stops, a converted file is kept.
    void EndPreview();
    // Stops the alarm or the preview and lets go of a converted file.
    void Stop();

    bool Playing() const;
    bool Previewing() const { return previewing_; }
    void SetVolume(std::int32_t level);  // no effect while nothing plays

    TDXAudioOut& Output() const { return *output_; }
    TWaveIn& WaveInput() const { return *waveIn_; }
    TMP3In& Mp3Input() const { return *mp3In_; }

  private:
    // convertAside: an MP3-in-WAV file that needs converting is converted off this thread.
    void Play(const std::string& path, bool loop, bool convertAside);

    QWidget& window_;
    std::function<std::int32_t()> volume_;
    bool previewing_ = false;
    std::optional<std::uint32_t> alarmStartedAt_;  // tick of the alarm's last start
    platform::TComponentPtr<platform::TComponent> components_;
    TDXAudioOut* output_ = nullptr;
    TWaveIn* waveIn_ = nullptr;
    TMP3In* mp3In_ = nullptr;
};

}  // namespace norvaly
