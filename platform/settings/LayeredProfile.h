#pragma once
// The settings as layers of INI files read once per load: the user's file over the administrator's
// files, the most important administrator's file over the others. The administrator's files may
// lock keys in a [lock] section (`key=1`); a locked key is read from them alone.
//
// A value is taken from the first layer that holds it in a form its type can read; a layer whose
// value cannot be read gives way to the next, and below all of them stands the caller's default.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/ProfileString.h"
#include "platform/settings/SettingsPath.h"

namespace norvaly::platform {

inline constexpr std::string_view kLockSection = "lock";

class LayeredProfile {
  public:
    struct Layer {
        std::string FileName;
        ProfileText Text;
    };

    // Reads every file of `location`; missing ones are empty layers. Throws EIniFileException
    // ("Unable to read <path>") for a file that exists but cannot be read, whichever layer it is.
    static LayeredProfile Load(const SettingsLocation& location);
    // Layers given directly: the user's, then the administrator's, the most important first.
    LayeredProfile(Layer user, std::vector<Layer> administrator);

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                             std::int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;

    // Whether an administrator's file locks `ident` (keys are matched without regard to case).
    bool Locked(std::string_view ident) const;

  private:
    // Calls `take` with each layer's value for the key, in order, until it returns true.
    template <class Take>
    void Visit(std::string_view section, std::string_view ident, Take take) const;

    Layer user_;
    std::vector<Layer> administrator_;
};

}  // namespace norvaly::platform
