#pragma once
// Where the running instance answers on the session bus: one well-known name, one object, one
// interface. Methods: Show(), Pause(u seconds), Resume(), Quit(); properties: Status (a{sv}, see
// InstanceStatus) and Version (s). Only callers of the same user are answered.

namespace norvaly {

inline constexpr const char* kControlService = "io.github.norvaly.Norvaly";
inline constexpr const char* kControlPath = "/io/github/norvaly/Norvaly";
inline constexpr const char* kControlInterface = "io.github.norvaly.Norvaly";

}  // namespace norvaly
