#include "clients/pc/ui/sign_in/login_widget.h"

#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/ui/startup/brand_style.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

const QSize kArrowSize(12, 20);
const QSize kCompanyIconSize(46, 24);
const int kSpinnerMilliseconds = 125;

} // namespace

unsigned signInColour()
{
    ClientCore::Branding::BrandingData options;
    PcClient::Models::ModelBase::getBrandingOptions(&options);
    if (!options.signInButton.foreground.empty())
        return options.signInButton.foreground.front().colour & 0xffffff;
    if (!options.login.foreground.empty())
        return options.login.foreground.front().colour & 0xffffff;
    return 0xffffff;
}

QPixmap signInTinted(const QIcon& icon, const QSize& size)
{
    return QPixmap::fromImage(recolourIcon(icon, size, signInColour()));
}

bool companyIconFits(const QIcon& icon)
{
    return icon.actualSize(kCompanyIconSize) == kCompanyIconSize;
}

ConnectButton::ConnectButton(QWidget* parent)
    : QPushButton(parent), m_spinnerLabel(nullptr), m_frameIndex(0), m_spinnerTimer(0),
      m_arrowLabel(nullptr), m_textLabel(nullptr)
{
    QHBoxLayout* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    setMinimumHeight(20);

    m_spinnerLabel = new QLabel(this);
    m_spinnerLabel->hide();
    row->addWidget(m_spinnerLabel);
    m_frameIndex = 0;
    m_spinnerTimer = startTimer(kSpinnerMilliseconds);

    const unsigned colour = signInColour();
    const bool doubleResolution = qApp->devicePixelRatio() == 2.0;
    for (int i = 1; i <= 9; ++i) {
        const QString path = doubleResolution ? QString(":/preloader-white-000%1@2x.png").arg(i)
                                              : QString(":/preloader-white-000%1.png").arg(i);
        QPixmap frame = QPixmap::fromImage(recolourPixmap(QPixmap(path), colour));
        if (doubleResolution)
            frame.setDevicePixelRatio(2.0);
        m_spinnerFrames[i - 1] = frame;
    }

    m_textLabel = new QLabel(tr("lan_login_sign_in"), this);
    m_textLabel->setObjectName("signIn");
    setAccessibleName(m_textLabel->text());
    row->addWidget(m_textLabel);

    m_arrowLabel = new QLabel(this);
    showArrow(":/arrow-right.png");
    row->addWidget(m_arrowLabel);
    row->addStretch(1);
}

ConnectButton::~ConnectButton() = default;

void ConnectButton::showArrow(const char* path)
{
    m_arrowLabel->setPixmap(signInTinted(QIcon(path), kArrowSize));
}

void ConnectButton::setButtonLayout(CONNECT_BUTTON_STATUS status, bool enabled)
{
    switch (status) {
    case CONNECT_BUTTON_STATUS_SIGN_IN:
        setText(tr("lan_login_sign_in"));
        setMinimumWidth(70);
        m_spinnerLabel->hide();
        showArrow(":/arrow-right.png");
        m_arrowLabel->show();
        setEnabled(enabled);
        break;
    case CONNECT_BUTTON_STATUS_CANCEL:
        setText(tr("lan_button_cancel"));
        setMinimumWidth(79);
        m_spinnerLabel->show();
        m_arrowLabel->hide();
        setEnabled(true);
        break;
    case CONNECT_BUTTON_STATUS_WAIT_FOR_DISCONNECT:
        setText(tr("lan_login_wait_for_disconnect"));
        setMinimumWidth(127);
        m_spinnerLabel->show();
        showArrow(":/arrow-right-disabled.png");
        m_arrowLabel->hide();
        setEnabled(false);
        break;
    }
}

void ConnectButton::showLoadingIcon()
{
    m_spinnerLabel->setPixmap(m_spinnerFrames[0]);
    m_frameIndex = 0;
    killTimer(m_spinnerTimer);
    m_spinnerTimer = startTimer(kSpinnerMilliseconds);
}

