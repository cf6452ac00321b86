// Window properties as a real X server (Xvfb) hands them out: items only of the type and format
// asked for, text only of format 8, and a property that is not there told from an empty one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11/X11Display.h"
#include "platform/x11/X11Property.h"
#include "tests/support/Xvfb.h"

namespace norvaly::platform {
namespace {

class X11PropertyTest : public test::XvfbTest {
  protected:
    void SetUpOnDisplay() override {
        display_ = OpenX11Display(DisplayName().c_str());
        ASSERT_NE(display_, nullptr);
        // The window is never mapped, as properties can be set and read without it being shown.
        window_ = XCreateSimpleWindow(display_.get(), DefaultRootWindow(display_.get()), 0, 0, 10, 10, 0, 0, 0);
    }

    // False makes the server create an unknown atom, so even the name of the missing property is
    // valid and only the property itself is absent.
    Atom Name(const char* name) { return XInternAtom(display_.get(), name, False); }
    void Set(const char* name, Atom type, int format, const void* data, int count) {
        // The count is in items, not bytes. For format 32 Xlib expects an array of long, even
        // where long has 64 bits, which is why the test data is declared that way.
        XChangeProperty(display_.get(), window_, Name(name), type, format, PropModeReplace,
                        static_cast<const unsigned char*>(data), count);
        // Waits until the server has handled the change, so an error shows up here and not during
        // a later read.
        XSync(display_.get(), False);
    }
    X11Property Get(const char* name, long longs, Atom type) {
        return X11Property(*display_, window_, Name(name), longs, type);
    }

    X11DisplayPtr display_;
    Window window_ = 0;
};

TEST_F(X11PropertyTest, GivesWhatTheWindowHoldsOfTheKindAskedFor) {
    const long atoms[] = {static_cast<long>(XA_WINDOW), static_cast<long>(XA_ATOM), 7};
    Set("NORVALY_ATOMS", XA_ATOM, 32, atoms, 3);
    // The accented letter takes two bytes in UTF-8, so the four characters count as 5 items of
    // format 8.
    Set("NORVALY_NAME", Name("UTF8_STRING"), 8, "caf\xc3\xa9", 5);
    Set("NORVALY_EMPTY", XA_CARDINAL, 32, nullptr, 0);

    EXPECT_EQ(Get("NORVALY_ATOMS", 64, XA_ATOM).Items(XA_ATOM),
              (std::vector<unsigned long>{XA_WINDOW, XA_ATOM, 7}));
    // The length limit counts 32-bit units, so 2 yields the first two of the three atoms.
    EXPECT_EQ(Get("NORVALY_ATOMS", 2, XA_ATOM).Items(XA_ATOM), (std::vector<unsigned long>{XA_WINDOW, XA_ATOM}))
        << "no more than asked for";
    EXPECT_EQ(Get("NORVALY_ATOMS", 64, XA_WINDOW).Items(XA_WINDOW), std::vector<unsigned long>{})
        << "another type than asked for";
    // Here the request accepts any type and the data does arrive; Items must compare the type by
    // itself.
    EXPECT_EQ(Get("NORVALY_ATOMS", 64, AnyPropertyType).Items(XA_CARDINAL), std::vector<unsigned long>{});
    EXPECT_EQ(Get("NORVALY_ATOMS", 64, XA_ATOM).Text(), "") << "not text";

    EXPECT_EQ(Get("NORVALY_NAME", 64, Name("UTF8_STRING")).Text(), "caf\xc3\xa9");
    EXPECT_EQ(Get("NORVALY_NAME", 64, Name("UTF8_STRING")).Items(Name("UTF8_STRING")), std::vector<unsigned long>{});

    // A length of 0 fetches no data, yet the reply still names the type of an existing property.
    // That is what tells an empty property from a missing one.
    EXPECT_TRUE(Get("NORVALY_EMPTY", 0, AnyPropertyType).Exists());
    EXPECT_TRUE(Get("NORVALY_ATOMS", 0, AnyPropertyType).Exists());
    EXPECT_FALSE(Get("NORVALY_MISSING", 0, AnyPropertyType).Exists());
    EXPECT_EQ(Get("NORVALY_MISSING", 64, XA_ATOM).Items(XA_ATOM), std::vector<unsigned long>{});
}

}  // namespace
}  // namespace norvaly::platform
