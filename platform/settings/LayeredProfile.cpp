/*
 * Answers typed reads from several INI files stacked as layers: the user's file first, then the
 * administrator's files in their given order. Load reads them all up front, and Visit offers each
 * layer's value to the caller until one is accepted. A key the administrator has locked skips the
 * user's layer.
 */
#include "platform/settings/LayeredProfile.h"

#include <array>

#include "platform/settings/IniFile.h"

namespace norvaly::platform {
namespace {

constexpr std::size_t kStringBuffer = 2048;  // as a single file reads strings

LayeredProfile::Layer LoadLayer(const std::string& fileName) {
    if (fileName.empty()) {
        return {};
    }
    auto loaded = LoadProfileFile(fileName);
    // Passing over an unreadable administrator file would silently drop its values and locks, so
    // the whole load fails.
    if (loaded.State == ProfileFileState::Unreadable) {
        throw EIniFileException("Unable to read " + fileName);
    }
    return {fileName, std::move(loaded.Text)};
}

}  // namespace

LayeredProfile LayeredProfile::Load(const SettingsLocation& location) {
    std::vector<Layer> administrator;
    for (const std::string& file : location.Administrator) {
        administrator.push_back(LoadLayer(file));
    }
    return LayeredProfile(LoadLayer(location.Read), std::move(administrator));
}

LayeredProfile::LayeredProfile(Layer user, std::vector<Layer> administrator)
    : user_(std::move(user)), administrator_(std::move(administrator)) {}

// take returns whether it accepts the value; a refusal moves on to the next layer. When none
// accepts, the caller's default stands.
template <class Take>
void LayeredProfile::Visit(std::string_view section, std::string_view ident, Take take) const {
    if (!Locked(ident)) {
        if (const auto value = user_.Text.Find(section, ident); value && take(*value)) {
            return;
        }
    }
    for (const Layer& layer : administrator_) {
        if (const auto value = layer.Text.Find(section, ident); value && take(*value)) {
            return;
        }
    }
}

std::string LayeredProfile::ReadString(std::string_view section, std::string_view ident,
                                       std::string_view defaultValue) const {
    // Points into a layer or at the default, and is copied only on return.
    std::string_view found = defaultValue;
    Visit(section, ident, [&found](std::string_view value) {
        found = value;
        return true;
    });
    return std::string(found.substr(0, kStringBuffer - 1));
}

std::int32_t LayeredProfile::ReadInteger(std::string_view section, std::string_view ident,
                                         std::int32_t defaultValue) const {
    std::int32_t result = defaultValue;
    Visit(section, ident, [&result](std::string_view value) {
        const std::string cut(value.substr(0, kStringBuffer - 1));
        // A refused text leaves result alone, so "abc" in the user's file and "5" in an
        // administrator's give 5.
        return ParseProfileInteger(cut, result);
    });
    return result;
}

bool LayeredProfile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

bool LayeredProfile::Locked(std::string_view ident) const {
    // The first layer with a number for this key decides, so a 0 there unlocks it even if a later
    // layer says 1. The section plays no part: a lock holds for the key name in all of them.
    for (const Layer& layer : administrator_) {
        std::int32_t locked = 0;
        if (const auto value = layer.Text.Find(kLockSection, ident);
            value && ParseProfileInteger(std::string(*value), locked)) {
            return locked != 0;
        }
    }
    return false;
}

}  // namespace norvaly::platform
