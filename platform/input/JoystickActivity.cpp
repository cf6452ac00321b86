/*
 * Keeps one epoll set over the open joystick nodes and an inotify descriptor, and remembers the
 * tick of the last input seen on them. Process drains what is ready: device input updates that
 * tick, while folder news leads to one Rescan, which brings the open devices in line with the
 * nodes present. Idle then merges the remembered tick with the session's own idle time. The ticks
 * passed to Process and Idle must come from the same clock, because they are subtracted from each
 * other.
 */
#include "platform/input/JoystickActivity.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace norvaly::platform {

namespace {
// Activity older than this on the 32-bit tick cannot be told from activity just now.
constexpr std::uint32_t kLongestRemembered = 0x80000000u;
}  // namespace

JoystickActivity::JoystickActivity(InputPaths paths) : paths_(std::move(paths)) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        // Without an epoll set the object stays inert: Process and Rescan return at once and Idle
        // hands back the session's value.
        return;
    }
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        const bool watched =
            inotify_add_watch(inotify_, paths_.Devices.c_str(),
                              IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) >= 0;
        const bool udevWatched =
            inotify_add_watch(inotify_, paths_.UdevData.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) >= 0;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = inotify_;
        // One working watch is enough to keep inotify. With neither, devices found by the first
        // scan are still read, but later arrivals go unnoticed.
        if ((!watched && !udevWatched) || epoll_ctl(epoll_, EPOLL_CTL_ADD, inotify_, &event) < 0) {
            close(inotify_);
            inotify_ = -1;
        }
    }
    // Scans only after the watches are in place, so a node that appears in between is either found
    // here or reported by them.
    Rescan();
}

JoystickActivity::~JoystickActivity() {
    for (auto& [name, device] : devices_) {
        close(device.Fd);
    }
    if (inotify_ >= 0) {
        close(inotify_);
    }
    if (epoll_ >= 0) {
        close(epoll_);
    }
}

void JoystickActivity::Open(const std::string& name) {
    const std::string path = paths_.Devices + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return;  // not ours to read (yet): skipped quietly
    }
    struct stat info {};
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // A device node (or, in tests, a FIFO standing for one); nothing else is read.
    if (fstat(fd, &info) < 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) ||
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) < 0) {
        close(fd);
        return;
    }
    // The reader only borrows the descriptor; closing it is left to Close or the destructor.
    devices_[name] = Device{fd, std::make_unique<InputEventReader>(fd)};
}

void JoystickActivity::Close(std::map<std::string, Device>::iterator device) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, device->second.Fd, nullptr);
    close(device->second.Fd);
    devices_.erase(device);
}

void JoystickActivity::Rescan() {
    if (epoll_ < 0) {
        return;
    }
    const std::vector<std::string> names = EventNodeNames(paths_);
    for (auto it = devices_.begin(); it != devices_.end();) {
        // Taken before Close, which erases the entry and so invalidates its iterator.
        const auto next = std::next(it);
        if (std::find(names.begin(), names.end(), it->first) == names.end()) {
            Close(it);  // its node has gone
        }
        it = next;
    }
    for (const std::string& name : names) {
        // Devices already open are left alone, which preserves their readers' axis values and
        // partial records. A node that was refused or not yet marked is tried again on each scan.
        if (devices_.count(name) == 0 && IsJoystick(paths_, name)) {
            Open(name);
        }
    }
}

// What the events say is ignored, since a rescan looks at the folder itself; they are read only so
// that the descriptor stops being readable.
void JoystickActivity::DrainWatches() {
    alignas(inotify_event) char buffer[4096];
    while (read(inotify_, buffer, sizeof(buffer)) > 0) {
    }
}

void JoystickActivity::Process(std::uint32_t now) {
    if (epoll_ < 0) {
        return;
    }
    bool changed = false;
    epoll_event events[16];
    int ready;
    while ((ready = epoll_wait(epoll_, events, 16, 0)) > 0) {
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == inotify_) {
                DrainWatches();
                changed = true;
                continue;
            }
            const auto device = std::find_if(devices_.begin(), devices_.end(),
                                             [fd](const auto& entry) { return entry.second.Fd == fd; });
            if (device == devices_.end()) {
                continue;
            }
            switch (device->second.Reader->Read()) {
                case InputEventReader::Result::Activity:
                    // Stamped with the caller's tick, not with the time inside the event record.
                    lastActivity_ = now;
                    if (device->second.Reader->Ended()) {
                        Close(device);  // pressed, then unplugged
                    }
                    break;
                case InputEventReader::Result::Gone:
                    Close(device);  // unplugged; a node that comes again is found by the watches
                    break;
                case InputEventReader::Result::Quiet:
                    break;
            }
        }
        if (ready < 16) {
            break;
        }
    }
    // Left until the batches are done: a rescan may open a device under a descriptor number just
    // closed, and an event still waiting in the batch could then be matched to the wrong device.
    // It also folds several pieces of news into one scan.
    if (changed) {
        Rescan();
    }
}

std::uint32_t JoystickActivity::Idle(std::uint32_t now, std::uint32_t sessionIdleMs) {
    if (!lastActivity_) {
        return sessionIdleMs;
    }
    // Unsigned subtraction survives the wrap: activity at 0xFFFFFFF0 and now at 0x10 give 0x20, or
    // 32 ms.
    const std::uint32_t since = now - *lastActivity_;
    if (since >= kLongestRemembered) {
        // Forgotten for good, because once the tick has gone all the way round the difference
        // would start again from small values and look like fresh input.
        lastActivity_.reset();
        return sessionIdleMs;
    }
    return std::min(since, sessionIdleMs);
}

}  // namespace norvaly::platform
