// Where a call runs (this computer, a video system, a phone) and what this computer shares.
//
// How the pieces fit:
// - DevicesList: the user's registered devices (video systems, phones or both), newest use
//   first, with a field to filter them or type a new device's address. Picking or creating a
//   device only reports it (entryClicked); its holder decides what follows.
// - ShareMenu: the monitors and application windows this computer can present. A click
//   presents the source at once or reports it (sourceSelected), by the menu's flags.
//   ShareApplicationTopPanel hosts one in the menu bar's share drop-down.
// - ConnectDeviceBody: the options page (this computer, presentation only, a video system, a
//   phone) with a page per device kind (ConnectDevice: the device list, then, once the device
//   is connected, the screen selection, the share menu or an empty page, with a disconnect
//   button). It reports the choice as CallParameters (resourceChosen), or in the side bar makes
//   a chosen device the active endpoint. ConnectDeviceTopPanel hosts one in a drop-down.
// Texts from other programs and the server (device names, window titles) go into labels
// escaped. UI thread only.
#pragma once

#include "clients/pc/ui/widgets/toolbar.h"
#include "clients/pc/ui/widgets/widgets.h"

#include "client_core/models/local_video_source_list.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"

#include <QPixmap>
#include <QStackedLayout>
#include <QToolButton>

#include <map>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace PcClient {
namespace Models {
struct CallParameters;
class Call;
class LocalVideoSource;
class SipEndpoint;
} // namespace Models

namespace Ui {

enum OPTIONS {
    OPTIONS_THIS_COMPUTER = 0,
    OPTIONS_VIDEO_SYSTEM = 1,
    OPTIONS_PHONE = 2,
    OPTIONS_PRESENTATION = 3,
};

enum DEVICES_LIST_TYPE {
    DEVICES_LIST_TYPE_VIDEO_SYSTEMS = 0,
    DEVICES_LIST_TYPE_PHONES = 1,
    DEVICES_LIST_TYPE_ALL = 2,
};

// A stacked layout as large as its current page (invalid without one).
class StackedLayoutHintVisibleSize : public QStackedLayout
{
public:
    explicit StackedLayoutHintVisibleSize(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSize() const override;
};

// The address field of a device list, with a busy spinner and a clear button.
class DevicesListTextField : public SolidBackgroundWidget
{
    Q_OBJECT

public:
    DevicesListTextField(bool inSidebar, QWidget* parent);

    QString text() const;
    void setPlaceholderText(const QString& text);
    // Shows text in the disabled field with the spinner running.
    void showBusy(const QString& text);
    // Back to an empty, editable field without the spinner.
    void showIdle();

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QLabel* spinner() const { return m_spinner; }
    QPushButton* clearButton() const { return m_clearButton; }
    int spinnerTimerId() const { return m_spinnerTimer; }
    unsigned spinnerFrame() const { return m_spinnerFrame; }
    // The frame pictures' device pixel ratio (2.0 for the high-resolution set).
    qreal spinnerRatio() const { return m_spinnerFrames[0].devicePixelRatio(); }

Q_SIGNALS:
    void returnPressed();
    void textChanged(QString text);

private Q_SLOTS:
    void activeEndpointChanged(Models::SipEndpoint* endpoint);
    void textChangedInternal(QString text);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void startSpinner();
    void stopSpinner();

    QLineEdit* m_lineEdit;
    QLabel* m_spinner;
    QPushButton* m_clearButton;
    QPixmap m_spinnerFrames[9];
    uint8_t m_spinnerFrame;
    int m_spinnerTimer;
};

// One device of a device list: icon, name and a delete button.
class DeviceListEntry : public ListDialogItemWithButton
{
    Q_OBJECT

public:
    DeviceListEntry(Models::SipEndpoint* endpoint, bool inSidebar, QWidget* parent);
    ~DeviceListEntry() override;

