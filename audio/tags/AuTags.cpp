/*
 * Keeps tag values in a small list searched from the front by exact, case-sensitive name. SetValue
 * is the only way in, so names stay unique and no empty value is stored.
 */
#include "audio/tags/AuTags.h"

#include "platform/core/TextConvert.h"

#include <algorithm>

namespace norvaly {

std::u16string TAuTags::Value(std::string_view Name) const {
    const auto it =
        std::find_if(values_.begin(), values_.end(), [&](const auto& v) { return v.first == Name; });
    // An empty result therefore means that the name is not set.
    return it == values_.end() ? std::u16string{} : it->second;
}

void TAuTags::SetValue(std::string_view Name, std::u16string Value) {
    const auto it =
        std::find_if(values_.begin(), values_.end(), [&](const auto& v) { return v.first == Name; });
    if (Value.empty()) {
        if (it != values_.end()) {
            values_.erase(it);
        }
    } else if (it != values_.end()) {
        // Replacing keeps the name's place in the order; removing it and setting it again moves it
        // to the end.
        it->second = std::move(Value);
    } else {
        values_.emplace_back(std::string(Name), std::move(Value));
    }
}

std::string TAuTags::Track() const {
    return platform::WideToAnsi(Value("Track"));
}
void TAuTags::SetTrack(std::string_view V) {
    SetValue("Track", platform::AnsiToWide(V));
}
std::string TAuTags::Year() const {
    return platform::WideToAnsi(Value("Year"));
}
void TAuTags::SetYear(std::string_view V) {
    SetValue("Year", platform::AnsiToWide(V));
}

}  // namespace norvaly
