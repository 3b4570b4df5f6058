// The DTMF keypad (see keypad.h).
#include "clients/pc/ui/call/keypad.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

const int kKeySize = 48;

struct KeyCell
{
    int row;
    int column;
    char key;
    SOUND_RESOURCE sound;
    const char* subtext;
};

const KeyCell keyCells[] = {
    {0, 0, '1', SOUND_RESOURCE(8), ""},      {0, 1, '2', SOUND_RESOURCE(9), "ABC"},
    {0, 2, '3', SOUND_RESOURCE(10), "DEF"},  {1, 0, '4', SOUND_RESOURCE(11), "GHI"},
    {1, 1, '5', SOUND_RESOURCE(12), "JKL"},  {1, 2, '6', SOUND_RESOURCE(13), "MNO"},
    {2, 0, '7', SOUND_RESOURCE(14), "PQRS"}, {2, 1, '8', SOUND_RESOURCE(15), "TUV"},
    {2, 2, '9', SOUND_RESOURCE(16), "WXYZ"}, {3, 0, '*', SOUND_RESOURCE_DTMF_STAR, ""},
    {3, 1, '0', SOUND_RESOURCE_DTMF_0, "+"}, {3, 2, '#', SOUND_RESOURCE_DTMF_HASH, ""},
};

} // namespace

KeypadButton::KeypadButton(char key, SOUND_RESOURCE sound, const QString& subtext, QWidget* parent)
    : QPushButton(QString(QChar(key)), parent), m_key(key), m_sound(sound), m_subtext(subtext)
{
    setFixedSize(kKeySize, kKeySize);
    connect(this, &QPushButton::clicked, this, &KeypadButton::selfClicked);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &KeypadButton::maybeDisable);
    if (Models::getActiveEndpoint(nullptr))
        setEnabled(false);
}

void KeypadButton::selfClicked(bool)
{
    playSound(m_sound);
    Q_EMIT pushed(m_key);
}

void KeypadButton::maybeDisable(Models::SipEndpoint* endpoint, bool)
{
    setEnabled(endpoint == nullptr);
}

void KeypadButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = QString();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    const qreal ratio = qApp->devicePixelRatio();
    QPixmap text(int(kKeySize * ratio), int(kKeySize * ratio));
    text.setDevicePixelRatio(ratio);
    text.fill(Qt::transparent);
    {
        QPainter textPainter(&text);
        QFont font = textPainter.font();
        font.setWeight(50);
        font.setPixelSize(24);
        textPainter.setFont(font);
        textPainter.setPen(QColor(255, 255, 255, 255));
        textPainter.drawText(QRect(0, 0, kKeySize, 30), Qt::AlignHCenter | Qt::AlignBottom,
                             QString(QChar(m_key)));
        font.setPixelSize(9);
        textPainter.setFont(font);
        // The letters are small: light enough to read on the dark key (#515B64, 5.6:1).
        textPainter.setPen(QColor(230, 231, 233, 255));
        textPainter.drawText(QRect(0, 24, kKeySize, 20), Qt::AlignCenter, m_subtext);
    }
    painter.drawPixmap(QRect(0, 0, kKeySize, kKeySize), text);
}

Keypad::Keypad(QWidget* parent) : SolidBackgroundWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 64);
    QGridLayout* grid = new QGridLayout();
    grid->setContentsMargins(51, 24, 51, 0);
    grid->setSpacing(12);
    layout->addLayout(grid);
    for (const KeyCell& cell : keyCells) {
        KeypadButton* button = new KeypadButton(cell.key, cell.sound, cell.subtext, this);
        grid->addWidget(button, cell.row, cell.column);
        connect(button, &KeypadButton::pushed, this, &Keypad::keyPressed);
    }
    setMinimumWidth(270);
    layout->addStretch(1);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_hint);
    updateHint(Models::getActiveEndpoint(nullptr), false);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &Keypad::updateHint);
}

void Keypad::updateHint(Models::SipEndpoint* endpoint, bool)
{
    if (!endpoint)
        m_hint->setText(tr("lan_in_call_dtmf_available_hint"));
    else if (endpoint->numScreens() == 0)
        m_hint->setText(tr("lan_in_call_dtmf_unavailable_hint_phone_connected"));
    else
        m_hint->setText(tr("lan_in_call_dtmf_unavailable_hint_videosystem_connected"));
}

void Keypad::mousePressEvent(QMouseEvent*) {}

void Keypad::mouseReleaseEvent(QMouseEvent*) {}

} // namespace Ui
} // namespace PcClient
