#pragma once
// The product's name, version and addresses, as the About page and the help page show them.
#include "app/Version.h"

namespace norvaly {

inline constexpr const char* kProductName = "Norvaly";
inline constexpr const char* kProductVersion = NORVALY_VERSION;
inline constexpr const char* kProductWebPage = "https://norvaly.example.org";
inline constexpr const char* kSupportMailAddress = "support@norvaly.example.org";

}  // namespace norvaly
