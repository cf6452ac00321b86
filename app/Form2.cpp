#include "app/Form2.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "app/ExceptionHandler.h"
#include "platform/session/WindowClass.h"
#include "platform/widgets/RzFormShape.h"
#include "platform/widgets/RzLabel.h"

namespace norvaly {
namespace {

// The designed layout, in pixels: one line at the top, the number between the two texts.
constexpr int kWidth = 440;
constexpr int kDesignedHeight = 176;
constexpr int kShownHeight = 50;
constexpr int kTop = 16;
constexpr int kLabel1Left = 32;
constexpr int kTimeLeft = 292;
constexpr int kLabel2Left = 331;
constexpr int kGap = 6;

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("Form2"));
    // The last minute may begin while the user is typing into another window: showing this one
    // must not take the keyboard from it (on X11 a user time of 0 and no input hint), so that
    // nothing typed is lost here and nothing has to be given back when this window goes.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Norvaly"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);  // the button face, as dialogs have

    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    setFont(bold);

    RzFormShape1 = new platform::TRzFormShape(*this);
    RzFormShape1->setObjectName(QStringLiteral("RzFormShape1"));
    RzFormShape1->OnFormShow = [this] { Guarded([this] { RzFormShape1FormShow(); }); };

    Label1 = new QLabel(tr("This computer will power off in"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    RzLabelTimeLeft = new platform::TRzLabel(QStringLiteral("60"), this);
    RzLabelTimeLeft->setObjectName(QStringLiteral("RzLabelTimeLeft"));
    RzLabelTimeLeft->SetTextStyle(platform::TextStyle::tsRaised);
    RzLabelTimeLeft->SetLightTextStyle(true);
    RzLabelTimeLeft->SetTextColor(QColor(255, 0, 0));
    Label2 = new QLabel(tr("seconds"), this);
    Label2->setObjectName(QStringLiteral("Label2"));

    // Our fonts may be wider than the ones the layout was drawn for: stretch it sideways until
    // every text fits, keeping the designed proportions.
    const QFontMetrics metrics(bold);
    const int timeWidth =
        std::max(RzLabelTimeLeft->sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("60")) + 2);
    const double scale =
        std::max({1.0, double(Label1->sizeHint().width() + kGap) / (kTimeLeft - kLabel1Left),
                  double(timeWidth + kGap) / (kLabel2Left - kTimeLeft),
                  double(Label2->sizeHint().width() + kLabel1Left) / (kWidth - kLabel2Left)});
    const auto x = [scale](int designed) { return static_cast<int>(designed * scale + 0.5); };
    const int lineHeight = std::max(Label1->sizeHint().height(), RzLabelTimeLeft->sizeHint().height());
    Label1->setGeometry(x(kLabel1Left), kTop, x(kTimeLeft) - x(kLabel1Left) - kGap, lineHeight);
    label1Left_ = Label1->x();
    RzLabelTimeLeft->setGeometry(x(kTimeLeft), kTop, x(kLabel2Left) - x(kTimeLeft) - kGap, lineHeight);
    Label2->setGeometry(x(kLabel2Left), kTop, x(kWidth) - x(kLabel2Left), lineHeight);
    resize(x(kWidth), kDesignedHeight);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
}

TForm2::~TForm2() = default;

void TForm2::RzFormShape1FormShow() {
    // Only the first showing starts the count: a window shown again keeps counting.
    if (started_) {
        return;
    }
    started_ = true;
    countdownSeconds_ = 60;
    resize(width(), kShownHeight);
    Timer1->start();
}

void TForm2::ShowRefusal(const QString& reason) {
    // The whole width for the line, cut with an ellipsis if it still does not fit.
    const QString text = QStringLiteral("Power-off was refused: %1").arg(reason);
    Label1->setGeometry(kGap, Label1->y(), width() - 2 * kGap, Label1->height());
    Label1->setText(Label1->fontMetrics().elidedText(text, Qt::ElideRight, Label1->width()));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setToolTip(text);
    RzLabelTimeLeft->hide();
    Label2->hide();
}

void TForm2::ClearRefusal() {
    Label1->setText(QStringLiteral("This computer will power off in"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setGeometry(label1Left_, Label1->y(), RzLabelTimeLeft->x() - label1Left_ - kGap, Label1->height());
    setToolTip(QString());
    RzLabelTimeLeft->show();
    Label2->show();
}

void TForm2::Timer1Timer() {
    countdownSeconds_ = std::max(countdownSeconds_ - 1, 0);
    RzLabelTimeLeft->SetCaption(QString::number(countdownSeconds_));
}

void TForm2::showEvent(QShowEvent* event) {
    platform::SetWindowClass(*this, "TForm2");
    // The form shape has set the shown height by now; centre what will appear, once: a window
    // restored from the task bar, or moved by the user, stays where it is.
    if (!event->spontaneous() && !centred_) {
        centred_ = true;
        Centre();
    }
    QWidget::showEvent(event);
}

void TForm2::Centre() {
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

}  // namespace norvaly