    // Negative when this row's device comes before other's.
    int compare(const Models::SipEndpoint* other) const;
    Models::SipEndpoint* endpoint() const { return m_endpoint; }
    QPushButton* deleteButton() const { return m_deleteButton; }

Q_SIGNALS:
    void clicked(Models::SipEndpoint* endpoint);
    void resourceInfoChanged(Models::SipEndpoint* endpoint);

private Q_SLOTS:
    void deletePressed();
    void refreshInfo();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Models::SipEndpoint* m_endpoint; // referenced
    bool m_inSidebar;
    bool m_pressed;
    QPushButton* m_deleteButton;
};

class DevicesList : public QWidget, private ClientCore::Models::ServerObjectListEnumerator
{
    Q_OBJECT

public:
    DevicesList(bool inSidebar, DEVICES_LIST_TYPE type, QWidget* parent);
    ~DevicesList() override;

    // For tests and holders: the parts and the state.
    DevicesListTextField* textField() const { return m_textField; }
    QPushButton* button() const { return m_button; }
    QWidget* rowsArea() const { return m_scrollArea; }
    QLabel* failureMessage() const { return m_failureMessage; }
    bool busy() const { return m_busy; }
    // The rows in display order.
    std::vector<DeviceListEntry*> rows() const;

Q_SIGNALS:
    void entryClicked(Models::SipEndpoint* endpoint);
    void sizeChanged();

private Q_SLOTS:
    void resourceAdded(Models::SipEndpoint* resource);
    void resourceRemoved(Models::SipEndpoint* resource);
    void entryClickedSlot(Models::SipEndpoint* endpoint);
    void buttonPressed();
    void activeEndpointChanged(Models::SipEndpoint* endpoint);
    void endpointStateChanged(bool connected);
    void filterResourceList(QString text);
    void moveResourceWidget(Models::SipEndpoint* resource);

private:
    void object(ClientCore::Models::ServerObject* object) override;
    int getResourceIndex(Models::SipEndpoint* endpoint) const;
    void updateWidgets();
    void changed();

    bool m_inSidebar;
    DEVICES_LIST_TYPE m_type;
    DevicesListTextField* m_textField = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_failureMessage = nullptr;
    ScrollAreaHintChildSize* m_scrollArea;
    SolidBackgroundWidget* m_entriesWidget;
    QVBoxLayout* m_entriesLayout;
    std::map<Models::SipEndpoint*, DeviceListEntry*> m_entries;
    Models::SipEndpoint* m_endpoint = nullptr; // referenced
    bool m_busy = false;
};

// One presentable source of a share menu.
class ShareMenuEntry : public ListDialogItem
{
    Q_OBJECT

public:
    ShareMenuEntry(bool inSidebar, Models::LocalVideoSource* source, QWidget* parent);

    Models::LocalVideoSource* getSource() const { return m_source; }

Q_SIGNALS:
    void entryClicked(Models::LocalVideoSource* source);

private Q_SLOTS:
    void titleChanged();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Models::LocalVideoSource* m_source; // not referenced: the row goes with the source
    bool m_inSidebar;
};

class ShareMenu : public ScrollAreaHintChildSize,
                  private ClientCore::Models::LocalVideoSourceListEnumerator
{
    Q_OBJECT

public:
    ShareMenu(bool inSidebar, bool presentOnClick, QWidget* parent);

    // The rows in display order.
    std::vector<ShareMenuEntry*> rows() const;

Q_SIGNALS:
    void shareOptionAdded();
    void sourceSelected(Models::LocalVideoSource* source);
    // The desktop's chooser was asked for what to share: a hosting menu closes before it.
    void chooserAsked();

public Q_SLOTS:
    // Rebuilds every row from a fresh look at the monitors and windows.
    void menuShown();
    bool isEmpty();

private Q_SLOTS:
    void localVideoSourceAdded(Models::LocalVideoSource* source);
    void localVideoSourceRemoved(Models::LocalVideoSource* source);
    void sourceEntryClicked(Models::LocalVideoSource* source);

private:
    void source(ClientCore::Models::LocalVideoSource* source) override;
    // Presents the source, or hands it to the panel that holds the menu.
    void shareSource(Models::LocalVideoSource* source);
    // The notice in place of the rows where nothing can be shared.
    void updateUnavailable();

    bool m_inSidebar;
    bool m_presentOnClick;
    std::map<Models::LocalVideoSource*, ShareMenuEntry*> m_rows;
    QVBoxLayout* m_rowsLayout;
    SolidBackgroundWidget* m_content;
    QLabel* m_unavailable;
};

// The panel for choosing what to share: the share button's drop-down holds one.
class ShareApplicationTopPanel : public MagicMenuWidget
{
    Q_OBJECT

public:
    explicit ShareApplicationTopPanel(QWidget* parent);

