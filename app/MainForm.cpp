#include "app/MainForm.h"

#include <poll.h>

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>

#include "app/CountdownNotification.h"
#include "app/ExceptionHandler.h"
#include "app/FileSystemName.h"
#include "app/Form2.h"
#include "app/ProductInfo.h"
#include "app/resources/Icon.h"
#include "audio/output/DXAudioOut.h"
#include "audio/readers/MP3In.h"
#include "audio/readers/WaveIn.h"
#include "platform/core/Tick.h"
#include "platform/profile/IniFile.h"
#include "platform/profile/SettingsPath.h"
#include "platform/session/HotKey.h"
#include "platform/session/IdleHoldOff.h"
#include "platform/session/NativeEvents.h"
#include "platform/session/ShellOpen.h"
#include "platform/session/WindowClass.h"
#include "platform/widgets/RzTrayIcon.h"
#include "platform/widgets/RzURLLabel.h"

namespace norvaly {
namespace {

const QString kPreview = QStringLiteral("&Preview");
const QString kStop = QStringLiteral("&Stop");

// Minutes of each entry of the period list; the last one is "Never".
constexpr std::array<std::int32_t, 11> kPeriodMinutes = {5, 10, 15, 20, 30, 60, 120, 180, 240, 300, 0};

constexpr std::uint32_t kHotKeyVirtualKey = 0x53;  // S

// The designed window is 435 x 297 with its frame and title bar, which leaves about 427 x 270
// inside; the page control of 409 x 219 has pages about 401 pixels wide.
constexpr int kClientWidth = 427;
constexpr int kClientHeight = 270;
constexpr int kPageInnerWidth = 401;
constexpr int kButtonRowTop = 230;  // OK, Cancel and Help

const QStringList& PeriodNames() {
    static const QStringList names = {QStringLiteral("five minutes later"),
                                      QStringLiteral("ten minutes later"),
                                      QStringLiteral("fifteen minutes later"),
                                      QStringLiteral("tweety minutes later"),
                                      QStringLiteral("half an hour later"),
                                      QStringLiteral("one hour later"),
                                      QStringLiteral("two hours later"),
                                      QStringLiteral("three hours later"),
                                      QStringLiteral("four hours later"),
                                      QStringLiteral("five hours later"),
                                      QStringLiteral("Never")};
    return names;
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

// The General page's line while something holds power-off off.
QString HoldOffLine(const platform::IdleInhibition& hold) {
    if (hold.Holders.empty()) {
        return QStringLiteral("Power-off is held off: a program asks the desktop to stay awake.");
    }
    QStringList names;
    for (const std::string& holder : hold.Holders) {
        names << QString::fromStdString(holder);
    }
    return QStringLiteral("Power-off is held off: %1.").arg(names.join(QStringLiteral(", ")));
}

// How long the alarm player waits after starting a run before it sets the volume.
constexpr std::uint32_t kVolumeDelayMs = 100;

template <class Handler>
auto Slot(Handler handler) {
    return [handler](auto&&...) { Guarded(handler); };
}

}  // namespace

TMainForm::TMainForm(AppServices services, QWidget* parent)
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
    PageControl1->addTab(TabSheet1, QStringLiteral("General"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Sound"));
    PageControl1->addTab(TabSheet3, QStringLiteral("About"));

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

    Button2 = button("Button2", QStringLiteral("OK"), this);
    Button3 = button("Button3", QStringLiteral("Cancel"), this);
    Button4 = button("Button4", QStringLiteral("Help"), this);

    // General
    Label1 = label("Label1",
                   QStringLiteral("You can configure the time you leave off, your computer will  power off\n"
                                  "automatically (If you choose Never,  your computer will not  power off \n"
                                  "automatically after you leave off)"),
                   TabSheet1);
    Label2 = label("Label2", QStringLiteral("Power off:"), TabSheet1);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    cbTime = new QComboBox(TabSheet1);
    cbTime->setObjectName(QStringLiteral("cbTime"));
    cbTime->addItems(PeriodNames());
    cbTime->setCurrentIndex(-1);
    cbTime->setMaxVisibleItems(static_cast<int>(kPeriodMinutes.size()));
    CheckBoxShowHint = checkBox(
        "CheckBoxShowHint",
        QStringLiteral("Show countdown window while your computer power off one minute ago"), TabSheet1);
    CheckBoxShowIcon =
        checkBox("CheckBoxShowIcon", QStringLiteral("Show system tray icon for easy access"), TabSheet1);
    Label4 =
        label("Label4", QStringLiteral("(If you hide system tray icon, press alt+s to show main window) "),
              TabSheet1);
    LabelIdleUnavailable =
        label("LabelIdleUnavailable",
              QStringLiteral("Idle time cannot be measured on this desktop, so Norvaly will not power off."),
              TabSheet1);
    LabelIdleUnavailable->setFont(bold);
    LabelIdleUnavailable->setVisible(!services_.IdleTimeAvailable);
    LabelHoldOff = label("LabelHoldOff", QString(), TabSheet1);
    LabelHoldOff->setFont(bold);
    LabelHoldOff->setVisible(false);

    // Sound
    Label3 =
        label("Label3",
              QStringLiteral("You can set the sound to play while your computer power off one minute ago"),
              TabSheet2);
    CheckBoxEnableSound = checkBox("CheckBoxEnableSound", QStringLiteral("Enable sound alarm"), TabSheet2);
    LabelSoundFile = label("LabelSoundFile", QStringLiteral("Sound file"), TabSheet2);
    LabelSoundFile->setEnabled(false);
    edtFilePath = new QLineEdit(TabSheet2);
    edtFilePath->setObjectName(QStringLiteral("edtFilePath"));
    edtFilePath->setReadOnly(true);
    edtFilePath->setEnabled(false);
    CheckBoxLoop = checkBox("CheckBoxLoop", QStringLiteral("Loop sound"), TabSheet2);
    CheckBoxLoop->setEnabled(false);
    btnBrowse = button("btnBrowse", QStringLiteral("&Browse..."), TabSheet2);
    btnBrowse->setEnabled(false);
    btnPlay = button("btnPlay", kPreview, TabSheet2);
    btnPlay->setEnabled(false);
    LabelSetVolume = label("LabelSetVolume", QStringLiteral("Set volume level"), TabSheet2);
    LabelSetVolume->setEnabled(false);
    TrackBarVolume = new QSlider(Qt::Horizontal, TabSheet2);
    TrackBarVolume->setObjectName(QStringLiteral("TrackBarVolume"));
    TrackBarVolume->setRange(-2000, 0);
    TrackBarVolume->setValue(-2000);
    TrackBarVolume->setTickPosition(QSlider::NoTicks);
    TrackBarVolume->setSingleStep(10);
    TrackBarVolume->setPageStep(200);

    // About
    Label6 = label("Label6", QStringLiteral("%1 Version %2 ").arg(kProductName, kProductVersion), TabSheet3);
    RzURLLabel1 = new platform::TRzURLLabel(
        QStringLiteral("WebSite:  ") + QString::fromLatin1(kProductWebPage), TabSheet3);
    RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    RzURLLabel2 = new platform::TRzURLLabel(
        QStringLiteral("Support Email:  ") + QString::fromLatin1(kSupportMailAddress), TabSheet3);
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
    need(*Label3, kPageInnerWidth - 20);
    need(*CheckBoxEnableSound, 177);
    need(*CheckBoxLoop, 183 - 21 - 6);
    need(*LabelSetVolume, 194 - 23 - 6);
    need(*Label6, kPageInnerWidth - 125);
    need(*RzURLLabel1, kPageInnerWidth - 77);
    need(*RzURLLabel2, kPageInnerWidth - 109);
    for (const QPushButton* b : {Button2, Button3, Button4, btnBrowse, btnPlay}) {
        need(*b, 75);
    }
    // The Preview button also shows "&Stop" in bold.
    QFont boldButton = btnPlay->font();
    boldButton.setBold(true);
    scale = std::max(scale, double(QFontMetrics(boldButton).horizontalAdvance(kStop) + 16) / 75);

    const auto s = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
    resize(s(kClientWidth), s(kClientHeight));
    PageControl1->setGeometry(s(8), s(4), s(409), s(219));
    // One row: the designed tops differ by a pixel each, which scaling turns into a visible step.
    Place(*Button2, scale, 175, kButtonRowTop, 75, 25);
    Place(*Button3, scale, 259, kButtonRowTop, 75, 25);
    Place(*Button4, scale, 341, kButtonRowTop, 75, 25);
    BuildGeneralPage(scale);
    BuildSoundPage(scale);
    BuildAboutPage(scale);

    // Not resizable: nothing in the layout grows, and a fixed size is what keeps window managers
    // from offering to maximise it.
    setFixedSize(size());

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // The tick may sleep for seconds; a coarse timer could then fire a tick's length late.
    Timer->setTimerType(Qt::PreciseTimer);

    BuildTray();

    connect(Button2, &QPushButton::clicked, this, Slot([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, Slot([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, Slot([this] { Button4Click(); }));
    // A check box or the track bar changed from code runs its handler too, when the state changes.
    connect(CheckBoxShowIcon, &QCheckBox::toggled, this, Slot([this] { CheckBoxShowIconClick(); }));
    connect(CheckBoxEnableSound, &QCheckBox::toggled, this, Slot([this] { CheckBoxEnableSoundClick(); }));
    connect(btnBrowse, &QPushButton::clicked, this, Slot([this] { btnBrowseClick(); }));
    connect(btnPlay, &QPushButton::clicked, this, Slot([this] { btnPlayClick(); }));
    connect(TrackBarVolume, &QSlider::valueChanged, this, Slot([this] { TrackBarVolumeChange(); }));
    RzURLLabel1->OnClick = Slot([this] { RzURLLabel1Click(); });
    RzURLLabel2->OnClick = Slot([this] { RzURLLabel2Click(); });
    connect(Timer, &QTimer::timeout, this, Slot([this] { TimerTimer(); }));

    monitor_ = std::make_unique<IdleMonitor>(settings_, *this, services_.IdleMilliseconds, services_.PowerOff,
                                             services_.WithdrawPowerOff, services_.TickCount);
    monitor_->SetReadingsLag(services_.IdleReadingLags);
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

    // Centred the first time; later showings keep the place.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

TMainForm::~TMainForm() {
    if (services_.HoldOff != nullptr) {
        services_.HoldOff->SetOnChange({});
    }
}

void TMainForm::BuildGeneralPage(double scale) {
    const int pageWidth = static_cast<int>(kPageInnerWidth * scale);
    Place(*Label1, scale, 21, 11);
    Place(*Label2, scale, 24, 71);
    Place(*cbTime, scale, 149, 69, 129);
    Place(*CheckBoxShowHint, scale, 25, 104, 368);
    Place(*CheckBoxShowIcon, scale, 24, 133, 401);
    ClipToPage(*CheckBoxShowIcon, pageWidth);
    Place(*Label4, scale, 43, 150);
    Place(*LabelIdleUnavailable, scale, 24, 170);
    Place(*LabelHoldOff, scale, 24, 170, kPageInnerWidth - 24);
    ClipToPage(*LabelHoldOff, pageWidth);
}

void TMainForm::BuildSoundPage(double scale) {
    Place(*Label3, scale, 20, 8);
    Place(*CheckBoxEnableSound, scale, 20, 32, 177);
    Place(*LabelSoundFile, scale, 20, 56);
    Place(*edtFilePath, scale, 21, 71, 332);
    Place(*CheckBoxLoop, scale, 21, 112, 97);
    Place(*btnBrowse, scale, 183, 104, 75, 25);
    Place(*btnPlay, scale, 280, 104, 75, 25);
    Place(*LabelSetVolume, scale, 23, 144);
    Place(*TrackBarVolume, scale, 194, 144, 161, 24);
}

void TMainForm::BuildAboutPage(double scale) {
    Place(*Label6, scale, 125, 5);
    Place(*RzURLLabel1, scale, 77, 136);
    Place(*RzURLLabel2, scale, 109, 158);
}

void TMainForm::BuildTray() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    ShowMainWindow = item("ShowMainWindow", QStringLiteral("Show Main Window"));
    Help1 = item("Help1", QStringLiteral("Help"));
    Hide1 = item("Hide1", QStringLiteral("Hide"));
    Exit1 = item("Exit1", QStringLiteral("Exit"));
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
}

std::string TMainForm::ExeDirectory() const {
    const auto& path = services_.ExePath;
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string TMainForm::ConfigFileName() const {
    return ExeDirectory() + "config.ini";
}

std::string TMainForm::ConfigFileToLoad() const {
    return platform::SettingsFileToLoad(ExeDirectory());
}

std::string TMainForm::ConfigFileToSave() const {
    return platform::SettingsFileToSave(ExeDirectory());
}

void TMainForm::showEvent(QShowEvent* event) {
    // Qt writes its own window class each time it makes the native window; other starts of the
    // program find this window by ours.
    platform::SetWindowClass(*this, "TMainForm");
    QWidget::showEvent(event);
    if (formShowPending_) {
        formShowPending_ = false;
        Guarded([this] { FormShow(); });
    }
}

void TMainForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden is how the window spends most of the day: its pixels (an image as large as the window,
    // shared with the X server) go until it is shown again, when Qt sizes them to the window and
    // paints it afresh.
    if (QBackingStore* store = backingStore()) {
        store->resize(QSize(1, 1));
    }
}

void TMainForm::FormShow() {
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
        Timer->start();
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (settings_.ShowTrayIcon) {
        RzTrayIcon1->SetEnabled(true);
    }
    if (loadFailure) {
        std::rethrow_exception(loadFailure);  // "Unable to read ..." in the exception box
    }
}

void TMainForm::LoadSettings() {
    const platform::TIniFile ini(ConfigFileToLoad());
    settings_.PowerOffMinutes = ini.ReadInteger("General", "time", 30);
    const auto period = std::find(kPeriodMinutes.begin(), kPeriodMinutes.end(), settings_.PowerOffMinutes);
    if (period != kPeriodMinutes.end()) {
        cbTime->setCurrentIndex(static_cast<int>(period - kPeriodMinutes.begin()));
    }
    showHint_ = ini.ReadBool("General", "showhint", true);
    CheckBoxShowHint->setChecked(showHint_);
    settings_.ShowTrayIcon = ini.ReadBool("General", "showicon", true);
    CheckBoxShowIcon->setChecked(settings_.ShowTrayIcon);
    settings_.SoundEnabled = ini.ReadBool("sound", "enablesound", false);
    CheckBoxEnableSound->setChecked(settings_.SoundEnabled);
    settings_.LoopSound = ini.ReadBool("sound", "loop", false);
    CheckBoxLoop->setChecked(settings_.LoopSound);
    settings_.SoundFile = ini.ReadString("sound", "filepath", "");
    SetSoundFilePath(settings_.SoundFile);
    if (!settings_.SoundFile.empty()) {
        LabelSoundFile->setEnabled(true);
    }
    settings_.VolumeLevel = ini.ReadInteger("sound", "volumelevel", 0);
    TrackBarVolume->setValue(settings_.VolumeLevel);  // clamps to -2000..0
}

void TMainForm::SaveSettings() {
    platform::TIniFile ini(ConfigFileToSave());
    const int period = cbTime->currentIndex();
    if (period >= 0 && period < static_cast<int>(kPeriodMinutes.size())) {
        settings_.PowerOffMinutes = kPeriodMinutes[static_cast<std::size_t>(period)];
    }
    ini.WriteInteger("General", "time", settings_.PowerOffMinutes);
    showHint_ = CheckBoxShowHint->isChecked();
    ini.WriteBool("General", "showhint", showHint_);
    settings_.ShowTrayIcon = CheckBoxShowIcon->isChecked();
    ini.WriteBool("General", "showicon", settings_.ShowTrayIcon);
    settings_.SoundEnabled = CheckBoxEnableSound->isChecked();
    ini.WriteBool("sound", "enablesound", settings_.SoundEnabled);
    if (settings_.SoundEnabled) {
        settings_.LoopSound = CheckBoxLoop->isChecked();
        ini.WriteBool("sound", "loop", settings_.LoopSound);
        settings_.SoundFile = SoundFilePath();
        ini.WriteString("sound", "filepath", settings_.SoundFile);
        settings_.VolumeLevel = TrackBarVolume->value();
        ini.WriteInteger("sound", "volumelevel", settings_.VolumeLevel);
    }
}

void TMainForm::Button2Click() {
    SaveSettings();  // a failure leaves the window open
    if (!Timer->isActive()) {
        // A watch left off by an unreadable file begins with what was just saved.
        Timer->start(static_cast<int>(IdleMonitor::kTickMs));
    } else {
        ArmTimer(IdleMonitor::kTickMs);  // the new settings count from the next tick
    }
    hide();
}

void TMainForm::Button3Click() {
    hide();
}

void TMainForm::Button4Click() {
    ShellOpen(ExeDirectory() + "Help.htm");
}

void TMainForm::CheckBoxShowIconClick() {
    RzTrayIcon1->SetEnabled(CheckBoxShowIcon->isChecked());
}

void TMainForm::CheckBoxEnableSoundClick() {
    const bool on = CheckBoxEnableSound->isChecked();
    edtFilePath->setEnabled(on);
    CheckBoxLoop->setEnabled(on);
    btnBrowse->setEnabled(on);
    btnPlay->setEnabled(on);
    if (!on || !settings_.SoundFile.empty()) {
        LabelSoundFile->setEnabled(on);
    }
    TrackBarVolume->setEnabled(on);
    LabelSetVolume->setEnabled(on);
}

void TMainForm::btnBrowseClick() {
    // A dialog of its own for each click: one kept between uses keeps a thread and its memory
    // all day, and its name box's completion popup could stay open over OK after Enter.
    QFileDialog OpenDialog1(this);
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    // Any name is taken (one that is not there plays nothing): Qt's check that a file exists goes
    // by the text it shows, so it would refuse a name that is not valid UTF-8.
    OpenDialog1.setFileMode(QFileDialog::AnyFile);
    OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1.setNameFilters(
        {QStringLiteral("MP3  Files{*.mp3} (*.mp3)"), QStringLiteral("WAV Files{*.wav} (*.wav)")});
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

QString TMainForm::BrowseFolder() const {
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

void TMainForm::SetSoundFilePath(const std::string& path) {
    soundFilePath_ = path;
    soundFilePathShown_ = QFile::decodeName(QByteArray::fromStdString(path));
    edtFilePath->setText(soundFilePathShown_);
}

std::string TMainForm::SoundFilePath() const {
    // The box can only show a name that is not valid text with replacement characters: while it
    // shows what it was given, the bytes it was given stand for it.
    const QString text = edtFilePath->text();
    return text == soundFilePathShown_ ? soundFilePath_ : QFile::encodeName(text).toStdString();
}

void TMainForm::btnPlayClick() {
    QFont f = btnPlay->font();
    if (btnPlay->text() != kPreview) {
        StopSound();
        btnPlay->setText(kPreview);
        f.setBold(false);
    } else {
        PlayFile(SoundFilePath(), false);  // the user asked: it plays at once
        btnPlay->setText(kStop);
        f.setBold(true);
    }
    btnPlay->setFont(f);
}

void TMainForm::TrackBarVolumeChange() {
    DXAudioOut1->SetVolume(TrackBarVolume->value());  // no effect while nothing plays
}

void TMainForm::RzURLLabel1Click() {
    ShellOpen(kProductWebPage);
}

void TMainForm::RzURLLabel2Click() {
    ShellOpen(std::string("Mailto: ") + kSupportMailAddress);
}

void TMainForm::ShowMainWindowClick() {
    formShowPending_ = false;  // the show handler is removed: FormShow never runs again
    hide();
    show();
    raise();
    activateWindow();
}

void TMainForm::Help1Click() {
    Button4Click();
}

void TMainForm::Hide1Click() {
    RzTrayIcon1->SetEnabled(false);
    CheckBoxShowIcon->setChecked(false);
}

void TMainForm::Exit1Click() {
    QCoreApplication::exit(0);
}

void TMainForm::RzTrayIcon1LButtonDblClick() {
    ShowMainWindowClick();
}

void TMainForm::TimerTimer() {
    // Should the tick fail, the timer goes on at the tick's rate.
    ArmTimer(IdleMonitor::kTickMs);
    monitor_->TimerTimer();
    ShowHoldOff();
    ArmTimer(monitor_->NextTickMs());
}

void TMainForm::ArmTimer(std::uint32_t ms) {
    // Only a running timer: until the first showing starts it there are no ticks.
    if (Timer->isActive() && Timer->interval() != static_cast<int>(ms)) {
        Timer->start(static_cast<int>(ms));
    }
}

void TMainForm::IdleNews() {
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
            return;
        }
    }
    idleNews_->setEnabled(false);
}

void TMainForm::ShowHoldOff() {
    if (services_.HoldOff == nullptr) {
        return;
    }
    // Where idle time cannot be measured the line above says that nothing powers off anyway.
    platform::IdleInhibition hold;
    if (services_.IdleTimeAvailable) {
        hold = services_.HoldOff->Current();
    }
    const QString text = hold.Inhibited ? LabelHoldOff->fontMetrics().elidedText(
                                              HoldOffLine(hold), Qt::ElideRight, LabelHoldOff->width())
                                        : QString();
    if (LabelHoldOff->text() != text) {
        LabelHoldOff->setText(text);
    }
    LabelHoldOff->setVisible(hold.Inhibited);
}

void TMainForm::wmhotkeyhandle(platform::TMessage& message) {
    const auto modifiers = static_cast<std::uint32_t>(message.LParam) & 0xFFFF;
    const auto key = (static_cast<std::uint32_t>(message.LParam) >> 16) & 0xFFFF;
    if (modifiers == platform::MOD_ALT && key == kHotKeyVirtualKey) {
        message.Result = 1;
        ShowMainWindowClick();
    }
}

void TMainForm::WMApp(platform::TMessage&) {
    // A second start of the program asks for this window: without this, a user who has hidden
    // the tray icon and whose Alt+S is taken could never get the window back.
    ShowMainWindowClick();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    Guarded([this] { FormClose(); });
}

void TMainForm::FormClose() {
    StopOutputRun();
    btnPlay->setText(kPreview);  // the font stays as it is
    hide();
}

void TMainForm::StopOutputRun() {
    DXAudioOut1->StopRun(false);
}

bool TMainForm::HasCountdownWindow() const {
    return countdownWindow_ != nullptr;
}

void TMainForm::CreateCountdownWindow() {
    countdownWindow_ = std::make_unique<TForm2>();
    if (CountdownNotification* notification = services_.Notification) {
        connect(countdownWindow_.get(), &TForm2::MessageChanged, this,
                [notification](const QString& message) { notification->Show(message); });
    }
    countdownWindow_->show();
}

void TMainForm::DestroyCountdownWindow() {
    countdownWindow_.reset();
    if (services_.Notification != nullptr) {
        services_.Notification->Withdraw();
    }
}

void TMainForm::PlayItem(const std::string& path) {
    // Called on every tick of the last minute: harmless while the sound plays, and a sound that
    // has ended by itself starts again. A file that has to be converted first is converted aside, so
    // that the tick does not wait on it: a later tick starts it.
    PlayFile(path, true);
}

void TMainForm::PlayFile(const std::string& path, bool convertAside) {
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
    DXAudioOut1->SetOwnerWindow(static_cast<platform::WindowHandle>(internalWinId()));
    DXAudioOut1->SetInput(input);
    // Chosen before the run, so that the ring starts at it: the first sample is heard at this level.
    DXAudioOut1->SetVolume(TrackBarVolume->value());
    DXAudioOut1->Run();
    // The worker begins the run on its own; setting the volume again once it has its ring reports a
    // device without a volume control.
    platform::Sleep(kVolumeDelayMs);
    if (DXAudioOut1->RunState() == rsPlaying) {
        DXAudioOut1->SetVolume(TrackBarVolume->value());
    }
}

void TMainForm::StopSound() {
    if (DXAudioOut1->RunState() == rsPlaying) {
        DXAudioOut1->StopRun(false);
    }
    // A converted MP3-in-WAV alarm is kept only for the repeats of one last minute; once the user is
    // back it would hold the whole decoded file in memory until the next one.
    WaveIn1->ForgetConversion();
}

bool TMainForm::SoundPlaying() const {
    return DXAudioOut1->RunState() == rsPlaying;
}

std::string TMainForm::PreviewCaption() const {
    return btnPlay->text().toStdString();
}

void TMainForm::ShellOpen(const std::string& target) {
    if (services_.ShellOpen) {
        services_.ShellOpen(target);
    } else {
        platform::ShellOpen(target);
    }
}

}  // namespace norvaly
