#include "app/SettingsWindow.h"

#include <poll.h>

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <initializer_list>

#include "app/DesktopNotes.h"
#include "app/CountdownNotification.h"
#include "app/ExceptionHandler.h"
#include "app/FileSystemName.h"
#include "app/CountdownWindow.h"
#include "app/PauseMenu.h"
#include "app/ProductInfo.h"
#include "app/SettingsStore.h"
#include "app/resources/Icon.h"
#include "audio/output/DXAudioOut.h"
#include "audio/readers/MP3In.h"
#include "audio/readers/WaveIn.h"
#include "platform/core/Tick.h"
#include "platform/x11/HotKey.h"
#include "platform/idle/IdleHoldOff.h"
#include "platform/idle/IdleSourceChooser.h"
#include "platform/x11/NativeEvents.h"
#include "platform/desktop/ShellOpen.h"
#include "platform/x11/WindowClass.h"
#include "platform/widgets/DialogKeys.h"
#include "platform/widgets/RzTrayIcon.h"
#include "platform/widgets/RzURLLabel.h"
#include "platform/widgets/ScreenFit.h"

namespace norvaly {
namespace {

// The Preview button's two captions; the English ones name its state to the idle monitor.
QString Preview() {
    return QCoreApplication::translate("norvaly::SettingsWindow", "&Preview");
}
QString Stop() {
    return QCoreApplication::translate("norvaly::SettingsWindow", "&Stop");
}

// Minutes of each entry of the period list; the last one is "Never".
constexpr std::array<std::int32_t, 11> kPeriodMinutes = {5, 10, 15, 20, 30, 60, 120, 180, 240, 300, 0};

constexpr std::uint32_t kHotKeyVirtualKey = 0x53;  // S

// The designed window is 435 x 297 with its frame and title bar, which leaves about 427 x 270
// inside; the page control of 409 x 219 has pages about 401 pixels wide.
constexpr int kClientWidth = 427;
constexpr int kClientHeight = 270;
constexpr int kPageInnerWidth = 401;
constexpr int kButtonRowTop = 230;  // OK, Cancel and Help

QStringList PeriodNames() {
    static const char* const names[] = {QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "five minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "ten minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "fifteen minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "twenty minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "half an hour later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "one hour later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "two hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "three hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "four hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "five hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "Never")};
    QStringList list;
    for (const char* name : names) {
        list << QCoreApplication::translate("norvaly::SettingsWindow", name);
    }
    return list;
}

// Places a control at its designed position, stretched by `scale`; a width or height of 0
// takes the control's own size, and no control is made narrower than its text needs.
void Place(QWidget& widget, double scale, int left, int top, int width = 0, int height = 0) {
    const auto s = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
    const QSize hint = widget.sizeHint();
    widget.setGeometry(s(left), s(top), std::max(width > 0 ? s(width) : 0, hint.width()),
                       height > 0 ? std::max(s(height), hint.height()) : hint.height());
}

// A control's width must not exceed what is left of its page.
void ClipToPage(QWidget& widget, int pageWidth) {
    const int room = pageWidth - widget.x();
    if (widget.width() > room && widget.sizeHint().width() <= room) {
        widget.resize(room, widget.height());
    }
}

// The extension of a path, lower-cased: from the last "." after the last "/", "\\" or ":";
// empty when there is none.
std::string LowerCaseExtension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto separator = path.find_last_of("/\\:");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return {};
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

// A reason logind's answer was turned into, in the user's language; a peer's own words stay as they are.
QString RefusalReasonShown(const std::string& reason) {
    static const char* const known[] = {
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "logind did not answer"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "another user is logged in"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "not allowed"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "logind is not running"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "logind does not offer it"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "another shutdown is already under way"),
    };
    for (const char* text : known) {
        if (reason == text) {
            return QCoreApplication::translate("norvaly::SettingsWindow", text);
        }
    }
    return QString::fromStdString(reason);
}

// The General page's line while something holds power-off off.
QString HoldOffLine(const platform::IdleInhibition& hold) {
    if (hold.Holders.empty()) {
        return QCoreApplication::translate(
            "norvaly::SettingsWindow", "Power-off is held off: a program asks the desktop to stay awake.");
    }
    if (hold.Holders == std::vector<std::string>{platform::kWaylandApplicationHolder}) {
        return QCoreApplication::translate("norvaly::SettingsWindow", "Power-off is held off by an application (Wayland).");
    }
    QStringList names;
    for (const std::string& holder : hold.Holders) {
        names << QString::fromStdString(holder);
    }
    return QCoreApplication::translate("norvaly::SettingsWindow", "Power-off is held off: %1.")
        .arg(names.join(QStringLiteral(", ")));
}

// Beside controls that the administrator's settings file fixes.
QString LockedLine() {
    return QCoreApplication::translate("norvaly::SettingsWindow",
                                       "Your administrator has set the settings shown unavailable here.");
}

// A page inside a scroll area: where the window has to be smaller than its layout (a small screen,
// a large font) the page scrolls, and the buttons under it stay in view.
QScrollArea* Scrolled(QWidget& page) {
    auto* area = new QScrollArea;
    area->setObjectName(page.objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setWidget(&page);
    // The page shows the tab's pane through it, as it did without the scroll area.
    area->viewport()->setAutoFillBackground(false);
    page.setAutoFillBackground(false);
    return area;
}

// What a page's controls need, hidden ones too, so that it never has to grow: a label or a check box
// needs its text, wider than that it is only stretched to the page; the other controls their place.
QSize ContentSize(const QWidget& page) {
    QSize need;
    for (const QWidget* child : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool text = qobject_cast<const QLabel*>(child) || qobject_cast<const QCheckBox*>(child);
        const int width = text ? std::min(child->width(), child->sizeHint().width()) : child->width();
        need = need.expandedTo(QSize(child->x() + width, child->y() + child->height()));
    }
    return need;
}

// How long the alarm player waits after starting a run before it sets the volume.
constexpr std::uint32_t kVolumeDelayMs = 100;
// An alarm whose start failed (no sound server) is tried again this much later, not at every tick.
constexpr std::uint32_t kAlarmRetryMs = 1000;

template <class Handler>
auto Slot(Handler handler) {
    return [handler](auto&&...) { Guarded(handler); };
}

}  // namespace

