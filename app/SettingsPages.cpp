/*
 * Builds a three-page settings window without Qt layouts: the controls are created, their size
 * hints measured, and all design coordinates multiplied by one common scale. Build runs the Make
 * functions first, because Scale reads the finished controls, then the Place functions, and after
 * them the page minimums, the window frame and the tab order. The controls are kept in the
 * window's members, which the later steps read. Build returns the scale, so that a caller can lay
 * out again with the same one.
 */
#include "app/SettingsPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <initializer_list>

#include "app/DesktopNotes.h"
#include "app/ProductInfo.h"
#include "app/SettingsTexts.h"
#include "app/SettingsWindow.h"
#include "platform/idle/IdleSourceChooser.h"
#include "platform/widgets/DialogKeys.h"
#include "platform/widgets/RzURLLabel.h"

namespace norvaly {
namespace {

// A control's width must not exceed what is left of its page.
void ClipToPage(QWidget& widget, int pageWidth) {
    // Narrows a widget only if its caption still fits; otherwise the width stays as it is. On a
    // page 400 wide, a widget at x 24 has 376 left: one 401 wide with a hint of 300 becomes 376,
    // one with a hint of 380 stays at 401.
    const int room = pageWidth - widget.x();
    if (widget.width() > room && widget.sizeHint().width() <= room) {
        widget.resize(room, widget.height());
    }
}

// A page inside a scroll area: where the window has to be smaller than its layout (a small screen,
// a large font) the page scrolls, and the buttons under it stay in view.
QScrollArea* Scrolled(QWidget& page) {
    auto* area = new QScrollArea;
    area->setObjectName(page.objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    // Keeps the area itself from being a Tab stop; SetTabOrder links the controls alone.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    // The area takes ownership of the page here, which was made without a parent.
    area->setWidget(&page);
    // The page shows the tab's pane through it, as it did without the scroll area.
    area->viewport()->setAutoFillBackground(false);
    // setWidget switches the page's background filling on, so this has to come after it.
    page.setAutoFillBackground(false);
    return area;
}

// What a page's controls need, hidden ones too, so that it never has to grow: a label or a check box
// needs its text, wider than that it is only stretched to the page; the other controls their place.
QSize ContentSize(const QWidget& page) {
    // A default QSize is -1 by -1, and a page without children would return it like that.
    QSize need;
    for (const QWidget* child : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool text = qobject_cast<const QLabel*>(child) || qobject_cast<const QCheckBox*>(child);
        // A label at x 24 that was stretched to 401 but whose text needs 300 counts as 324 wide,
        // not 425, so stretching alone never brings up a scroll bar.
        const int width = text ? std::min(child->width(), child->sizeHint().width()) : child->width();
        need = need.expandedTo(QSize(child->x() + width, child->y() + child->height()));
    }
    return need;
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // In a QDialog a focused button could otherwise take over the default role that Build gives to
    // OK.
    b->setAutoDefault(false);
    return b;
}

QLabel* Label(const char* name, const QString& caption, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    // Captions are shown literally; left to detect the format, QLabel would render text that looks
    // like markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QCheckBox* CheckBox(const char* name, const QString& caption, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QWidget* Page(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

}  // namespace

void Place(QWidget& widget, double scale, int left, int top, int width, int height) {
    // Adding 0.5 before the cast rounds the non-negative coordinates to the nearest pixel: 25 at
    // scale 1.5 is 37.5 and becomes 38.
    const auto s = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
    const QSize hint = widget.sizeHint();
    // Width and height are minimums, and zero leaves the size to the hint. A width of 75 at scale
    // 1.2 asks for 90, but a hint of 96 makes it 96. The hint is read at this moment, so caption
    // and font must be set before.
    widget.setGeometry(s(left), s(top), std::max(width > 0 ? s(width) : 0, hint.width()),
                       height > 0 ? std::max(s(height), hint.height()) : hint.height());
}

double SettingsPages::Build(SettingsWindow& w, bool idleTimeAvailable) {
    // Create the controls first, then measure them: the layout was drawn for a narrower font
    // than ours, so it is stretched evenly until every caption fits.
    w.PageControl1 = new QTabWidget(&w);
    w.PageControl1->setObjectName(QStringLiteral("PageControl1"));
    w.TabSheet1 = Page("TabSheet1");
    w.TabSheet2 = Page("TabSheet2");
    w.TabSheet3 = Page("TabSheet3");
    w.PageControl1->addTab(Scrolled(*w.TabSheet1), tr("General"));
    w.PageControl1->addTab(Scrolled(*w.TabSheet2), tr("Sound"));
    w.PageControl1->addTab(Scrolled(*w.TabSheet3), tr("About"));
    for (int i = 0; i < w.PageControl1->count(); ++i) {
        w.PageControl1->widget(i)->setAccessibleName(w.PageControl1->tabText(i));  // the page, for screen readers
    }
    w.Ok = Button("Button2", tr("OK"), &w);
    w.Cancel = Button("Button3", tr("Cancel"), &w);
    w.Help = Button("Button4", tr("Help"), &w);
    MakeGeneralPage(w, idleTimeAvailable);
    MakeSoundPage(w);
    MakeAboutPage(w);

    const double scale = Scale(w);
    PlaceGeneralPage(w, scale);
    PlaceSoundPage(w, scale);
    PlaceAboutPage(w, scale);
    // Has to follow the placing, since ContentSize reads the children's geometry. The areas resize
    // their pages to fit, and this minimum is what makes them scroll instead of squeezing a page
    // below its contents.
    for (QWidget* page : {w.TabSheet1, w.TabSheet2, w.TabSheet3}) {
        page->setMinimumSize(ContentSize(*page));
    }
    // Not resizable: nothing in the layout grows, and a fixed size is what keeps window managers
    // from offering to maximise it.
    LayOutWithin(w, scale, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    SetTabOrder(w);
    // Enter presses the focused button, else OK; Escape does what Cancel does.
    w.Ok->setDefault(true);
    new platform::DialogKeys(w, *w.Ok, *w.Cancel);
    // The tab list is named after the page it shows.
    QTabWidget* tabs = w.PageControl1;
    const auto namePage = [tabs](int index) { tabs->tabBar()->setAccessibleName(tabs->tabText(index)); };
    // currentChanged reports only later switches, so the page that shows at the start is named by
    // hand.
    namePage(0);
    QObject::connect(tabs, &QTabWidget::currentChanged, &w, namePage);
    return scale;
}

void SettingsPages::MakeGeneralPage(SettingsWindow& w, bool idleTimeAvailable) {
    QWidget* page = w.TabSheet1;
    w.Label1 = Label("Label1",
                     tr("You can configure the time you leave off, your computer will  power off\n"
                        "automatically (If you choose Never,  your computer will not  power off \n"
                        "automatically after you leave off)"),
                     page);
    w.Label2 = Label("Label2", tr("Power off:"), page);
    QFont bold = w.Label2->font();
    bold.setBold(true);
    w.Label2->setFont(bold);
    w.cbTime = new QComboBox(page);
    w.cbTime->setObjectName(QStringLiteral("cbTime"));
    w.cbTime->addItems(PeriodNames());
    // Filling an empty combo box selects its first entry; -1 takes that back, so no period appears
    // chosen before one is set.
    w.cbTime->setCurrentIndex(-1);
    w.cbTime->setMaxVisibleItems(static_cast<int>(kPeriodMinutes.size()));
    w.CheckBoxShowHint = CheckBox(
        "CheckBoxShowHint", tr("Show countdown window while your computer power off one minute ago"), page);
    w.CheckBoxShowIcon = CheckBox("CheckBoxShowIcon", tr("Show system tray icon for easy access"), page);
    w.Label4 = Label("Label4", HotKeyNote(platform::SessionEnvironment::FromProcess()), page);
    w.LabelNoTray = Label("LabelNoTray", NoTrayNote(), page);
    w.LabelNoTray->setVisible(false);
    w.LabelIdleUnavailable =
        Label("LabelIdleUnavailable",
              tr("Idle time cannot be measured on this desktop, so Norvaly will not power off."), page);
    w.LabelIdleUnavailable->setFont(bold);
    w.LabelIdleUnavailable->setVisible(!idleTimeAvailable);
    w.LabelHoldOff = Label("LabelHoldOff", QString(), page);
    w.LabelHoldOff->setFont(bold);
    w.LabelHoldOff->setVisible(false);
    w.LabelLockedGeneral = Label("LabelLockedGeneral", LockedLine(), page);
    w.LabelLockedGeneral->setVisible(false);
    w.LabelRefusal = Label("LabelRefusal", QString(), page);
    w.LabelRefusal->setFont(bold);
    w.LabelRefusal->setVisible(false);
}

void SettingsPages::MakeSoundPage(SettingsWindow& w) {
    QWidget* page = w.TabSheet2;
    w.Label3 = Label("Label3", tr("You can set the sound to play while your computer power off one minute ago"), page);
    w.CheckBoxEnableSound = CheckBox("CheckBoxEnableSound", tr("Enable sound alarm"), page);
    w.LabelSoundFile = Label("LabelSoundFile", tr("Sound file"), page);
    w.LabelSoundFile->setEnabled(false);
    w.edtFilePath = new QLineEdit(page);
    w.edtFilePath->setObjectName(QStringLiteral("edtFilePath"));
    w.edtFilePath->setReadOnly(true);
    w.edtFilePath->setEnabled(false);
    w.CheckBoxLoop = CheckBox("CheckBoxLoop", tr("Loop sound"), page);
    w.CheckBoxLoop->setEnabled(false);
    w.btnBrowse = Button("btnBrowse", tr("&Browse..."), page);
    w.btnBrowse->setEnabled(false);
    w.btnPlay = Button("btnPlay", PreviewCaptionText(), page);
    w.btnPlay->setEnabled(false);
    w.LabelSetVolume = Label("LabelSetVolume", tr("Set volume level"), page);
    w.LabelSetVolume->setEnabled(false);
    w.TrackBarVolume = new QSlider(Qt::Horizontal, page);
    w.TrackBarVolume->setObjectName(QStringLiteral("TrackBarVolume"));
    // The range is that of Settings::VolumeLevel in hundredths of a decibel. A single step of 10
    // is thus 0.1 dB and a page step of 200 is 2 dB, ten of which cross the whole range.
    w.TrackBarVolume->setRange(-2000, 0);
    // A new slider stands at 0, which is the loudest end here; this moves it to the quietest.
    w.TrackBarVolume->setValue(-2000);
    w.TrackBarVolume->setTickPosition(QSlider::NoTicks);
    w.TrackBarVolume->setSingleStep(10);
    w.TrackBarVolume->setPageStep(200);
    w.LabelLockedSound = Label("LabelLockedSound", LockedLine(), page);
    w.LabelLockedSound->setVisible(false);
}

void SettingsPages::MakeAboutPage(SettingsWindow& w) {
    QWidget* page = w.TabSheet3;
    w.Label6 = Label("Label6", tr("%1 Version %2 ").arg(kProductName, kProductVersion), page);
    w.RzURLLabel1 = new platform::TRzURLLabel(tr("WebSite:  ") + QString::fromLatin1(kProductWebPage), page);
    w.RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    w.RzURLLabel2 =
        new platform::TRzURLLabel(tr("Support Email:  ") + QString::fromLatin1(kSupportMailAddress), page);
    w.RzURLLabel2->setObjectName(QStringLiteral("RzURLLabel2"));
}

double SettingsPages::Scale(const SettingsWindow& w) {
    // How much wider our captions are than the room the layout gives them.
    double scale = 1.0;
    // Keeps the largest ratio of needed to available width: a caption of 414 in a room of 368
    // raises the scale to 1.125. It starts at 1.0, so the layout is stretched but never shrunk.
    // The rooms must agree with the positions in the Place functions.
    const auto need = [&scale](const QWidget& widget, int room) {
        scale = std::max(scale, double(widget.sizeHint().width()) / room);
    };
    need(*w.Label1, 331);
    // Where another control follows in the row, the room is the distance between the two left
    // edges less a gap of 6: here 149 - 24 - 6 = 119, up to cbTime.
    need(*w.Label2, 149 - 24 - 6);
    need(*w.cbTime, 129);
    need(*w.CheckBoxShowHint, 368);
    // Where nothing follows, the room runs from the control's left edge, here 24, to the edge of
    // the page.
    need(*w.CheckBoxShowIcon, kPageInnerWidth - 24);
    need(*w.Label4, kPageInnerWidth - 43);
    need(*w.LabelIdleUnavailable, kPageInnerWidth - 24);
    need(*w.LabelLockedGeneral, kPageInnerWidth - 21);
    need(*w.LabelNoTray, kPageInnerWidth - 21);
    need(*w.Label3, kPageInnerWidth - 20);
    need(*w.CheckBoxEnableSound, 177);
    need(*w.CheckBoxLoop, 183 - 21 - 6);
    need(*w.LabelSetVolume, 194 - 23 - 6);
    need(*w.Label6, kPageInnerWidth - 125);
    need(*w.RzURLLabel1, kPageInnerWidth - 77);
    need(*w.RzURLLabel2, kPageInnerWidth - 109);
    for (const QPushButton* b : {w.Ok, w.Cancel, w.Help, w.btnBrowse, w.btnPlay}) {
        need(*b, 75);
    }
    // The Preview button also shows "&Stop" in bold.
    QFont boldButton = w.btnPlay->font();
    boldButton.setBold(true);
    // The button's size hint knows only its present caption, so the bold one is measured apart.
    // The advance covers the bare text, hence the 16 pixels added: 74 + 16 = 90 against 75 gives a
    // scale of 1.2.
    return std::max(scale, double(QFontMetrics(boldButton).horizontalAdvance(StopCaptionText()) + 16) / 75);
}

void SettingsPages::PlaceGeneralPage(SettingsWindow& w, double scale) {
    const int pageWidth = static_cast<int>(kPageInnerWidth * scale);
    Place(*w.Label1, scale, 21, 11);
    Place(*w.Label2, scale, 24, 71);
    w.Label2->setBuddy(w.cbTime);  // its name for screen readers
    Place(*w.cbTime, scale, 149, 69, 129);
    Place(*w.CheckBoxShowHint, scale, 25, 104, 368);
    // A width of 401 from x 24 may reach past the page, which is why the clip follows.
    Place(*w.CheckBoxShowIcon, scale, 24, 133, 401);
    ClipToPage(*w.CheckBoxShowIcon, pageWidth);
    Place(*w.Label4, scale, 43, 150);
    // LabelIdleUnavailable, LabelHoldOff and LabelRefusal share this spot, so only one of them can
    // be read at a time.
    Place(*w.LabelIdleUnavailable, scale, 24, 170);
    // The label is still empty and its hint says nothing about later text, so it is given the rest
    // of the page's width.
    Place(*w.LabelHoldOff, scale, 24, 170, kPageInnerWidth - 24);
    ClipToPage(*w.LabelHoldOff, pageWidth);
    Place(*w.LabelRefusal, scale, 24, 170, kPageInnerWidth - 24);
    ClipToPage(*w.LabelRefusal, pageWidth);
    StackGeneralNotes(w, scale);
}

void SettingsPages::StackGeneralNotes(SettingsWindow& w, double scale) {
    // Qt's bottom() is the last row inside the rectangle, so one more is the first free row: a
    // label at y 11 with height 45 has its bottom at 55, and the notes start at 56.
    int top = w.Label1->geometry().bottom() + 1;
    for (QLabel* note : {w.LabelNoTray, w.LabelLockedGeneral}) {
        // Only x and the size come from Place. The top is already in scaled pixels and would be
        // scaled twice if it were passed there.
        Place(*note, scale, 21, 0);
        note->move(note->x(), top);
        // isHidden is true only for a note that was itself hidden; isVisible would also be false
        // while the window is not yet shown, as during Build. A hidden note is placed but takes no
        // height, so the stacking must be run again after one is shown or hidden.
        if (!note->isHidden()) {
            top += note->height();
        }
    }
}

void SettingsPages::PlaceSoundPage(SettingsWindow& w, double scale) {
    Place(*w.Label3, scale, 20, 8);
    Place(*w.CheckBoxEnableSound, scale, 20, 32, 177);
    Place(*w.LabelSoundFile, scale, 20, 56);
    w.LabelSoundFile->setBuddy(w.edtFilePath);
    Place(*w.edtFilePath, scale, 21, 71, 332);
    Place(*w.CheckBoxLoop, scale, 21, 112, 97);
    Place(*w.btnBrowse, scale, 183, 104, 75, 25);
    Place(*w.btnPlay, scale, 280, 104, 75, 25);
    Place(*w.LabelSetVolume, scale, 23, 144);
    w.LabelSetVolume->setBuddy(w.TrackBarVolume);
    Place(*w.TrackBarVolume, scale, 194, 144, 161, 24);
    Place(*w.LabelLockedSound, scale, 20, 172);
}

void SettingsPages::PlaceAboutPage(SettingsWindow& w, double scale) {
    Place(*w.Label6, scale, 125, 5);
    Place(*w.RzURLLabel1, scale, 77, 136);
    Place(*w.RzURLLabel2, scale, 109, 158);
}

void SettingsPages::LayOutWithin(SettingsWindow& w, double scale, const QSize& room) {
    const auto s = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
    const QSize designed(s(kClientWidth), s(kClientHeight));
    // One row: the designed tops differ by a pixel each, which scaling turns into a visible step.
    Place(*w.Ok, scale, 175, kButtonRowTop, 75, 25);
    Place(*w.Cancel, scale, 259, kButtonRowTop, 75, 25);
    Place(*w.Help, scale, 341, kButtonRowTop, 75, 25);
    // Build passes QWIDGETSIZE_MAX both ways and so ends here with the designed size; only a
    // smaller room leads on to the cut below.
    if (designed.width() <= room.width() && designed.height() <= room.height()) {
        w.PageControl1->setGeometry(s(8), s(4), s(409), s(219));
        w.setFixedSize(designed);
        return;
    }
    // Cut to the room: the row of buttons sits in the bottom right corner, its buttons no larger than
    // their captions need where the room is short, and the pages take what is left.
    const QSize caption = w.Ok->sizeHint().expandedTo(w.Cancel->sizeHint()).expandedTo(w.Help->sizeHint());
    const int gap = s(8);
    const int sides = s(8) + s(11);
    // The smallest size that stays usable: three buttons as wide as the widest caption with two
    // gaps, and above them the tab bar and two lines of text. At scale 1 with captions 75 wide,
    // the width is 19 + 16 + 225 = 260.
    const QSize least(sides + 2 * gap + 3 * caption.width(),
                      s(4) + w.PageControl1->tabBar()->sizeHint().height() + 2 * w.fontMetrics().height() + s(7) +
                          caption.height() + s(8));
    // The order of the bounds decides: the least size wins over the room, and the design wins over
    // both. The window may therefore exceed a very small room, but never its designed size.
    const QSize cut = designed.boundedTo(room).expandedTo(least).boundedTo(designed);
    // The upper limit is the width Place has just given OK, so a repeated call starts from the
    // design and not from an earlier cut. std::clamp needs the caption to be no wider than that,
    // which holds because Scale measured all three buttons against 75. At scale 1 a window 275
    // wide leaves (275 - 19 - 16) / 3 = 80, which is held to 75.
    const int buttonWidth =
        std::clamp((cut.width() - sides - 2 * gap) / 3, caption.width(), w.Ok->width());
    // An eighth of the window's height, within the same kind of limits: 160 gives 20, raised to
    // the caption's height if that is larger.
    const int buttonHeight = std::clamp(cut.height() / 8, caption.height(), w.Ok->height());
    const int top = cut.height() - s(8) - buttonHeight;
    int left = cut.width() - s(11) - buttonWidth;
    // Placed from the right edge leftwards, hence Help first; on screen the row still reads OK,
    // Cancel, Help.
    for (QPushButton* b : {w.Help, w.Cancel, w.Ok}) {
        b->setGeometry(left, top, buttonWidth, buttonHeight);
        left -= buttonWidth + gap;
    }
    // The pages end s(7) above the buttons; their own top margin of s(4) comes off the height as
    // well.
    w.PageControl1->setGeometry(s(8), s(4), cut.width() - sides, top - s(7) - s(4));
    w.setFixedSize(cut);
}


void SettingsPages::SetTabOrder(SettingsWindow& w) {
    // Qt skips what is hidden or disabled.
    const std::initializer_list<QWidget*> order = {
        w.PageControl1, w.cbTime,       w.CheckBoxShowHint, w.CheckBoxShowIcon, w.CheckBoxEnableSound,
        w.edtFilePath,  w.CheckBoxLoop, w.btnBrowse,        w.btnPlay,          w.TrackBarVolume,
        w.RzURLLabel1,  w.RzURLLabel2,  w.Ok,               w.Cancel,           w.Help};
    // setTabOrder puts its second widget right after its first, so the pairs are linked from the
    // front, each starting where the last one ended: 15 controls make 14 links. Looking at it + 1
    // relies on the list not being empty.
    for (auto it = order.begin(); it + 1 != order.end(); ++it) {
        QWidget::setTabOrder(*it, *(it + 1));
    }
}

}  // namespace norvaly
