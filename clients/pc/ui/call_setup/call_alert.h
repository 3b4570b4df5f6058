// The incoming-call alerts: a small frameless always-on-top box with one alert per call that
// invites the user (inviter, call name, decline and answer), the ring sound looping while an
// alert exists. With several alerts only one (the newest or the last clicked) shows its buttons.
//
// How to use (UI thread): the main window makes one box at start-up and calls addCall for every
// call that should alert the user; an alert closes itself once its call is no longer invited.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QHash>
#include <QPoint>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QMouseEvent;
class QScrollArea;
class QVBoxLayout;

namespace PcClient {
namespace Models {
class Call;
}

namespace Ui {

// The answer button with its side button, which offers the user's devices to answer on.
class CallAlertAnswerButton : public QPushButton
{
    Q_OBJECT
public:
    CallAlertAnswerButton(const QString& text, QWidget* parent);

    QPushButton* answerButton() const { return m_answer; }
    QPushButton* methodButton() const { return m_method; }

Q_SIGNALS:
    void mergePressed();
    void answerPressed(const PcClient::Models::CallParameters& callParameters);

private Q_SLOTS:
    void answerPressed();
    void resourceChosen(const PcClient::Models::CallParameters& callParameters);
    void refreshButtons();

private:
    QPushButton* m_answer;
    QPushButton* m_method;
};

class CallAlert : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    enum VIEW_MODE {
        VIEW_MODE_NONE = 0,
        VIEW_MODE_FULL = 1,
        VIEW_MODE_SMALL = 2,
        VIEW_MODE_SMALLEST = 3,
    };

    CallAlert(PcClient::Models::Call* call, QWidget* parent);
    ~CallAlert() override;

    PcClient::Models::Call* getCall() const { return m_call; }
    VIEW_MODE viewMode() const { return m_viewMode; }
    void setViewMode(VIEW_MODE mode);
    QWidget* buttonRow() const { return m_buttons; }
    QPushButton* declineButton() const { return m_decline; }
    CallAlertAnswerButton* answerButton() const { return m_answer; }
    int ringLoop() const { return m_ringLoop; }

Q_SIGNALS:
    void mousePressed(CallAlert* alert);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private Q_SLOTS:
    void rejectPressed();
    void acceptPressed(const PcClient::Models::CallParameters& callParameters);
    void callStateChanged(ClientCore::Models::Call::CALL_STATE state,
                          ClientCore::Models::Call::CALL_STATE oldState);
    void callInfoChanged();

private:
    VIEW_MODE m_viewMode;
    PcClient::Models::Call* m_call;
    int m_ringLoop;
    QVBoxLayout* m_layout;
    QLabel* m_inviterLabel;
    QLabel* m_nameLabel;
    QWidget* m_buttons;
    QPushButton* m_decline;
    CallAlertAnswerButton* m_answer;
};

class CallAlertBox : public QWidget
{
    Q_OBJECT
public:
    explicit CallAlertBox(QWidget* parent);
    ~CallAlertBox() override;

    // One alert per incoming call.
    void addCall(PcClient::Models::Call* call);
    QSize sizeHint() const override;
    void adjustSize();

    // The alerts in the order they are laid out, for the tests.
    QList<CallAlert*> alerts() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private Q_SLOTS:
    void activeCallChanged(Models::Call* call);
    void callAlertClosed(QObject* alert);
    void callAlertClicked(CallAlert* alert);

private:
    QPoint m_dragPosition;
    QHash<PcClient::Models::Call*, CallAlert*> m_alerts;
    QScrollArea* m_scrollArea;
    QVBoxLayout* m_list;
};

} // namespace Ui
} // namespace PcClient