SettingsWindow::SettingsWindow(AppServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      services_(std::move(services)),
      hotKeyId_(0x73 - 0xC000) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Norvaly "));
    setWindowIcon(NorvalyIcon());
    // Only "Exit" ends the program; closing the last window (or a message box) must not.
    QApplication::setQuitOnLastWindowClosed(false);

    // The alarm player's components, before any control whose handler uses them.
    components_ = platform::MakeComponent<platform::TComponent>();
    DXAudioOut1 = &components_->CreateComponent<TDXAudioOut>(services_.Sound);
    DXAudioOut1->SetName("DXAudioOut1");
    DXAudioOut1->SetDeviceNumber(0);
    WaveIn1 = &components_->CreateComponent<TWaveIn>();
    WaveIn1->SetName("WaveIn1");
    MP3In1 = &components_->CreateComponent<TMP3In>();
    MP3In1->SetName("MP3In1");
    for (TAuFileIn* input : {static_cast<TAuFileIn*>(WaveIn1), static_cast<TAuFileIn*>(MP3In1)}) {
        input->SetLoop(false);
        input->SetEndSample(-1);
    }

    // Create the controls first, then measure them: the layout was drawn for a narrower font
    // than ours, so it is stretched evenly until every caption fits.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(Scrolled(*TabSheet1), tr("General"));
    PageControl1->addTab(Scrolled(*TabSheet2), tr("Sound"));
    PageControl1->addTab(Scrolled(*TabSheet3), tr("About"));
    for (int i = 0; i < PageControl1->count(); ++i) {
        PageControl1->widget(i)->setAccessibleName(PageControl1->tabText(i));  // the page, for screen readers
    }

    const auto button = [this](const char* name, const QString& caption, QWidget* parent) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    const auto label = [](const char* name, const QString& caption, QWidget* parent) {
        auto* l = new QLabel(caption, parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    const auto checkBox = [](const char* name, const QString& caption, QWidget* parent) {
        auto* c = new QCheckBox(caption, parent);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };

    Ok = button("Button2", tr("OK"), this);
    Cancel = button("Button3", tr("Cancel"), this);
    Help = button("Button4", tr("Help"), this);

    // General
    Label1 = label("Label1",
                   tr("You can configure the time you leave off, your computer will  power off\n"
                      "automatically (If you choose Never,  your computer will not  power off \n"
                      "automatically after you leave off)"),
                   TabSheet1);
    Label2 = label("Label2", tr("Power off:"), TabSheet1);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    cbTime = new QComboBox(TabSheet1);
    cbTime->setObjectName(QStringLiteral("cbTime"));
    cbTime->addItems(PeriodNames());
    cbTime->setCurrentIndex(-1);
    cbTime->setMaxVisibleItems(static_cast<int>(kPeriodMinutes.size()));
    CheckBoxShowHint =
        checkBox("CheckBoxShowHint", tr("Show countdown window while your computer power off one minute ago"),
                 TabSheet1);
    CheckBoxShowIcon = checkBox("CheckBoxShowIcon", tr("Show system tray icon for easy access"), TabSheet1);
    Label4 = label("Label4", HotKeyNote(platform::SessionEnvironment::FromProcess()), TabSheet1);
    LabelNoTray = label("LabelNoTray", NoTrayNote(), TabSheet1);
    LabelNoTray->setVisible(false);
    LabelIdleUnavailable =
        label("LabelIdleUnavailable",
              tr("Idle time cannot be measured on this desktop, so Norvaly will not power off."), TabSheet1);
    LabelIdleUnavailable->setFont(bold);
    LabelIdleUnavailable->setVisible(!services_.IdleTimeAvailable);
    LabelHoldOff = label("LabelHoldOff", QString(), TabSheet1);
    LabelHoldOff->setFont(bold);
    LabelHoldOff->setVisible(false);
    LabelLockedGeneral = label("LabelLockedGeneral", LockedLine(), TabSheet1);
    LabelLockedGeneral->setVisible(false);
    LabelRefusal = label("LabelRefusal", QString(), TabSheet1);
    LabelRefusal->setFont(bold);
    LabelRefusal->setVisible(false);

    // Sound
    Label3 = label("Label3", tr("You can set the sound to play while your computer power off one minute ago"),
                   TabSheet2);
    CheckBoxEnableSound = checkBox("CheckBoxEnableSound", tr("Enable sound alarm"), TabSheet2);
    LabelSoundFile = label("LabelSoundFile", tr("Sound file"), TabSheet2);
    LabelSoundFile->setEnabled(false);
    edtFilePath = new QLineEdit(TabSheet2);
    edtFilePath->setObjectName(QStringLiteral("edtFilePath"));
    edtFilePath->setReadOnly(true);
    edtFilePath->setEnabled(false);
    CheckBoxLoop = checkBox("CheckBoxLoop", tr("Loop sound"), TabSheet2);
    CheckBoxLoop->setEnabled(false);
    btnBrowse = button("btnBrowse", tr("&Browse..."), TabSheet2);
    btnBrowse->setEnabled(false);
    btnPlay = button("btnPlay", Preview(), TabSheet2);
    btnPlay->setEnabled(false);
    LabelSetVolume = label("LabelSetVolume", tr("Set volume level"), TabSheet2);
    LabelSetVolume->setEnabled(false);
    TrackBarVolume = new QSlider(Qt::Horizontal, TabSheet2);
    TrackBarVolume->setObjectName(QStringLiteral("TrackBarVolume"));
    TrackBarVolume->setRange(-2000, 0);
    TrackBarVolume->setValue(-2000);
    TrackBarVolume->setTickPosition(QSlider::NoTicks);
    TrackBarVolume->setSingleStep(10);
    TrackBarVolume->setPageStep(200);
    LabelLockedSound = label("LabelLockedSound", LockedLine(), TabSheet2);
    LabelLockedSound->setVisible(false);

    // About
    Label6 = label("Label6", tr("%1 Version %2 ").arg(kProductName, kProductVersion), TabSheet3);
    RzURLLabel1 =
        new platform::TRzURLLabel(tr("WebSite:  ") + QString::fromLatin1(kProductWebPage), TabSheet3);
    RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    RzURLLabel2 = new platform::TRzURLLabel(tr("Support Email:  ") + QString::fromLatin1(kSupportMailAddress),
                                            TabSheet3);
    RzURLLabel2->setObjectName(QStringLiteral("RzURLLabel2"));

    // How much wider our captions are than the room the layout gives them.
    double scale = 1.0;
    const auto need = [&scale](const QWidget& w, int room) {
        scale = std::max(scale, double(w.sizeHint().width()) / room);
    };
    need(*Label1, 331);
    need(*Label2, 149 - 24 - 6);
    need(*cbTime, 129);
    need(*CheckBoxShowHint, 368);
    need(*CheckBoxShowIcon, kPageInnerWidth - 24);
    need(*Label4, kPageInnerWidth - 43);
    need(*LabelIdleUnavailable, kPageInnerWidth - 24);
    need(*LabelLockedGeneral, kPageInnerWidth - 21);
    need(*LabelNoTray, kPageInnerWidth - 21);
    need(*Label3, kPageInnerWidth - 20);
    need(*CheckBoxEnableSound, 177);
    need(*CheckBoxLoop, 183 - 21 - 6);
    need(*LabelSetVolume, 194 - 23 - 6);
    need(*Label6, kPageInnerWidth - 125);
    need(*RzURLLabel1, kPageInnerWidth - 77);
    need(*RzURLLabel2, kPageInnerWidth - 109);
    for (const QPushButton* b : {Ok, Cancel, Help, btnBrowse, btnPlay}) {
        need(*b, 75);
    }
    // The Preview button also shows "&Stop" in bold.
    QFont boldButton = btnPlay->font();
    boldButton.setBold(true);
    scale = std::max(scale, double(QFontMetrics(boldButton).horizontalAdvance(Stop()) + 16) / 75);

    scale_ = scale;
    BuildGeneralPage(scale);
    BuildSoundPage(scale);
    BuildAboutPage(scale);
    for (QWidget* page : {TabSheet1, TabSheet2, TabSheet3}) {
        page->setMinimumSize(ContentSize(*page));
    }
    // Not resizable: nothing in the layout grows, and a fixed size is what keeps window managers
    // from offering to maximise it.
    LayOutWithin(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    SetTabOrder();
    // Enter presses the focused button, else OK; Escape does what Cancel does.
    Ok->setDefault(true);
    new platform::DialogKeys(*this, *Ok, *Cancel);
    // The tab list is named after the page it shows.
    const auto namePage = [this](int index) {
        PageControl1->tabBar()->setAccessibleName(PageControl1->tabText(index));
    };
    namePage(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, namePage);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // The tick may sleep for seconds; a coarse timer could then fire a tick's length late.
    Timer->setTimerType(Qt::PreciseTimer);

    BuildTray();

    connect(Ok, &QPushButton::clicked, this, Slot([this] { OkClick(); }));
    connect(Cancel, &QPushButton::clicked, this, Slot([this] { CancelClick(); }));
    connect(Help, &QPushButton::clicked, this, Slot([this] { HelpClick(); }));
    // A check box or the track bar changed from code runs its handler too, when the state changes.
    connect(CheckBoxShowIcon, &QCheckBox::toggled, this, Slot([this] { CheckBoxShowIconClick(); }));
    connect(CheckBoxEnableSound, &QCheckBox::toggled, this, Slot([this] { CheckBoxEnableSoundClick(); }));
    connect(btnBrowse, &QPushButton::clicked, this, Slot([this] { btnBrowseClick(); }));
    connect(btnPlay, &QPushButton::clicked, this, Slot([this] { btnPlayClick(); }));
    connect(TrackBarVolume, &QSlider::valueChanged, this, Slot([this] { TrackBarVolumeChange(); }));
    RzURLLabel1->OnClick = Slot([this] { RzURLLabel1Click(); });
    RzURLLabel2->OnClick = Slot([this] { RzURLLabel2Click(); });
    connect(Timer, &QTimer::timeout, this, Slot([this] { Tick(); }));

    monitor_ = std::make_unique<IdleMonitor>(settings_, *this, services_.IdleMilliseconds, services_.PowerOff,
                                             services_.WithdrawPowerOff, services_.TickCount);
    monitor_->SetReadingsLag(services_.IdleReadingLags);
    monitor_->SetConfirmIdle(services_.ConfirmIdle);
    monitor_->SetPowerOffAnswers(services_.TakePowerOffAnswer);
    if (services_.WatchIdle && services_.IdleNewsDescriptor >= 0) {
        monitor_->SetIdleWatch(services_.WatchIdle);  // news comes through IdleNews
    }
    if (services_.HoldOff != nullptr) {
        // A hold that begins or ends is acted on by the next tick, 100 ms away at most.
        services_.HoldOff->SetOnChange([this] {
            ShowHoldOff();
            ArmTimer(IdleMonitor::kTickMs);
        });
    }
    nativeEvents_ = std::make_unique<platform::NativeEvents>(*this, [this](platform::TMessage& message) {
        Guarded([&] {
            if (message.Msg == platform::WM_HOTKEY) {
                wmhotkeyhandle(message);
            } else if (message.Msg == platform::WM_APP) {
                WMApp(message);
            }
        });
    });

    // Centred the first time; later showings keep the place while it is on a screen.
    const QRect area = platform::PrimaryArea();
    if (!area.isEmpty()) {
        LayOutWithin(area.size().shrunkBy(platform::FrameMarginsOf(*this)));
        setGeometry(QRect(area.center() - QPoint(width() / 2, height() / 2), size()));
        FitOnScreen();
    }
}

SettingsWindow::~SettingsWindow() {
    if (services_.HoldOff != nullptr) {
        services_.HoldOff->SetOnChange({});
    }
}

void SettingsWindow::LayOutWithin(const QSize& room) {
    const auto s = [this](int v) { return static_cast<int>(v * scale_ + 0.5); };
    const QSize designed(s(kClientWidth), s(kClientHeight));
    // One row: the designed tops differ by a pixel each, which scaling turns into a visible step.
    Place(*Ok, scale_, 175, kButtonRowTop, 75, 25);
    Place(*Cancel, scale_, 259, kButtonRowTop, 75, 25);
    Place(*Help, scale_, 341, kButtonRowTop, 75, 25);
    if (designed.width() <= room.width() && designed.height() <= room.height()) {
        PageControl1->setGeometry(s(8), s(4), s(409), s(219));
        setFixedSize(designed);
        return;
    }
    // Cut to the room: the row of buttons sits in the bottom right corner, its buttons no larger than
    // their captions need where the room is short, and the pages take what is left.
    const QSize caption = Ok->sizeHint().expandedTo(Cancel->sizeHint()).expandedTo(Help->sizeHint());
    const int gap = s(8);
    const int sides = s(8) + s(11);
    const QSize least(sides + 2 * gap + 3 * caption.width(),
                      s(4) + PageControl1->tabBar()->sizeHint().height() + 2 * fontMetrics().height() + s(7) +
                          caption.height() + s(8));
    const QSize cut = designed.boundedTo(room).expandedTo(least).boundedTo(designed);
    const int buttonWidth =
        std::clamp((cut.width() - sides - 2 * gap) / 3, caption.width(), Ok->width());
    const int buttonHeight = std::clamp(cut.height() / 8, caption.height(), Ok->height());
    const int top = cut.height() - s(8) - buttonHeight;
    int left = cut.width() - s(11) - buttonWidth;
    for (QPushButton* b : {Help, Cancel, Ok}) {
        b->setGeometry(left, top, buttonWidth, buttonHeight);
        left -= buttonWidth + gap;
    }
    PageControl1->setGeometry(s(8), s(4), cut.width() - sides, top - s(7) - s(4));
    setFixedSize(cut);
}

void SettingsWindow::FitOnScreen() {
    const QList<QRect> areas = platform::AvailableAreas();
    if (areas.isEmpty()) {
        return;
    }
    const QMargins frame = platform::FrameMarginsOf(*this);
    fitWhenFramed_ = !platform::FrameKnown(*this);
    const QRect area = platform::AreaFor(geometry().marginsAdded(frame), areas, platform::PrimaryArea());
    LayOutWithin(area.size().shrunkBy(frame));
    const QRect framed = geometry().marginsAdded(frame);
    if (!platform::WhollyOnOne(framed, areas)) {
        // Placed by its inside: the frame's corner would mean nothing to a window not yet framed,
        // and Qt takes it for the inside's until it knows the frame.
        setGeometry(platform::FitInto(framed, area).marginsRemoved(frame));
    }
}

void SettingsWindow::SetTabOrder() {
    // The pages in reading order, then the button row; Qt skips what is hidden or disabled.
    const std::initializer_list<QWidget*> order = {
        PageControl1, cbTime,       CheckBoxShowHint, CheckBoxShowIcon, CheckBoxEnableSound,
        edtFilePath,  CheckBoxLoop, btnBrowse,        btnPlay,          TrackBarVolume,
        RzURLLabel1,  RzURLLabel2,  Ok,          Cancel,          Help};
    for (auto it = order.begin(); it + 1 != order.end(); ++it) {
        setTabOrder(*it, *(it + 1));
    }
}

void SettingsWindow::BuildGeneralPage(double scale) {
    const int pageWidth = static_cast<int>(kPageInnerWidth * scale);
    Place(*Label1, scale, 21, 11);
    Place(*Label2, scale, 24, 71);
    Label2->setBuddy(cbTime);  // its name for screen readers
    Place(*cbTime, scale, 149, 69, 129);
    Place(*CheckBoxShowHint, scale, 25, 104, 368);
    Place(*CheckBoxShowIcon, scale, 24, 133, 401);
    ClipToPage(*CheckBoxShowIcon, pageWidth);
    Place(*Label4, scale, 43, 150);
    Place(*LabelIdleUnavailable, scale, 24, 170);
    Place(*LabelHoldOff, scale, 24, 170, kPageInnerWidth - 24);
    ClipToPage(*LabelHoldOff, pageWidth);
    Place(*LabelRefusal, scale, 24, 170, kPageInnerWidth - 24);
    ClipToPage(*LabelRefusal, pageWidth);
    generalScale_ = scale;
    StackGeneralNotes();
}

// The lines that only some desktops or administrators bring (no tray, locked settings) stand under the
// page's first text, one under the other, so that any of them can show without covering another.
void SettingsWindow::StackGeneralNotes() {
    int top = Label1->geometry().bottom() + 1;
    for (QLabel* note : {LabelNoTray, LabelLockedGeneral}) {
        Place(*note, generalScale_, 21, 0);
        note->move(note->x(), top);
        if (!note->isHidden()) {
            top += note->height();
        }
    }
}

void SettingsWindow::BuildSoundPage(double scale) {
    Place(*Label3, scale, 20, 8);
    Place(*CheckBoxEnableSound, scale, 20, 32, 177);
    Place(*LabelSoundFile, scale, 20, 56);
    LabelSoundFile->setBuddy(edtFilePath);
    Place(*edtFilePath, scale, 21, 71, 332);
    Place(*CheckBoxLoop, scale, 21, 112, 97);
    Place(*btnBrowse, scale, 183, 104, 75, 25);
    Place(*btnPlay, scale, 280, 104, 75, 25);
    Place(*LabelSetVolume, scale, 23, 144);
    LabelSetVolume->setBuddy(TrackBarVolume);
    Place(*TrackBarVolume, scale, 194, 144, 161, 24);
    Place(*LabelLockedSound, scale, 20, 172);
}

void SettingsWindow::BuildAboutPage(double scale) {
    Place(*Label6, scale, 125, 5);
    Place(*RzURLLabel1, scale, 77, 136);
    Place(*RzURLLabel2, scale, 109, 158);
}

void SettingsWindow::BuildTray() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    ShowMainWindow = item("ShowMainWindow", tr("Show Main Window"));
    Help1 = item("Help1", tr("Help"));
    Hide1 = item("Hide1", tr("Hide"));
    Exit1 = item("Exit1", tr("Exit"));
    connect(ShowMainWindow, &QAction::triggered, this, Slot([this] { ShowMainWindowClick(); }));
    connect(Help1, &QAction::triggered, this, Slot([this] { Help1Click(); }));
    connect(Hide1, &QAction::triggered, this, Slot([this] { Hide1Click(); }));
    connect(Exit1, &QAction::triggered, this, Slot([this] { Exit1Click(); }));

    RzTrayIcon1 = new platform::TRzTrayIcon(*this);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    RzTrayIcon1->SetHint(QString::fromLatin1(kProductName));
    RzTrayIcon1->SetIcon(windowIcon());
    RzTrayIcon1->SetPopupMenu(PopupMenu1);
    RzTrayIcon1->SetRestoreOn(platform::TrayIconRestore::ticNone);
    RzTrayIcon1->OnLButtonDblClick = Slot([this] { RzTrayIcon1LButtonDblClick(); });
    if (services_.Pause != nullptr) {
        AddPauseItems(*PopupMenu1, *services_.Pause);
    }
}

std::string SettingsWindow::ExeDirectory() const {
    const auto& path = services_.ExePath;
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SettingsWindow::ConfigFileName() const {
    return ExeDirectory() + "config.ini";
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // Qt writes its own window class each time it makes the native window; other starts of the
    // program find this window by ours.
    platform::SetWindowClass(*this, "TMainForm");
    QWidget::showEvent(event);
    if (formShowPending_) {
        formShowPending_ = false;
        Guarded([this] { FormShow(); });
    }
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // By the time the window manager activates the window it has framed it: a place chosen for a
    // guessed frame is chosen again for the real one (a cut window may then grow to its room).
    if (event->type() == QEvent::ActivationChange && fitWhenFramed_ && isActiveWindow() &&
        platform::FrameKnown(*this)) {
        FitOnScreen();
    }
}

void SettingsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden is how the window spends most of the day: its pixels (an image as large as the window,
    // shared with the X server) go until it is shown again, when Qt sizes them to the window and
    // paints it afresh.
    if (QBackingStore* store = backingStore()) {
        store->resize(QSize(1, 1));
    }
}

void SettingsWindow::FormShow() {
    nativeEvents_->RegisterHotKey(hotKeyId_, platform::MOD_ALT, kHotKeyVirtualKey);
    Timer->setInterval(100);
    if (services_.IdleNewsDescriptor >= 0) {
        idleNews_ = new QSocketNotifier(services_.IdleNewsDescriptor, QSocketNotifier::Read, this);
        connect(idleNews_, &QSocketNotifier::activated, this, Slot([this] { IdleNews(); }));
    }
    PageControl1->setCurrentIndex(0);
    // The timer starts only once the settings are known: a config.ini that exists but cannot be
    // read must not arm a period it did not ask for. The watch then stays off until OK saves.
    std::exception_ptr loadFailure;
    try {
        LoadSettings();
        ticking_ = true;
        Timer->start();
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (settings_.ShowTrayIcon) {
        RzTrayIcon1->SetEnabled(true);
    }
    // Looked at once: a desktop seldom gains or loses its tray while the program runs.
    LabelNoTray->setVisible(!QSystemTrayIcon::isSystemTrayAvailable());
    StackGeneralNotes();
    if (loadFailure) {
        std::rethrow_exception(loadFailure);  // "Unable to read ..." in the exception box
    }
}

void SettingsWindow::LoadSettings() {
    const StoredSettings stored = SettingsStore(ExeDirectory()).Load();
    locks_ = stored.Locks;
    settings_.PowerOffMinutes = stored.Values.PowerOffMinutes;
    const auto period = std::find(kPeriodMinutes.begin(), kPeriodMinutes.end(), settings_.PowerOffMinutes);
    if (period != kPeriodMinutes.end()) {
        cbTime->setCurrentIndex(static_cast<int>(period - kPeriodMinutes.begin()));
    }
    showHint_ = stored.ShowHint;
    CheckBoxShowHint->setChecked(showHint_);
    settings_.ShowTrayIcon = stored.Values.ShowTrayIcon;
    CheckBoxShowIcon->setChecked(settings_.ShowTrayIcon);
    settings_.SoundEnabled = stored.Values.SoundEnabled;
    CheckBoxEnableSound->setChecked(settings_.SoundEnabled);
    settings_.LoopSound = stored.Values.LoopSound;
    CheckBoxLoop->setChecked(settings_.LoopSound);
    settings_.SoundFile = stored.Values.SoundFile;
    SetSoundFilePath(settings_.SoundFile);
    if (!settings_.SoundFile.empty()) {
        LabelSoundFile->setEnabled(true);
    }
    settings_.VolumeLevel = stored.Values.VolumeLevel;
    TrackBarVolume->setValue(settings_.VolumeLevel);  // clamps to -2000..0
    ShowLocks();
}

void SettingsWindow::SaveSettings() {
    // All or nothing: the watch goes on with the old values unless the whole file was written.
    StoredSettings stored{settings_, showHint_, locks_};
    Settings& v = stored.Values;
    const int period = cbTime->currentIndex();
    if (period >= 0 && period < static_cast<int>(kPeriodMinutes.size())) {
        v.PowerOffMinutes = kPeriodMinutes[static_cast<std::size_t>(period)];
    }
    stored.ShowHint = CheckBoxShowHint->isChecked();
    v.ShowTrayIcon = CheckBoxShowIcon->isChecked();
    v.SoundEnabled = CheckBoxEnableSound->isChecked();
    if (v.SoundEnabled) {
        v.LoopSound = CheckBoxLoop->isChecked();
        v.SoundFile = SoundFilePath();
        v.VolumeLevel = TrackBarVolume->value();
    }
    KeepLockedValues(stored, StoredSettings{settings_, showHint_, locks_});
    SettingsStore(ExeDirectory()).Save(stored);
    settings_ = v;
    showHint_ = stored.ShowHint;
}

void SettingsWindow::ShowLocks() {
    cbTime->setEnabled(!locks_[SettingKey::Time]);
    CheckBoxShowHint->setEnabled(!locks_[SettingKey::ShowHint]);
    CheckBoxShowIcon->setEnabled(!locks_[SettingKey::ShowIcon]);
    Hide1->setEnabled(!locks_[SettingKey::ShowIcon]);
    CheckBoxEnableSound->setEnabled(!locks_[SettingKey::EnableSound]);
    // The sound's controls otherwise follow the check box (CheckBoxEnableSoundClick).
    for (const auto& [key, control] : {std::pair<SettingKey, QWidget*>{SettingKey::Loop, CheckBoxLoop},
                                       {SettingKey::FilePath, btnBrowse},
                                       {SettingKey::VolumeLevel, TrackBarVolume}}) {
        if (locks_[key]) {
            control->setEnabled(false);
        }
    }
    LabelLockedGeneral->setVisible(locks_[SettingKey::Time] || locks_[SettingKey::ShowHint] ||
                                   locks_[SettingKey::ShowIcon]);
    StackGeneralNotes();
    LabelLockedSound->setVisible(locks_[SettingKey::EnableSound] || locks_[SettingKey::Loop] ||
                                 locks_[SettingKey::FilePath] || locks_[SettingKey::VolumeLevel]);
}

void SettingsWindow::OkClick() {
    SaveSettings();  // a failure leaves the window open
    // A watch left off by an unreadable file begins with what was just saved; a running one
    // counts the new settings from the next tick.
    ticking_ = true;
    ArmTimer(IdleMonitor::kTickMs);
    hide();
}

void SettingsWindow::CancelClick() {
    hide();
}

void SettingsWindow::HelpClick() {
    ShellOpen(ExeDirectory() + "Help.htm");
}

void SettingsWindow::CheckBoxShowIconClick() {
    RzTrayIcon1->SetEnabled(CheckBoxShowIcon->isChecked());
}

void SettingsWindow::CheckBoxEnableSoundClick() {
    const bool on = CheckBoxEnableSound->isChecked();
    // What the administrator fixed stays as it is, whatever the sound's state.
    edtFilePath->setEnabled(on);
    CheckBoxLoop->setEnabled(on && !locks_[SettingKey::Loop]);
    btnBrowse->setEnabled(on && !locks_[SettingKey::FilePath]);
    btnPlay->setEnabled(on);
    if (!on || !settings_.SoundFile.empty()) {
        LabelSoundFile->setEnabled(on);
    }
    TrackBarVolume->setEnabled(on && !locks_[SettingKey::VolumeLevel]);
    LabelSetVolume->setEnabled(on);
}

void SettingsWindow::btnBrowseClick() {
    // A dialog of its own for each click: one kept between uses keeps a thread and its memory
    // all day, and its name box's completion popup could stay open over OK after Enter.
    QFileDialog OpenDialog1(this);
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    // Any name is taken (one that is not there plays nothing): Qt's check that a file exists goes
    // by the text it shows, so it would refuse a name that is not valid UTF-8.
    OpenDialog1.setFileMode(QFileDialog::AnyFile);
    OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1.setNameFilters({tr("MP3  Files{*.mp3} (*.mp3)"), tr("WAV Files{*.wav} (*.wav)")});
    OpenDialog1.setDirectory(BrowseFolder());
    if (OpenDialog1.exec() != QDialog::Accepted) {
        return;
    }
    const QStringList files = OpenDialog1.selectedFiles();
    if (files.isEmpty()) {
        return;
    }
    SetSoundFilePath(FileSystemName(files.front()));
    LabelSoundFile->setEnabled(true);
}

QString SettingsWindow::BrowseFolder() const {
    const std::string path = SoundFilePath();
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        const QString folder =
            QFile::decodeName(QByteArray::fromStdString(path.substr(0, std::max<std::size_t>(slash, 1))));
        if (QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}

void SettingsWindow::SetSoundFilePath(const std::string& path) {
    soundFilePath_ = path;
    soundFilePathShown_ = QFile::decodeName(QByteArray::fromStdString(path));
    edtFilePath->setText(soundFilePathShown_);
}

std::string SettingsWindow::SoundFilePath() const {
    // The box can only show a name that is not valid text with replacement characters: while it
    // shows what it was given, the bytes it was given stand for it.
    const QString text = edtFilePath->text();
    return text == soundFilePathShown_ ? soundFilePath_ : QFile::encodeName(text).toStdString();
}

void SettingsWindow::btnPlayClick() {
    QFont f = btnPlay->font();
    if (btnPlay->text() != Preview()) {
        StopSound();
        btnPlay->setText(Preview());
        f.setBold(false);
    } else {
        PlayFile(SoundFilePath(), false);  // the user asked: it plays at once
        btnPlay->setText(Stop());
        f.setBold(true);
    }
    btnPlay->setFont(f);
}

void SettingsWindow::TrackBarVolumeChange() {
    DXAudioOut1->SetVolume(TrackBarVolume->value());  // no effect while nothing plays
}

void SettingsWindow::RzURLLabel1Click() {
    ShellOpen(kProductWebPage);
}

void SettingsWindow::RzURLLabel2Click() {
    ShellOpen(std::string("Mailto: ") + kSupportMailAddress);
}

void SettingsWindow::ShowMainWindowClick() {
    formShowPending_ = false;  // the show handler is removed: FormShow never runs again
    hide();
    FitOnScreen();
    show();
    raise();
    activateWindow();
}

void SettingsWindow::Help1Click() {
    HelpClick();
}

void SettingsWindow::Hide1Click() {
    RzTrayIcon1->SetEnabled(false);
    CheckBoxShowIcon->setChecked(false);
}

void SettingsWindow::Exit1Click() {
    QCoreApplication::exit(0);
}

void SettingsWindow::RzTrayIcon1LButtonDblClick() {
    ShowMainWindowClick();
}

void SettingsWindow::Tick() {
    // Should the tick fail, the timer goes on at the tick's rate.
    ArmTimer(IdleMonitor::kTickMs);
    if (services_.HoldOff != nullptr) {
        // Other sessions count as in use while their last input lies within the period.
        services_.HoldOff->SetPeriod(std::chrono::minutes(std::max(0, settings_.PowerOffMinutes)));
    }
    monitor_->Tick();
    ShowHoldOff();
    ArmTimer(monitor_->NextTickMs());
}

void SettingsWindow::ArmTimer(std::uint32_t ms) {
    // Only a started watch: until the first showing starts it there are no ticks.
    if (!ticking_) {
        return;
    }
    if (ms == IdleMonitor::kNoTick) {
        Timer->stop();  // the idle source's news wakes the next tick
    } else if (!Timer->isActive() || Timer->interval() != static_cast<int>(ms)) {
        Timer->start(static_cast<int>(ms));
    }
}

void SettingsWindow::IdleNews() {
    // Read now, so that the news is timed as it comes, not when a sleeping tick wakes; the
    // reading may have moved, so the next tick comes soon.
    ArmTimer(IdleMonitor::kTickMs);
    // A descriptor the reading does not drain (a broken connection) would wake us for ever;
    // without it the longest sleep still bounds how late news is seen. A second look allows for
    // news that came during the first.
    for (int look = 0; look < 2; ++look) {
        services_.IdleMilliseconds();
        pollfd fd{.fd = services_.IdleNewsDescriptor, .events = POLLIN, .revents = 0};
        if (poll(&fd, 1, 0) == 0) {
            if (monitor_->Watching()) {
                Tick();  // the news is a mark the tick asked for: act on it now
            }
            return;
        }
    }
    idleNews_->setEnabled(false);
    monitor_->SetIdleWatch({});  // no news can come any more: the tick reads by itself
}

void SettingsWindow::ShowHoldOff() {
    if (services_.HoldOff == nullptr) {
        return;
    }
    // Where idle time cannot be measured the line above says that nothing powers off anyway.
    platform::IdleInhibition hold;
    if (services_.IdleTimeAvailable) {
        hold = services_.HoldOff->Current();
    }
    QString line = hold.Inhibited ? HoldOffLine(hold) : QString();
    if (const QString paused = services_.Pause != nullptr ? PausedLine(*services_.Pause) : QString();
        hold.Inhibited && !paused.isEmpty()) {
        // The pause holds without a name; another hold is named after it.
        line = hold.Holders.empty() ? paused : paused + QStringLiteral(". ") + line;
    }
    const QString text = LabelHoldOff->fontMetrics().elidedText(line, Qt::ElideRight, LabelHoldOff->width());
    if (LabelHoldOff->text() != text) {
        LabelHoldOff->setText(text);
    }
    LabelHoldOff->setVisible(hold.Inhibited);
}

void SettingsWindow::wmhotkeyhandle(platform::TMessage& message) {
    const auto modifiers = static_cast<std::uint32_t>(message.LParam) & 0xFFFF;
    const auto key = (static_cast<std::uint32_t>(message.LParam) >> 16) & 0xFFFF;
    if (modifiers == platform::MOD_ALT && key == kHotKeyVirtualKey) {
        message.Result = 1;
        ShowMainWindowClick();
    }
}

void SettingsWindow::WMApp(platform::TMessage&) {
    // A second start of the program asks for this window: without this, a user who has hidden
    // the tray icon and whose Alt+S is taken could never get the window back.
    ShowMainWindowClick();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    Guarded([this] { FormClose(); });
}

void SettingsWindow::FormClose() {
    StopOutputRun();
    btnPlay->setText(Preview());  // the font stays as it is
    hide();
}

void SettingsWindow::StopOutputRun() {
    DXAudioOut1->StopRun(false);
}

bool SettingsWindow::HasCountdownWindow() const {
    return countdownWindow_ != nullptr;
}

void SettingsWindow::CreateCountdownWindow() {
    countdownWindow_ = std::make_unique<CountdownWindow>();
    if (CountdownNotification* notification = services_.Notification) {
        connect(countdownWindow_.get(), &CountdownWindow::MessageChanged, this,
                [notification](const QString& message) { notification->Show(message); });
    }
    if (!refusal_.empty()) {
        countdownWindow_->ShowRefusal(RefusalReasonShown(refusal_));
    }
    countdownWindow_->show();
}

void SettingsWindow::ShowRefusal(const std::string& reason) {
    refusal_ = reason;
    const QString shownReason = RefusalReasonShown(reason);
    const QString text = tr("Power-off was refused: %1").arg(shownReason);
    if (countdownWindow_) {
        countdownWindow_->ShowRefusal(shownReason);
    }
    RzTrayIcon1->SetHint(text);
    LabelRefusal->setText(
        LabelRefusal->fontMetrics().elidedText(text, Qt::ElideRight, LabelRefusal->width()));
    LabelRefusal->setToolTip(text);
    LabelRefusal->setVisible(true);
}

void SettingsWindow::ClearRefusal() {
    refusal_.clear();
    if (countdownWindow_) {
        countdownWindow_->ClearRefusal();
    }
    RzTrayIcon1->SetHint(QString::fromLatin1(kProductName));
    LabelRefusal->clear();
    LabelRefusal->setVisible(false);
}

void SettingsWindow::DestroyCountdownWindow() {
    countdownWindow_.reset();
    if (services_.Notification != nullptr) {
        services_.Notification->Withdraw();
    }
}

void SettingsWindow::PlayItem(const std::string& path) {
    // Called on every tick of the last minute: harmless while the sound plays, and a sound that
    // has ended by itself starts again. A file that has to be converted first is converted aside, so
    // that the tick does not wait on it: a later tick starts it.
    if (!SoundPlaying() && alarmStartedAt_ && !DXAudioOut1->GetExceptionMessage().empty() &&
        platform::GetTickCount() - *alarmStartedAt_ < kAlarmRetryMs) {
        return;
    }
    alarmStartedAt_ = platform::GetTickCount();
    PlayFile(path, true);
}

void SettingsWindow::PlayFile(const std::string& path, bool convertAside) {
    if (DXAudioOut1->RunState() == rsPlaying) {
        return;
    }
    DXAudioOut1->StopRun(false);  // a run that is still ending has ended after this
    const std::string extension = LowerCaseExtension(path);
    TAuFileIn* input = nullptr;
    if (extension == ".mp3") {
        input = MP3In1;
    } else if (extension == ".wav") {
        input = WaveIn1;
    } else {
        return;
    }
    input->SetFileName(path);
    WaveIn1->SetConvertAside(convertAside);
    if (!input->Valid()) {
        return;  // nothing to play; nothing is reported
    }
    input->SetLoop(settings_.LoopSound);  // the saved setting, not the check box
    DXAudioOut1->SetInput(input);
    // Chosen before the run, so that the ring starts at it: the first sample is heard at this level.
    DXAudioOut1->SetVolume(TrackBarVolume->value());
    DXAudioOut1->Run();
    // The worker begins the run on its own; setting the volume again once it has its ring reports a
    // device without a volume control. A Preview click waits for that; the alarm's tick does not
    // (the window keeps answering while a sound server is slow or gone).
    const auto setVolume = [this] {
        if (DXAudioOut1->RunState() == rsPlaying) {
            DXAudioOut1->SetVolume(TrackBarVolume->value());
        }
    };
    if (convertAside) {
        QTimer::singleShot(static_cast<int>(kVolumeDelayMs), this, Slot(setVolume));
        return;
    }
    platform::Sleep(kVolumeDelayMs);
    setVolume();
}

void SettingsWindow::StopSound() {
    // Also a start the worker has not taken yet: the alarm's tick does not wait for it to be taken.
    DXAudioOut1->StopRun(false);
    // A converted MP3-in-WAV alarm is kept only for the repeats of one last minute; once the user is
    // back it would hold the whole decoded file in memory until the next one.
    WaveIn1->ForgetConversion();
}

bool SettingsWindow::SoundPlaying() const {
    return DXAudioOut1->RunState() == rsPlaying;
}

std::string SettingsWindow::PreviewCaption() const {
    return btnPlay->text() == Preview() ? "&Preview" : "&Stop";
}

void SettingsWindow::ShellOpen(const std::string& target) {
    if (services_.ShellOpen) {
        services_.ShellOpen(target);
    } else {
        platform::ShellOpen(target);
    }
}

}  // namespace norvaly