    ShareMenu* shareMenu() const { return m_shareMenu; }
    QSize sizeHint() const override;

public Q_SLOTS:
    void menuShown() override;

private Q_SLOTS:
    void resizeWidget();

private:
    ShareMenu* m_shareMenu;
};

// A single- or dual-screen choice: an icon over a label.
class VerticalRadioButton : public QToolButton
{
    Q_OBJECT

public:
    VerticalRadioButton(ClientCore::Models::SIP_ENDPOINT_TYPE type, QWidget* parent);

    QSize sizeHint() const override;

Q_SIGNALS:
    void buttonPressed(ClientCore::Models::SIP_ENDPOINT_TYPE type);

private Q_SLOTS:
    void mousePressEvent(QMouseEvent* event) override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    ClientCore::Models::SIP_ENDPOINT_TYPE m_type;
    QString m_label;
    QIcon m_normalIcon;
    QIcon m_activeIcon;
};

// How many screens the connected video system uses in a call.
class ScreenSelectionWidget : public SolidBackgroundWidget
{
    Q_OBJECT

public:
    explicit ScreenSelectionWidget(QWidget* parent);
    ~ScreenSelectionWidget() override;

    VerticalRadioButton* singleButton() const { return m_single; }
    VerticalRadioButton* dualButton() const { return m_dual; }

private Q_SLOTS:
    void buttonPressed(ClientCore::Models::SIP_ENDPOINT_TYPE type);
    void endpointChanged(Models::SipEndpoint* endpoint);
    void infoChanged();

private:
    void check(uint32_t type);

    VerticalRadioButton* m_single;
    VerticalRadioButton* m_dual;
    Models::SipEndpoint* m_endpoint = nullptr; // referenced
};

// The connected device's name and a button to disconnect it.
class DisconnectDeviceWidget : public QWidget
{
    Q_OBJECT

public:
    DisconnectDeviceWidget(bool inSidebar, QWidget* parent);

    QLabel* label() const { return m_label; }
    QPushButton* button() const { return m_button; }

private Q_SLOTS:
    void endpointChanged(Models::SipEndpoint* endpoint);
    void buttonPressed();

private:
    QLabel* m_label;
    QPushButton* m_button;
};

// One device kind's page of the connect-device panel.
class ConnectDevice : public QWidget
{
    Q_OBJECT

public:
    enum PAGE {
        PAGE_LIST = 0,
        PAGE_EMPTY = 1,
        PAGE_SCREENS = 2,
        PAGE_SHARE = 3,
    };

    ConnectDevice(OPTIONS kind, bool inSidebar, QWidget* parent);
    ~ConnectDevice() override;

    QString getCurrentTitle();
    void menuShown();

