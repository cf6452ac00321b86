/*
 * Carries the settings between the program and its layered settings files, with one table of
 * section and key names serving both directions. A load asks the layered profile for each key,
 * falls back on the defaults of a fresh Settings, and notes which keys are locked. The locks
 * travel with the values in StoredSettings: KeepLockedValues uses them to put old values back, and
 * a save uses them to skip keys. The settings window calls KeepLockedValues on its edited copy
 * before it saves.
 */
#include "app/SettingsStore.h"

#include "platform/settings/IniFile.h"
#include "platform/settings/LayeredProfile.h"

namespace norvaly {
namespace {

struct KeyName {
    const char* Section;
    const char* Ident;
};

// Indexed by SettingKey, so the rows must stand in the enumeration's order: SettingKey::FilePath
// is 5, and row 5 is filepath in the sound section.
constexpr KeyName kKeys[] = {{"General", "time"},      {"General", "showhint"}, {"General", "showicon"},
                             {"sound", "enablesound"}, {"sound", "loop"},       {"sound", "filepath"},
                             {"sound", "volumelevel"}};
// Compares only the number of rows; two swapped rows would still compile and read each other's
// keys.
static_assert(std::size(kKeys) == static_cast<std::size_t>(SettingKey::Count));

const KeyName& Name(SettingKey key) {
    return kKeys[static_cast<std::size_t>(key)];
}

}  // namespace

// The locks are taken from `fresh`, so the caller must have filled them in there; those of
// `current` are not looked at.
void KeepLockedValues(StoredSettings& fresh, const StoredSettings& current) {
    const SettingsLocks& locks = fresh.Locks;
    Settings& v = fresh.Values;
    const Settings& was = current.Values;
    const auto keep = [&locks](SettingKey key, auto& value, const auto& old) {
        if (locks[key]) {
            value = old;
        }
    };
    keep(SettingKey::Time, v.PowerOffMinutes, was.PowerOffMinutes);
    keep(SettingKey::ShowHint, fresh.ShowHint, current.ShowHint);
    keep(SettingKey::ShowIcon, v.ShowTrayIcon, was.ShowTrayIcon);
    keep(SettingKey::EnableSound, v.SoundEnabled, was.SoundEnabled);
    keep(SettingKey::Loop, v.LoopSound, was.LoopSound);
    keep(SettingKey::FilePath, v.SoundFile, was.SoundFile);
    keep(SettingKey::VolumeLevel, v.VolumeLevel, was.VolumeLevel);
}

SettingsStore::SettingsStore(std::string programDirectory, const platform::SettingsSystem& system)
    : programDirectory_(std::move(programDirectory)), system_(system) {}

StoredSettings SettingsStore::Load() const {
    const auto profile =
        platform::LayeredProfile::Load(platform::SettingsFilesToLoad(programDirectory_, system_));
    StoredSettings stored;
    const Settings defaults;
    const auto integer = [&profile](SettingKey key, std::int32_t value) {
        return profile.ReadInteger(Name(key).Section, Name(key).Ident, value);
    };
    const auto boolean = [&profile](SettingKey key, bool value) {
        return profile.ReadBool(Name(key).Section, Name(key).Ident, value);
    };
    stored.Values.PowerOffMinutes = integer(SettingKey::Time, defaults.PowerOffMinutes);
    stored.ShowHint = boolean(SettingKey::ShowHint, true);
    stored.Values.ShowTrayIcon = boolean(SettingKey::ShowIcon, defaults.ShowTrayIcon);
    stored.Values.SoundEnabled = boolean(SettingKey::EnableSound, defaults.SoundEnabled);
    stored.Values.LoopSound = boolean(SettingKey::Loop, defaults.LoopSound);
    stored.Values.SoundFile =
        profile.ReadString("sound", Name(SettingKey::FilePath).Ident, defaults.SoundFile);
    stored.Values.VolumeLevel = integer(SettingKey::VolumeLevel, defaults.VolumeLevel);
    // Locks are looked up by key name without the section, which works because no name in the
    // table occurs twice.
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        if (profile.Locked(kKeys[i].Ident)) {
            stored.Locks.Set(static_cast<SettingKey>(i));
        }
    }
    return stored;
}

void SettingsStore::Save(const StoredSettings& stored) const {
    const std::string file = platform::SettingsFileToSave(programDirectory_, system_);
    if (file.empty()) {
        // No home to keep the user's file in; an installed program never writes beside itself.
        throw platform::EIniFileException("Unable to write to ~/.config/norvaly/config.ini");
    }
    platform::TMemIniFile ini(file);
    const Settings& v = stored.Values;
    const auto write = [&ini, &stored](SettingKey key, auto value) {
        if (stored.Locks[key]) {
            return;
        }
        // The parameter is taken by value, so its deduced type carries no const or reference and
        // these tests match exactly; what is neither bool nor int32 goes out as a string.
        if constexpr (std::is_same_v<decltype(value), bool>) {
            ini.WriteBool(Name(key).Section, Name(key).Ident, value);
        } else if constexpr (std::is_same_v<decltype(value), std::int32_t>) {
            ini.WriteInteger(Name(key).Section, Name(key).Ident, value);
        } else {
            ini.WriteString(Name(key).Section, Name(key).Ident, value);
        }
    };
    write(SettingKey::Time, v.PowerOffMinutes);
    write(SettingKey::ShowHint, stored.ShowHint);
    write(SettingKey::ShowIcon, v.ShowTrayIcon);
    write(SettingKey::EnableSound, v.SoundEnabled);
    // With the sound off these three keys are not written; the settings window does not take them
    // from its controls then either.
    if (v.SoundEnabled) {
        write(SettingKey::Loop, v.LoopSound);
        write(SettingKey::FilePath, std::string_view(v.SoundFile));
        write(SettingKey::VolumeLevel, v.VolumeLevel);
    }
    // Comes after all the writes, so that the file is replaced once, with the changes together.
    ini.UpdateFile();
}

}  // namespace norvaly
