// Every caption must be readable in full: our fonts are wider than the ones the windows were
// drawn for. Screenshots of every page and of the countdown window go to the build directory.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/CountdownWindow.h"
#include "app/Translations.h"
#include "tests/app/SettingsWindowFixture.h"

namespace norvaly::test {
namespace {

// Lays out the settings pages and the countdown window, checks the geometry of their captions and
// saves a picture of each. ExpectCaptionsFit measures the labels, buttons and combo boxes under a
// widget, and SaveShot writes what that widget shows at that moment, so a page is selected before
// its picture is taken. The same pass is then repeated for several languages, with the
// translations set up before the windows are built.
void SaveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(NORVALY_SCREENSHOT_DIR));
    const QString path = QStringLiteral(NORVALY_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// Each text-bearing control is at least as wide as its text needs, lies inside its parent and
// covers no other.
void ExpectCaptionsFit(const QWidget& top) {
    // Holds the controls already checked, so each pair is compared once, when its later member is
    // reached.
    std::vector<const QWidget*> shown;
    for (const QWidget* w : top.findChildren<QWidget*>()) {
        // Visibility is asked relative to top, so controls on tab pages that are not selected drop
        // out when the whole form is passed.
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
        // Both rectangles are in the parent's coordinates: rect() starts at 0,0 and geometry() is
        // the control's place inside it.
        EXPECT_TRUE(parent->rect().contains(w->geometry())) << name << " leaves its page";
        for (const QWidget* other : shown) {
            // Only siblings are compared, because geometry() values under different parents have
            // different origins.
            if (other->parentWidget() == parent) {
                EXPECT_FALSE(other->geometry().intersects(w->geometry()))
                    << name << " covers " << other->objectName().toStdString();
            }
        }
        shown.push_back(w);
    }
}

using Look = SettingsWindowFixture;

TEST_F(Look, SettingsPagesShowEveryCaptionInFull) {
    WriteConfig("[sound]\nenablesound=1\nfilepath=/home/user/Music/alarm.mp3\n");
    // The false second argument stands for a desktop where idle time cannot be measured, which
    // brings up one more label that has to fit.
    auto& form = Form(true, false);
    const char* pages[] = {"settings-general", "settings-sound", "settings-about"};
    for (int i = 0; i < 3; ++i) {
        form.PageControl1->setCurrentIndex(i);
        ExpectCaptionsFit(*form.PageControl1->widget(i));
        SaveShot(form, QString::fromLatin1(pages[i]));
    }
    // This pass takes in the controls outside the pages, such as Ok and Help, along with the page
    // selected last.
    ExpectCaptionsFit(form);
    // The Preview button also has to hold "&Stop" in bold.
    form.PageControl1->setCurrentIndex(1);
    form.btnPlay->click();
    // The hint is read after the click, so it belongs to the caption the button has now, not to
    // the one measured in the loop.
    EXPECT_GE(form.btnPlay->width(), form.btnPlay->sizeHint().width());
    SaveShot(form, QStringLiteral("settings-sound-previewing"));
    EXPECT_TRUE(form.rect().contains(form.PageControl1->geometry()));
    EXPECT_TRUE(form.rect().contains(form.Help->geometry()));
    // QRect's bottom() is the last row inside the rectangle, so a greater y puts Ok wholly below
    // the pages.
    EXPECT_GT(form.Ok->y(), form.PageControl1->geometry().bottom());
}

TEST_F(Look, CountdownWindow) {
    CountdownWindow form;
    form.show();
    form.Tick();
    ExpectCaptionsFit(form);
    SaveShot(form, QStringLiteral("countdown"));
}

// In each language shipped: the captions are translated, and every page and the countdown still hold
// every text in full, with the lines that may come and go all shown.
struct LanguageCase {
    const char* Language;
    const char* Cancel;
    const char* Countdown;
};

class LookInLanguage : public SettingsWindowFixture, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LookInLanguage, EveryCaptionIsTranslatedAndFits) {
    const LanguageCase& c = GetParam();
    // LANGUAGE has to be set before the Translations below are built, since UserLanguages reads it
    // through the lookup passed to it.
    ScopedEnv language("LANGUAGE", c.Language);
    const Translations translations(UserLanguages([](const char* name) {
                                        const char* value = std::getenv(name);
                                        // An unset variable becomes an empty string, because a
                                        // std::string must not be built from a null pointer.
                                        return value != nullptr ? std::string(value) : std::string();
                                    }),
                                    {NORVALY_TRANSLATIONS_DIR "/"});
    // English is expected to load no translation, so Language() is empty for it. The std::string
    // makes this a comparison of text rather than of pointers.
    EXPECT_EQ(translations.Language(), c.Language == std::string("en") ? "" : c.Language);
    // Locking settings in the administrator's configuration makes LabelLockedGeneral appear, so
    // its translated text is measured too.
    WriteAdministratorsConfig("[lock]\ntime=1\nloop=1\n");
    WriteConfig("[sound]\nenablesound=1\nfilepath=/home/user/Music/alarm.mp3\n");
    auto& form = Form(true, false);
    EXPECT_EQ(form.Cancel->text().toStdString(), c.Cancel);
    EXPECT_TRUE(form.LabelLockedGeneral->isVisibleTo(&form));
    const QString prefix = QStringLiteral("lang-%1-").arg(QString::fromLatin1(c.Language));
    const char* pages[] = {"general", "sound", "about"};
    for (int i = 0; i < 3; ++i) {
        form.PageControl1->setCurrentIndex(i);
        ExpectCaptionsFit(*form.PageControl1->widget(i));
        SaveShot(form, prefix + QString::fromLatin1(pages[i]));
    }
    ExpectCaptionsFit(form);
    // Every period fits the list's box.
    for (int i = 0; i < form.cbTime->count(); ++i) {
        // Asks for 24 pixels beyond the text: an entry 80 pixels wide needs a box of at least 104.
        EXPECT_LE(form.cbTime->fontMetrics().horizontalAdvance(form.cbTime->itemText(i)) + 24,
                  form.cbTime->width())
            << form.cbTime->itemText(i).toStdString();
    }
    form.PageControl1->setCurrentIndex(1);
    form.btnPlay->click();
    EXPECT_GE(form.btnPlay->width(), form.btnPlay->sizeHint().width());
    EXPECT_EQ(form.PreviewCaption(), "&Stop") << "the state, whatever the caption's language";
    form.btnPlay->click();

    CountdownWindow countdown;
    countdown.show();
    countdown.Tick();
    // toStdString() gives UTF-8, so the accented captions in the table must be stored as UTF-8 as
    // well.
    EXPECT_EQ(countdown.Label1->text().toStdString(), c.Countdown);
    ExpectCaptionsFit(countdown);
    SaveShot(countdown, prefix + QStringLiteral("countdown"));
}

// The language becomes the test's name suffix, as in EveryCaptionIsTranslatedAndFits/de.
// GoogleTest accepts only letters, digits and underscores there, and each suffix must be unique,
// so a code with a hyphen would need converting.
INSTANTIATE_TEST_SUITE_P(Shipped, LookInLanguage,
                         ::testing::Values(LanguageCase{"en", "Cancel", "This computer will power off in"},
                                           LanguageCase{"de", "Abbrechen",
                                                        "Dieser Computer schaltet sich aus in"},
                                           LanguageCase{"fr", "Annuler", "Cet ordinateur s’éteindra dans"},
                                           LanguageCase{"es", "Cancelar", "Este equipo se apagará en"}),
                         [](const auto& info) { return std::string(info.param.Language); });

}  // namespace
}  // namespace norvaly::test