    int currentPage() const { return m_pages->currentIndex(); }
    DevicesList* devicesList() const { return m_devicesList; }
    ScreenSelectionWidget* screenSelection() const { return m_screens; }
    ShareMenu* shareMenu() const { return m_shareMenu; }
    DisconnectDeviceWidget* disconnectWidget() const { return m_disconnect; }

Q_SIGNALS:
    void entryClicked(Models::SipEndpoint* endpoint);
    void requestTitle(QWidget* widget, QString title);
    void sizeChanged();

private Q_SLOTS:
    void endpointConnectionStatusChanged();
    void chooseLayout(Models::SipEndpoint* activeEndpoint);

private:
    OPTIONS m_kind;
    bool m_inSidebar;
    StackedLayoutHintVisibleSize* m_pages;
    DevicesList* m_devicesList;
    ScreenSelectionWidget* m_screens = nullptr;
    ShareMenu* m_shareMenu = nullptr;
    DisconnectDeviceWidget* m_disconnect;
    Models::SipEndpoint* m_endpoint = nullptr; // referenced
};

// One option of the options page, titled by text as it stands (not label text).
class ConnectDeviceOptionEntry : public CheckableListDialogItem
{
    Q_OBJECT

public:
    ConnectDeviceOptionEntry(bool inSidebar, const QString& text, const QString& iconPath,
                             OPTIONS option, QWidget* parent);

Q_SIGNALS:
    void optionChosen(PcClient::Ui::OPTIONS choice);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OPTIONS m_option;
};

// The list of where a call can run, as a panel's body or as the side bar's first page.
// shareSourceChoice: the presentation option offers sharing this computer's screen (true) or
// viewing a screen share (false).
class ConnectDeviceBody : public QWidget
{
    Q_OBJECT

public:
    enum PAGE {
        PAGE_OPTIONS = 0,
        PAGE_VIDEO_SYSTEM = 1,
        PAGE_PHONE = 2,
        PAGE_SHARE = 3,
    };

    ConnectDeviceBody(bool shareSourceChoice, bool inSidebar, bool devicesListOnly,
                      QWidget* parent);

    QSize sizeHint() const override;

    int currentPage() const { return m_pages->currentIndex(); }
    TitleWidget* title() const { return m_title; }
    ConnectDeviceOptionEntry* option(OPTIONS option) const;
    ConnectDevice* videoSystemPage() const { return m_videoSystemPage; }
    ConnectDevice* phonePage() const { return m_phonePage; }
    ShareMenu* shareMenu() const { return m_shareMenu; }
    DevicesList* devicesList() const { return m_devicesList; }

Q_SIGNALS:
    void resourceChosen(const PcClient::Models::CallParameters& parameters);
    void anyOptionsAvailable(bool available);
    void sizeChanged();

private Q_SLOTS:
    void activeEndpointChanged(Models::SipEndpoint* endpoint);
    void activeCallChanged(Models::Call* call, bool locally);
    void checkOptionsAvailability();
    void optionSelected(PcClient::Ui::OPTIONS choice);
    void sourceSelected(Models::LocalVideoSource* source);
    void deviceSelectedFromList(Models::SipEndpoint* endpoint);
    void backButtonPressed();
    void titleRequested(QWidget* widget, QString title);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshCheckedOption();
    void showPage(int page);
    void changed();

    StackedLayoutHintVisibleSize* m_pages;
    QWidget* m_optionsPage;
    TitleWidget* m_title;
    ConnectDeviceOptionEntry* m_thisComputerOption;
    ConnectDeviceOptionEntry* m_presentationOption;
    ConnectDeviceOptionEntry* m_videoSystemOption = nullptr;
    ConnectDeviceOptionEntry* m_phoneOption = nullptr;
    ConnectDevice* m_videoSystemPage = nullptr;
    ConnectDevice* m_phonePage = nullptr;
    ShareMenu* m_shareMenu = nullptr;
    DevicesList* m_devicesList = nullptr;
    bool m_shareSourceChoice;
    bool m_inSidebar;
    bool m_devicesListOnly;
};

// The connect-device panel as a drop-down.
class ConnectDeviceTopPanel : public MagicMenuWidget
{
    Q_OBJECT

public:
    ConnectDeviceTopPanel(bool shareSourceChoice, bool devicesListOnly, QWidget* parent);

    ConnectDeviceBody* body() const { return m_body; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void resourceChosen(const PcClient::Models::CallParameters& parameters);

private:
    ConnectDeviceBody* m_body;
};

} // namespace Ui
} // namespace PcClient