void ConnectButton::setText(const QString& text)
{
    m_textLabel->setText(text);
    // The button's name for assistive technology, which reads no text from the label inside.
    setAccessibleName(text);
}

void ConnectButton::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spinnerTimer) {
        QPushButton::timerEvent(event);
        return;
    }
    m_frameIndex = m_frameIndex >= 8 ? 0 : uint8_t(m_frameIndex + 1);
    m_spinnerLabel->setPixmap(m_spinnerFrames[m_frameIndex]);
}

void ConnectButton::mousePressEvent(QMouseEvent* e)
{
    showArrow(":/arrow-right-down.png");
    setObjectName("pressed");
    setStyleSheet("a");
    QPushButton::mousePressEvent(e);
}

void ConnectButton::mouseReleaseEvent(QMouseEvent* e)
{
    showArrow(":/arrow-right.png");
    setObjectName(QString());
    setStyleSheet("a");
    QPushButton::mouseReleaseEvent(e);
}

LoginOptionButton::LoginOptionButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
}

void LoginOptionButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(width() - 24, height() / 2 - 10,
                       signInTinted(QIcon(":/arrow-right.png"), kArrowSize));
}

LoginOptions::LoginOptions(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = new QVBoxLayout(this);
    column->setContentsMargins(59, 40, 59, 22);

    QLabel* logo = new QLabel(this);
    logo->setPixmap(QIcon(":/brand/login_logo.png").pixmap(QSize(200, 84)));
    logo->setAlignment(Qt::AlignHCenter);
    column->addWidget(logo);
    column->addSpacing(27);

    LoginOptionButton* joinCall = new LoginOptionButton(tr("lan_login_join_call"), this);
    connect(joinCall, &QPushButton::clicked, this, [this](bool) { Q_EMIT joinCallPressed(); });
    column->addWidget(joinCall);

    QFrame* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    LoginOptionButton* signIn = new LoginOptionButton(tr("lan_login_sign_in"), this);
    connect(signIn, &QPushButton::clicked, this, [this](bool) { Q_EMIT signInPressed(); });
    column->addWidget(signIn);
    column->addSpacing(27);

    const QIcon company(":/brand/company_icon.png");
    if (companyIconFits(company)) {
        QLabel* companyLabel = new QLabel(this);
        companyLabel->setObjectName("companyIcon");
        companyLabel->setPixmap(company.pixmap(kCompanyIconSize));
        column->addWidget(companyLabel, 0, Qt::AlignHCenter);
    }
}

JoinCallWidget::JoinCallWidget(bool noBackButton, QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    QLabel* title = new QLabel(tr("lan_login_join_call"), this);
    title->setObjectName("titleLabel");
    column->addWidget(title, 0, Qt::AlignCenter);

    QFrame* titleFrame = new QFrame(this);
    titleFrame->setObjectName("titleFrame");
    titleFrame->setFrameShape(QFrame::HLine);
    column->addWidget(titleFrame);
    column->addStretch(1);

    QHBoxLayout* instructionsRow = new QHBoxLayout();
    instructionsRow->setContentsMargins(44, 0, 44, 0);
    QLabel* instructions = new QLabel(tr("lan_login_click_invitation_link"), this);
    instructions->setObjectName("joinCallInstructions");
    instructions->setWordWrap(true);
    instructionsRow->addWidget(instructions);
    column->addLayout(instructionsRow);
    column->addStretch(1);

    if (noBackButton) {
        column->addStretch(1);
    } else {
        QPushButton* back = new QPushButton(tr("lan_login_back"), this);
        back->setObjectName("backButton");
        connect(back, &QPushButton::clicked, this, [this](bool) { Q_EMIT backPressed(); });
        column->addWidget(back);
    }
}

} // namespace Ui
} // namespace PcClient
