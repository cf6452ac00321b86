#pragma once
// config.ini's keys: what a load reads from the layers of settings files, what the administrator
// locked, and the save of the user's values as one replacement of the user's file.
#include <bitset>
#include <string>

#include "app/Settings.h"
#include "platform/settings/SettingsPath.h"

namespace norvaly {

// The keys, in file order: [General] time, showhint, showicon; [sound] enablesound, loop,
// filepath, volumelevel.
enum class SettingKey { Time, ShowHint, ShowIcon, EnableSound, Loop, FilePath, VolumeLevel, Count };

class SettingsLocks {
  public:
    bool operator[](SettingKey key) const { return bits_[static_cast<std::size_t>(key)]; }
    void Set(SettingKey key) { bits_.set(static_cast<std::size_t>(key)); }
    bool Any() const { return bits_.any(); }

  private:
    std::bitset<static_cast<std::size_t>(SettingKey::Count)> bits_;
};

struct StoredSettings {
    Settings Values;
    bool ShowHint = true;  // the countdown window
    SettingsLocks Locks;
};

// `fresh` with the values of its locked keys put back to those of `current` (what the last load
// read), so that nothing can change a locked value, not even a program driving the window.
void KeepLockedValues(StoredSettings& fresh, const StoredSettings& current);

class SettingsStore {
  public:
    // `programDirectory` ends with its separator; `system` must outlive the store.
    explicit SettingsStore(std::string programDirectory,
                           const platform::SettingsSystem& system = platform::RealSettingsSystem());

    // Throws EIniFileException ("Unable to read <path>") when a file of any layer exists but cannot
    // be read.
    StoredSettings Load() const;

    // Writes the keys of `values` that are not locked, the sound's three only with the sound on, in
    // one replacement of the user's file; throws EIniFileException ("Unable to write to <path>") and
    // leaves the file as it was when it cannot.
    void Save(const StoredSettings& values) const;

  private:
    std::string programDirectory_;
    const platform::SettingsSystem& system_;
};

}  // namespace norvaly
