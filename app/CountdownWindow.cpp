#include "app/CountdownWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/CountdownAccessible.h"
#include "app/CountdownPlacement.h"
#include "app/ExceptionHandler.h"
#include "platform/x11/WindowClass.h"
#include "platform/x11/X11Overlay.h"
#include "platform/widgets/Contrast.h"
#include "platform/widgets/RzFormShape.h"
#include "platform/widgets/RzLabel.h"

namespace norvaly {
namespace {

// The designed layout, in pixels: one line at the top, the number between the two texts.
constexpr int kWidth = 440;
constexpr int kDesignedHeight = 176;
constexpr int kShownHeight = 50;
constexpr int kTop = 16;
constexpr int kBottom = 13;  // below the line, in the shown height
constexpr int kLabel1Left = 32;
constexpr int kTimeLeft = 292;
constexpr int kLabel2Left = 331;
constexpr int kGap = 6;

// The count was drawn at 16 pixels against the 12 of the standard text: it keeps that step
// above the user's font size, and never goes below the designed size.
constexpr double kAboveUserFont = 16.0 / 12.0;
constexpr double kSmallestPoints = 12.0;

Qt::WindowFlags FlagsFor(platform::OverlayKind kind) {
    Qt::WindowFlags flags = Qt::Window | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint;
    if (kind == platform::OverlayKind::OverrideRedirect) {
        flags |= Qt::X11BypassWindowManagerHint;
    }
    return flags;
}

QFont CountdownFont(QFont font) {
    font.setBold(true);
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(std::max(font.pointSizeF() * kAboveUserFont, kSmallestPoints));
    } else {
        font.setPixelSize(std::max(static_cast<int>(font.pixelSize() * kAboveUserFont + 0.5), 16));
    }
    return font;
}

// A screen's area in the X server's pixels: Qt keeps a screen's origin and scales its size.
QRect NativeArea(const QScreen& screen) {
    const QRect area = screen.geometry();
    return {area.topLeft(), area.size() * screen.devicePixelRatio()};
}

}  // namespace

CountdownWindow::CountdownWindow(QWidget* parent)
    : CountdownWindow(platform::ChooseOverlayKind(platform::X11WindowManagerName()), parent) {}

CountdownWindow::CountdownWindow(platform::OverlayKind kind, QWidget* parent) : QWidget(parent, FlagsFor(kind)), kind_(kind) {
    InstallCountdownAccessibility();
    setObjectName(QStringLiteral("Form2"));
    // The last minute may begin while the user is typing into another window: showing this one
    // must not take the keyboard from it (on X11 a user time of 0 and no input hint), so that
    // nothing typed is lost here and nothing has to be given back when this window goes.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Norvaly"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);  // the button face, as dialogs have
    setFont(CountdownFont(QApplication::font()));

    RzFormShape1 = new platform::TRzFormShape(*this);
    RzFormShape1->setObjectName(QStringLiteral("RzFormShape1"));
    RzFormShape1->OnFormShow = [this] { Guarded([this] { StartCount(); }); };

    Label1 = new QLabel(tr("This computer will power off in"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    RzLabelTimeLeft = new platform::TRzLabel(QStringLiteral("60"), this);
    RzLabelTimeLeft->setObjectName(QStringLiteral("RzLabelTimeLeft"));
    RzLabelTimeLeft->SetTextStyle(platform::TextStyle::tsRaised);
    RzLabelTimeLeft->SetLightTextStyle(true);
    Label2 = new QLabel(tr("seconds"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    LabelRefusal = new QLabel(this);
    LabelRefusal->setObjectName(QStringLiteral("LabelRefusal"));
    LabelRefusal->hide();
    UseReadableColours();
    LayOut();
    resize(width(), kDesignedHeight);
    setAccessibleName(Message());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Tick(); }); });
}

CountdownWindow::~CountdownWindow() = default;

QString CountdownWindow::Message() const {
    if (!refusal_.isEmpty()) {
        return refusal_;
    }
    return QStringLiteral("%1 %2 %3").arg(Label1->text(), RzLabelTimeLeft->Caption(), Label2->text());
}

void CountdownWindow::ShowRefusal(const QString& reason) {
    const QString text = tr("Power-off was refused: %1").arg(reason);
    if (text == refusal_) {
        return;
    }
    refusal_ = text;
    LabelRefusal->setText(refusal_);
    LayOut();
    MessageHasChanged();
}

void CountdownWindow::ClearRefusal() {
    if (refusal_.isEmpty()) {
        return;
    }
    refusal_.clear();
    LayOut();
    MessageHasChanged();
}

