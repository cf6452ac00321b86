#pragma once
// One property of an X window as the server hands it out, freed when the object goes: the reads of
// window ids, atoms, cardinals and names all go through it.
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace norvaly::platform {

class X11Property {
  public:
    // Up to `longs` 32-bit units of `property`, of `type` (AnyPropertyType: whatever it holds).
    X11Property(Display& display, Window window, Atom property, long longs, Atom type);
    ~X11Property();
    X11Property(const X11Property&) = delete;
    X11Property& operator=(const X11Property&) = delete;

    // Whether the window has the property at all.
    bool Exists() const { return ok_ && type_ != None; }
    // Its 32-bit items if it is of `type` and format 32 (Xlib hands them out as longs), else none.
    std::vector<unsigned long> Items(Atom type) const;
    // Its bytes if it is of format 8, else "".
    std::string Text() const;

  private:
    bool ok_ = false;
    Atom type_ = None;
    int format_ = 0;
    unsigned long count_ = 0;
    unsigned char* data_ = nullptr;
};

}  // namespace norvaly::platform
