/*
 * Reads a window property once, in the constructor, and keeps Xlib's buffer until destruction; the
 * accessors copy out of it.
 */
#include "platform/x11/X11Property.h"

namespace norvaly::platform {

X11Property::X11Property(Display& display, Window window, Atom property, long longs, Atom type) {
    unsigned long after = 0;
    // With `longs` 1, a property of three atoms gives count_ 1 and leaves 8 bytes in `after`.
    ok_ = XGetWindowProperty(&display, window, property, 0, longs, False, type, &type_, &format_, &count_, &after,
                             &data_) == Success;
}

X11Property::~X11Property() {
    if (data_ != nullptr) {
        XFree(data_);
    }
}

std::vector<unsigned long> X11Property::Items(Atom type) const {
    if (!ok_ || data_ == nullptr || type_ != type || format_ != 32) {
        return {};
    }
    const auto* values = reinterpret_cast<const unsigned long*>(data_);
    return {values, values + count_};
}

std::string X11Property::Text() const {
    if (!ok_ || data_ == nullptr || format_ != 8) {
        return {};
    }
    // The explicit length keeps any zero bytes inside the text.
    return {reinterpret_cast<const char*>(data_), count_};
}

}  // namespace norvaly::platform
