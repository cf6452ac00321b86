#pragma once
// Lets assistive technology meet the countdown window as an alert: the window has the alert
// role, so a screen reader announces it as it appears and reads its name (the whole message).
namespace norvaly {

// Installs the accessibility factory for CountdownWindow once; later calls do nothing.
void InstallCountdownAccessibility();

}  // namespace norvaly
