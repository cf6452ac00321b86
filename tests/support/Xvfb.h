#pragma once
// An X server of the test's own (Xvfb) on a display number it chose itself, ended with the object.
// -noreset: the server keeps its state (and idle time) when the test's last client goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace norvaly::platform::test {

class Xvfb {
  public:
    explicit Xvfb(const std::string& screen = "640x480x24") {
        server_ = ChildProcess::Start({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                                      {}, ChildProcess::Output::Capture);
        const std::string number = server_->ReadLine(10'000);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    // ":N", or "" when the server did not start.
    const std::string& Display() const { return display_; }

  private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

// A test on an X server of its own, skipped where Xvfb is not installed; a subclass sets up the rest
// in SetUpOnDisplay, which runs only once the server is there.
class XvfbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        xvfb_ = std::make_unique<Xvfb>();
        ASSERT_NE(xvfb_->Display(), "") << "Xvfb did not start";
        SetUpOnDisplay();
    }
    virtual void SetUpOnDisplay() {}
    const std::string& DisplayName() const { return xvfb_->Display(); }

  private:
    std::unique_ptr<Xvfb> xvfb_;
};

}  // namespace norvaly::platform::test
