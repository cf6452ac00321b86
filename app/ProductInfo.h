#pragma once
// The product's name, version and addresses, as the About page and the help page show them.

namespace norvaly {

inline constexpr const char* kProductName = "Norvaly";
inline constexpr const char* kProductVersion = "2.0";
inline constexpr const char* kProductWebPage = "https://norvaly.example.org";
inline constexpr const char* kSupportMailAddress = "support@norvaly.example.org";

}  // namespace norvaly
