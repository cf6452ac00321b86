// Every caption must be readable in full: our fonts are wider than the ones the windows were
// drawn for. Screenshots of every page and of the countdown window go to the build directory.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/Form2.h"
#include "tests/app/MainFormFixture.h"

namespace norvaly::test {
namespace {

void SaveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(NORVALY_SCREENSHOT_DIR));
    const QString path = QStringLiteral(NORVALY_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// Each text-bearing control is at least as wide as its text needs and lies inside its parent.
void ExpectCaptionsFit(const QWidget& top) {
    for (const QWidget* w : top.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&top) ||
            !(qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
              qobject_cast<const QComboBox*>(w))) {
            continue;
        }
        const auto name = w->objectName().toStdString();
        if (name.empty() || name.rfind("qt_", 0) == 0) {
            continue;  // parts of Qt's own widgets
        }
        EXPECT_GE(w->width(), w->sizeHint().width()) << name;
        EXPECT_GE(w->height(), w->sizeHint().height()) << name;
        const QWidget* parent = w->parentWidget();
        EXPECT_TRUE(parent->rect().contains(w->geometry())) << name << " leaves its page";
    }
}

using Look = MainFormTest;

TEST_F(Look, SettingsPagesShowEveryCaptionInFull) {
    WriteConfig("[sound]\nenablesound=1\nfilepath=/home/user/Music/alarm.mp3\n");
    auto& form = Form(true, false);
    const char* pages[] = {"settings-general", "settings-sound", "settings-about"};
    for (int i = 0; i < 3; ++i) {
        form.PageControl1->setCurrentIndex(i);
        ExpectCaptionsFit(*form.PageControl1->widget(i));
        SaveShot(form, QString::fromLatin1(pages[i]));
    }
    ExpectCaptionsFit(form);
    // The Preview button also has to hold "&Stop" in bold.
    form.PageControl1->setCurrentIndex(1);
    form.btnPlay->click();
    EXPECT_GE(form.btnPlay->width(), form.btnPlay->sizeHint().width());
    SaveShot(form, QStringLiteral("settings-sound-previewing"));
    EXPECT_TRUE(form.rect().contains(form.PageControl1->geometry()));
    EXPECT_TRUE(form.rect().contains(form.Button4->geometry()));
    EXPECT_GT(form.Button2->y(), form.PageControl1->geometry().bottom());
}

TEST_F(Look, CountdownWindow) {
    TForm2 form;
    form.show();
    form.Timer1Timer();
    ExpectCaptionsFit(form);
    SaveShot(form, QStringLiteral("countdown"));
}

}  // namespace
}  // namespace norvaly::test