void CountdownWindow::LayOut() {
    const bool refused = !refusal_.isEmpty();
    Label1->setVisible(!refused);
    RzLabelTimeLeft->setVisible(!refused);
    Label2->setVisible(!refused);
    LabelRefusal->setVisible(refused);

    // Our fonts may be wider than the ones the layout was drawn for: stretch it sideways until
    // every text fits, keeping the designed proportions.
    const QFontMetrics metrics(font());
    const int timeWidth =
        std::max(RzLabelTimeLeft->sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("60")) + 2);
    const double scale =
        std::max({1.0, double(Label1->sizeHint().width() + kGap) / (kTimeLeft - kLabel1Left),
                  double(timeWidth + kGap) / (kLabel2Left - kTimeLeft),
                  double(Label2->sizeHint().width() + kLabel1Left) / (kWidth - kLabel2Left)});
    const auto x = [scale](int designed) { return static_cast<int>(designed * scale + 0.5); };
    const int lineHeight = std::max({Label1->sizeHint().height(), RzLabelTimeLeft->sizeHint().height(),
                                     LabelRefusal->sizeHint().height()});
    Label1->setGeometry(x(kLabel1Left), kTop, x(kTimeLeft) - x(kLabel1Left) - kGap, lineHeight);
    RzLabelTimeLeft->setGeometry(x(kTimeLeft), kTop, x(kLabel2Left) - x(kTimeLeft) - kGap, lineHeight);
    Label2->setGeometry(x(kLabel2Left), kTop, x(kWidth) - x(kLabel2Left), lineHeight);
    int width = x(kWidth);
    if (refused) {
        width = std::max(width, LabelRefusal->sizeHint().width() + 2 * x(kLabel1Left));
        LabelRefusal->setGeometry(x(kLabel1Left), kTop, width - 2 * x(kLabel1Left), lineHeight);
    }
    // A larger font makes the window taller too.
    shownHeight_ = std::max(kShownHeight, kTop + lineHeight + kBottom);
    if (started_) {
        // Wider for a refusal: it grows about its centre, and stays on its monitor.
        const int centre = geometry().center().x();
        setFixedSize(width, shownHeight_);
        const QRect wanted(QPoint(centre - width / 2, y()), size());
        move(screen() != nullptr ? KeptWithin(screen()->availableGeometry(), wanted) : wanted.topLeft());
    } else {
        resize(width, height());
    }
}

void CountdownWindow::UseReadableColours() {
    // The face is the palette's; the texts take the palette's colours where they read on it, and
    // are moved towards black or white where they do not (a red on a light grey, or on a dark one).
    const QColor face = palette().color(QPalette::Button);
    const QColor text = platform::ReadableOn(palette().color(QPalette::ButtonText), face);
    for (QLabel* label : {Label1, Label2, LabelRefusal}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, text);
        colours.setColor(QPalette::ButtonText, text);
        label->setPalette(colours);
        label->setForegroundRole(QPalette::WindowText);
    }
    RzLabelTimeLeft->SetTextColor(platform::ReadableOn(QColor(255, 0, 0), face));
}

void CountdownWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && LabelRefusal != nullptr) {
        UseReadableColours();
    }
    QWidget::changeEvent(event);
}

void CountdownWindow::StartCount() {
    // Only the first showing starts the count: a window shown again keeps counting.
    if (started_) {
        return;
    }
    started_ = true;
    countdownSeconds_ = 60;
    // Fixed: a window manager then offers neither resizing nor maximising.
    setFixedSize(width(), shownHeight_);
    Timer1->start();
}

void CountdownWindow::Tick() {
    countdownSeconds_ = std::max(countdownSeconds_ - 1, 0);
    RzLabelTimeLeft->SetCaption(QString::number(countdownSeconds_));
    if (kind_ == platform::OverlayKind::OverrideRedirect && isVisible()) {
        // Nothing keeps an unmanaged window above windows raised after it: it raises itself.
        raise();
    }
    if (refusal_.isEmpty()) {
        MessageHasChanged();
    }
}

void CountdownWindow::MessageHasChanged() {
    RzLabelTimeLeft->setAccessibleName(RzLabelTimeLeft->Caption());
    setAccessibleName(Message());  // tells assistive technology, too
    emit MessageChanged(Message());
}

bool CountdownWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && kind_ == platform::OverlayKind::OverrideRedirect &&
        !remapped_) {
        // Nothing gives an unmanaged window the keyboard but a compositor's XWayland that read its
        // type too early (it learns of a property only once it watches the window, which it may
        // begin after the type was set). Mapped again, with the type set again, it is let go: the
        // keyboard returns to the user's window.
        remapped_ = true;
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) {
                hide();
                show();
            }
        });
    }
    return QWidget::event(event);
}

void CountdownWindow::showEvent(QShowEvent* event) {
    platform::SetWindowClass(*this, "TForm2");
    platform::SetOverlayHints(*this, kind_);
    // The form shape has set the shown height by now; place what will appear, once: a window
    // restored from the task bar, or moved by the user, stays where it is.
    const bool first = !event->spontaneous() && !centred_;
    if (first) {
        centred_ = true;
        PlaceWhereTheUserIs();
    }
    QWidget::showEvent(event);
    if (first) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        MessageHasChanged();
    }
}

void CountdownWindow::PlaceWhereTheUserIs() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return;
    }
    std::vector<QRect> monitors;
    std::size_t primary = 0;
    for (const QScreen* s : screens) {
        if (s == QGuiApplication::primaryScreen()) {
            primary = monitors.size();
        }
        monitors.push_back(NativeArea(*s));
    }
    // The pointer in the X server's pixels, as the monitors and the active window are.
    std::optional<QPoint> pointer;
    if (const QScreen* under = QGuiApplication::screenAt(QCursor::pos())) {
        const QPoint origin = under->geometry().topLeft();
        pointer = origin + (QCursor::pos() - origin) * under->devicePixelRatio();
    }
    const QScreen* chosen = screens[static_cast<qsizetype>(
        ChooseCountdownMonitor(monitors, primary, platform::X11ActiveWindowFrame(), pointer))];
    setScreen(const_cast<QScreen*>(chosen));
    move(CentredWithin(chosen->availableGeometry(), size()));
}

}  // namespace norvaly
