#pragma once
// A settings window over a temporary executable directory, with recording fakes for idle time,
// power-off and shell open.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/SettingsWindow.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace norvaly::test {

class SettingsWindowFixture : public ::testing::Test {
  protected:
    SettingsWindowFixture() {
        // The administrator's files of the test's own, never the machine's.
        configDirs_.emplace("XDG_CONFIG_DIRS", (dir_ / "xdg").c_str());
    }
    ~SettingsWindowFixture() override { form_.reset(); }  // before its directory goes

    std::string ConfigPath() const { return (dir_ / "config.ini").string(); }
    // The administrator's file, $XDG_CONFIG_DIRS/norvaly/config.ini.
    void WriteAdministratorsConfig(const std::string& text) const {
        std::filesystem::create_directories(dir_ / "xdg/norvaly");
        std::ofstream(dir_ / "xdg/norvaly/config.ini", std::ios::binary) << text;
    }
    void WriteConfig(const std::string& text) const { std::ofstream(ConfigPath(), std::ios::binary) << text; }
    std::string ReadConfig() const {
        std::ifstream in(ConfigPath(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Makes the window; `show` runs its first showing (hot key, timer, settings, tray icon).
    SettingsWindow& Form(bool show = true, bool idleTimeAvailable = true) {
        AppServices services;
        services.ExePath = (dir_ / "norvaly").string();
        services.IdleMilliseconds = [this] { return idleMs_; };
        services.IdleTimeAvailable = idleTimeAvailable;
        services.PowerOff = [this] { ++powerOffs_; };
        services.TakePowerOffAnswer = [this]() -> std::optional<platform::PowerOffAnswer> {
            if (answers_.empty()) {
                return std::nullopt;
            }
            platform::PowerOffAnswer answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        services.TickCount = [this] { return clock_; };
        services.HoldOff = holdOff_;
        services.Pause = pause_;
        services.ShellOpen = [this](const std::string& target) { opened_.push_back(target); };
        form_ = std::make_unique<SettingsWindow>(std::move(services));
        if (show) {
            form_->show();
        }
        return *form_;
    }

    // Runs `action`, which is expected to raise the application's error message box, and
    // returns the box's text ("" when no box came).
    template <class Action>
    static QString ErrorMessageOf(Action&& action) {
        // The check lives only as long as this call: when the action shows no box, it must not stay
        // queued and accept the box of a later action.
        QString text;
        QTimer check;
        check.setSingleShot(true);
        QObject::connect(&check, &QTimer::timeout, [&text] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        check.start(0);
        action();
        return text;
    }

    TempDir temp_{"norvaly-form-"};
    const std::filesystem::path dir_ = temp_.Path();
    std::optional<ScopedEnv> configDirs_;
    std::unique_ptr<SettingsWindow> form_;
    std::uint32_t idleMs_ = 0;
    std::uint32_t clock_ = 0;  // the program's clock, as the tick reads it
    platform::IdleHoldOff* holdOff_ = nullptr;
    platform::PauseHoldOff* pause_ = nullptr;  // one of holdOff_'s peers
    int powerOffs_ = 0;
    std::deque<platform::PowerOffAnswer> answers_;  // logind's answers, handed out one per request
    std::vector<std::string> opened_;
};

}  // namespace norvaly::test
