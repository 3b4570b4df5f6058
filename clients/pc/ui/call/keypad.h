// The in-call DTMF keypad: twelve keys in the telephone layout and a hint line. A press plays the
// key's tone and is reported with keyPressed (the control centre hands it to
// CallView::dtmfPressed). The keys are disabled while an endpoint carries the call's media.
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/ui/startup/sounds.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QPushButton>
#include <QString>

class QLabel;
class QMouseEvent;
class QPaintEvent;

namespace PcClient {
namespace Models {
class SipEndpoint;
}

namespace Ui {

class KeypadButton : public QPushButton
{
    Q_OBJECT
public:
    KeypadButton(char key, SOUND_RESOURCE sound, const QString& subtext, QWidget* parent);

    char key() const { return m_key; }
    SOUND_RESOURCE sound() const { return m_sound; }
    const QString& subtext() const { return m_subtext; }

Q_SIGNALS:
    void pushed(char key);

private Q_SLOTS:
    void selfClicked(bool);
    void maybeDisable(Models::SipEndpoint* endpoint, bool local);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char m_key;
    SOUND_RESOURCE m_sound;
    QString m_subtext;
};

class Keypad : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    explicit Keypad(QWidget* parent);

    QLabel* hint() const { return m_hint; }

Q_SIGNALS:
    void keyPressed(char key);

private Q_SLOTS:
    void updateHint(Models::SipEndpoint* endpoint, bool local);

protected:
    // Clicks between the keys end here.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_hint;
};

} // namespace Ui
} // namespace PcClient
