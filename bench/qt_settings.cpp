// What a Qt 6 tray program holds once it has shown a small settings window and the user has closed
// it: a tray icon, and a window of three tabs with the plain controls such a window has (a list, a
// few check boxes and labels, a line edit, a slider, buttons). A yardstick for bench/idle_cpu.sh
// beside bench/qt_tray.cpp, which draws no text: what lies between the two is Qt's own cost of
// having drawn a window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

// After Qt: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

QWidget* Page(std::initializer_list<QWidget*> controls) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (QWidget* control : controls) {
        layout->addWidget(control);
    }
    layout->addStretch();
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Settings"));
    auto* tabs = new QTabWidget;
    auto* period = new QComboBox;
    period->addItems({QStringLiteral("5 minutes"), QStringLiteral("10 minutes"), QStringLiteral("30 minutes"),
                      QStringLiteral("1 hour"), QStringLiteral("Never")});
    tabs->addTab(Page({new QLabel(QStringLiteral("Switch the computer off after")), period,
                       new QCheckBox(QStringLiteral("Show a countdown in the last minute")),
                       new QCheckBox(QStringLiteral("Start with the session"))}),
                 QStringLiteral("General"));
    auto* volume = new QSlider(Qt::Horizontal);
    tabs->addTab(Page({new QCheckBox(QStringLiteral("Play a sound")), new QLineEdit(QStringLiteral("/usr/share/sounds/alarm.wav")),
                       new QCheckBox(QStringLiteral("Loop")), new QLabel(QStringLiteral("Volume")), volume,
                       new QPushButton(QStringLiteral("Preview"))}),
                 QStringLiteral("Sound"));
    tabs->addTab(Page({new QLabel(QStringLiteral("A settings window, version 1.0"))}), QStringLiteral("About"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const char* caption : {"OK", "Cancel", "Help"}) {
        buttons->addWidget(new QPushButton(QString::fromLatin1(caption)));
    }
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    // A class of its own, so the bench closes this window and not the tray icon's, which has the
    // program's class.
    window.winId();
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
        char name[] = "qt_settings_window";
        char type[] = "QtSettingsWindow";
        XClassHint hint{name, type};
        XSetClassHint(x11->display(), static_cast<Window>(window.winId()), &hint);
    }
    window.show();
    return QApplication::exec();
}
