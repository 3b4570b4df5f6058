// The device list of the connect-device panel: registered devices newest use first, a field to
// filter them or type a new device's address, and the busy state while a device connects.
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

const int kSpinnerIntervalMs = 125;

QString endpointName(const Models::SipEndpoint* endpoint)
{
    char name[256] = {};
    endpoint->getDisplayName(name, sizeof(name));
    return textFromCore(name, sizeof(name));
}

// Which rows a list of this type shows.
bool admits(DEVICES_LIST_TYPE type, uint32_t endpointType)
{
    switch (type) {
    case DEVICES_LIST_TYPE_VIDEO_SYSTEMS:
        return endpointType == ClientCore::Models::SIP_ENDPOINT_TYPE_SINGLE_SCREEN ||
               endpointType == ClientCore::Models::SIP_ENDPOINT_TYPE_DUAL_SCREEN;
    case DEVICES_LIST_TYPE_PHONES:
        return endpointType == ClientCore::Models::SIP_ENDPOINT_TYPE_PHONE;
    case DEVICES_LIST_TYPE_ALL:
        return true;
    }
    return false;
}

} // namespace

// DevicesListTextField

DevicesListTextField::DevicesListTextField(bool inSidebar, QWidget* parent)
    : SolidBackgroundWidget(parent), m_spinnerFrame(0), m_spinnerTimer(0)
{
    auto* row = new QHBoxLayout(this);
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setMinimumHeight(20);
    m_spinner = new QLabel(this);
    m_spinner->hide();
    m_clearButton = new QPushButton(this);
    m_clearButton->setObjectName("clearButton");
    m_clearButton->setAccessibleName(tr("lan_tcequip_clear_address"));
    m_clearButton->setIcon(QIcon(inSidebar ? ":/clear-white.png" : ":/clear.png"));
    m_clearButton->setIconSize(QSize(20, 20));
    m_clearButton->setFixedHeight(20);
    m_clearButton->hide();
    row->addWidget(m_lineEdit);
    row->addWidget(m_spinner);
    row->addWidget(m_clearButton);

    connect(m_lineEdit, &QLineEdit::textChanged, this, &DevicesListTextField::textChangedInternal);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &DevicesListTextField::returnPressed);
    connect(m_clearButton, &QPushButton::clicked, m_lineEdit, &QLineEdit::clear);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &DevicesListTextField::activeEndpointChanged);

    const bool doubleResolution = qApp->devicePixelRatio() == 2.0;
    const QString base =
        inSidebar ? ":/preloader-white-small-000%1" : ":/preloader-black-small-000%1";
    for (int i = 0; i < 9; ++i) {
        m_spinnerFrames[i] = QPixmap(base.arg(i + 1) + (doubleResolution ? "@2x.png" : ".png"));
        if (doubleResolution)
            m_spinnerFrames[i].setDevicePixelRatio(2.0);
    }
}

QString DevicesListTextField::text() const
{
    return m_lineEdit->text();
}

void DevicesListTextField::setPlaceholderText(const QString& text)
{
    m_lineEdit->setPlaceholderText(text);
}

void DevicesListTextField::startSpinner()
{
    m_spinner->setVisible(true);
    m_spinnerFrame = 0;
    m_spinner->setPixmap(m_spinnerFrames[0]);
    if (m_spinnerTimer)
        killTimer(m_spinnerTimer);
    m_spinnerTimer = startTimer(kSpinnerIntervalMs);
}

void DevicesListTextField::stopSpinner()
{
    if (m_spinnerTimer)
        killTimer(m_spinnerTimer);
    m_spinnerTimer = 0;
}

void DevicesListTextField::showBusy(const QString& text)
{
    m_lineEdit->setText(text);
    m_lineEdit->setEnabled(false);
    m_clearButton->setVisible(false);
    startSpinner();
}

void DevicesListTextField::showIdle()
{
    activeEndpointChanged(nullptr);
}

void DevicesListTextField::activeEndpointChanged(Models::SipEndpoint* endpoint)
{
    m_lineEdit->setEnabled(endpoint == nullptr);
    m_spinner->setVisible(endpoint != nullptr);
    m_clearButton->setVisible(endpoint == nullptr && !m_lineEdit->text().isEmpty());
    if (endpoint) {
        startSpinner();
        m_lineEdit->setText(endpointName(endpoint));
    } else {
        stopSpinner();
        m_lineEdit->clear();
    }
}

void DevicesListTextField::textChangedInternal(QString text)
{
    m_clearButton->setVisible(!text.isEmpty() && !m_spinner->isVisible());
    Q_EMIT textChanged(text);
}

void DevicesListTextField::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spinnerTimer || m_spinnerTimer == 0)
        return;
    m_spinnerFrame = m_spinnerFrame >= 8 ? 0 : m_spinnerFrame + 1;
    m_spinner->setPixmap(m_spinnerFrames[m_spinnerFrame]);
}

// DeviceListEntry

DeviceListEntry::DeviceListEntry(Models::SipEndpoint* endpoint, bool inSidebar, QWidget* parent)
    : ListDialogItemWithButton(QString(), QString(), QString(), parent), m_endpoint(endpoint),
      m_inSidebar(inSidebar), m_pressed(false)
{
    m_endpoint->reference(this, __FILE__, __LINE__);
    if (inSidebar) {
        m_layout->setContentsMargins(8, 12, 16, 12);
        setObjectName("sidebarItem");
        setMinimumSize(270, 56);
        m_textLabel->setMaximumWidth(180);
    } else {
        m_layout->setContentsMargins(8, 6, 16, 6);
        setMinimumSize(240, 44);
        m_textLabel->setMaximumWidth(140);
    }
    m_deleteButton = addButton(inSidebar ? ":/clear-white.png" : ":/clear.png", QString(),
                               QString(), QSize(32, 32), QSize(14, 14));
    m_deleteButton->setAccessibleName(tr("lan_tcequip_delete_device"));
    connect(m_deleteButton, &QPushButton::clicked, this, &DeviceListEntry::deletePressed);
    refreshInfo();
    connect(m_endpoint, &Models::SipEndpoint::signalInfoChanged, this,
            &DeviceListEntry::refreshInfo);
}

DeviceListEntry::~DeviceListEntry()
{
    m_endpoint->release(this, __FILE__, __LINE__);
}

int DeviceListEntry::compare(const Models::SipEndpoint* other) const
{
    return m_endpoint->compare(const_cast<Models::SipEndpoint*>(other));
}

void DeviceListEntry::refreshInfo()
{
    const uint32_t type = m_endpoint->numScreens();
    if (type == ClientCore::Models::SIP_ENDPOINT_TYPE_SINGLE_SCREEN ||
        type == ClientCore::Models::SIP_ENDPOINT_TYPE_DUAL_SCREEN)
        setIcon(QString(m_inSidebar ? ":/devices-video-system-normal.png"
                                    : ":/devices-list-videosystem.png"));
    else if (type == ClientCore::Models::SIP_ENDPOINT_TYPE_PHONE)
        setIcon(QString(m_inSidebar ? ":/devices-phone-normal.png" : ":/devices-list-phone.png"));
    char name[256] = {};
    m_endpoint->getDisplayName(name, sizeof(name));
    setText(labelTextFromCore(name, sizeof(name)));
    Q_EMIT resourceInfoChanged(m_endpoint);
}

void DeviceListEntry::deletePressed()
{
    if (Models::getActiveEndpoint(nullptr) == m_endpoint)
        Models::setActiveEndpoint(nullptr);
    m_endpoint->requestDestroy();
}

void DeviceListEntry::mousePressEvent(QMouseEvent*)
{
    m_pressed = true;
}

void DeviceListEntry::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (rect().contains(event->pos()) && m_pressed) {
        m_pressed = false;
        Q_EMIT clicked(m_endpoint);
    }
}

// DevicesList

DevicesList::DevicesList(bool inSidebar, DEVICES_LIST_TYPE type, QWidget* parent)
    : QWidget(parent), m_inSidebar(inSidebar), m_type(type)
{
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QVBoxLayout();
    inner->setSpacing(8);
    inner->setContentsMargins(12, 12, 12, 12);
    outer->addLayout(inner);

    if (type != DEVICES_LIST_TYPE_ALL) {
        m_textField = new DevicesListTextField(inSidebar, this);
        m_textField->setObjectName(inSidebar ? "inSidebar" : "inDropdown");
        m_textField->setPlaceholderText(type == DEVICES_LIST_TYPE_PHONES
                                            ? tr("lan_tcequip_type_phone_number")
                                            : tr("lan_tcequip_type_video_address"));
        connect(m_textField, &DevicesListTextField::returnPressed, this,
                &DevicesList::buttonPressed);
        connect(m_textField, &DevicesListTextField::textChanged, this,
                &DevicesList::filterResourceList);
        inner->addWidget(m_textField);
        m_button =
            new QPushButton(type == DEVICES_LIST_TYPE_PHONES ? tr("lan_tcequip_connect_phone")
                                                             : tr("lan_tcequip_connect_video"),
                            this);
        m_button->setFixedHeight(32);
        m_button->setObjectName(inSidebar ? "settingsButton" : "greyButton");
        connect(m_button, &QPushButton::clicked, this, &DevicesList::buttonPressed);
        inner->addWidget(m_button);
        m_failureMessage = new QLabel(this);
        m_failureMessage->setObjectName("failureMessage");
        outer->addWidget(m_failureMessage, 0, Qt::AlignCenter);
        m_failureMessage->hide();
    }

    m_scrollArea = new ScrollAreaHintChildSize(false, this);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    setMinimumWidth(inSidebar ? 270 : 240);

    m_entriesLayout = new QVBoxLayout();
    m_entriesLayout->setContentsMargins(0, 0, 0, 0);
    m_entriesLayout->setSpacing(0);
    m_entriesLayout->addStretch(1);
    m_entriesWidget = new SolidBackgroundWidget(m_scrollArea);
    m_entriesWidget->setLayout(m_entriesLayout);

    if (Models::SipEndpointList* list = Models::getEndpointList()) {
        list->enumerate(this);
        connect(list, &Models::SipEndpointList::signalResourceAdded, this,
                &DevicesList::resourceAdded);
        connect(list, &Models::SipEndpointList::signalResourceRemoved, this,
                &DevicesList::resourceRemoved);
    }
    activeEndpointChanged(Models::getActiveEndpoint(nullptr));
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &DevicesList::activeEndpointChanged);

    m_scrollArea->setWidget(m_entriesWidget);
    outer->addWidget(m_scrollArea, 1000);
    outer->addStretch(1);
}

DevicesList::~DevicesList()
{
    if (m_endpoint)
        m_endpoint->release(this, __FILE__, __LINE__);
}

std::vector<DeviceListEntry*> DevicesList::rows() const
{
    std::vector<DeviceListEntry*> rows;
    for (int i = 0; i < m_entriesLayout->count(); ++i)
        if (auto* row = qobject_cast<DeviceListEntry*>(m_entriesLayout->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

void DevicesList::object(ClientCore::Models::ServerObject* object)
{
    if (auto* endpoint = dynamic_cast<Models::SipEndpoint*>(object))
        resourceAdded(endpoint);
}

void DevicesList::changed()
{
    updateGeometry();
    Q_EMIT sizeChanged();
}

int DevicesList::getResourceIndex(Models::SipEndpoint* endpoint) const
{
    if (!endpoint)
        return 0;
    for (int i = int(m_entries.size()); i >= 1; --i) {
        QLayoutItem* item = m_entriesLayout->itemAt(i - 1);
        auto* row = item ? qobject_cast<DeviceListEntry*>(item->widget()) : nullptr;
        if (row && row->endpoint() != endpoint && row->compare(endpoint) < 0)
            return i;
    }
    return 0;
}

void DevicesList::resourceAdded(Models::SipEndpoint* resource)
{
    if (resource && !m_entries.count(resource) && admits(m_type, resource->numScreens())) {
        auto* row = new DeviceListEntry(resource, m_inSidebar, m_entriesWidget);
        connect(row, QOverload<Models::SipEndpoint*>::of(&DeviceListEntry::clicked), this,
                &DevicesList::entryClickedSlot);
        connect(row, &DeviceListEntry::resourceInfoChanged, this, &DevicesList::moveResourceWidget);
        m_entriesLayout->insertWidget(getResourceIndex(resource), row);
        m_entries[resource] = row;
        if (m_textField && !m_textField->text().isEmpty() && !m_busy)
            row->setVisible(
                resource->matchesSearchString(m_textField->text().toUtf8().constData()));
    }
    changed();
}

void DevicesList::resourceRemoved(Models::SipEndpoint* resource)
{
    auto found = m_entries.find(resource);
    if (found != m_entries.end()) {
        DeviceListEntry* row = found->second;
        m_entries.erase(found);
        m_entriesLayout->removeWidget(row);
        delete row;
    }
    changed();
}

void DevicesList::moveResourceWidget(Models::SipEndpoint* resource)
{
    auto found = m_entries.find(resource);
    if (!resource || found == m_entries.end())
        return;
    m_entriesLayout->removeWidget(found->second);
    m_entriesLayout->insertWidget(getResourceIndex(resource), found->second);
}

void DevicesList::filterResourceList(QString text)
{
    if (m_failureMessage && !text.isEmpty())
        m_failureMessage->hide();
    const QByteArray utf8 = text.toUtf8();
    for (auto& [endpoint, row] : m_entries)
        row->setVisible(endpoint->matchesSearchString(utf8.constData()));
    changed();
}

void DevicesList::entryClickedSlot(Models::SipEndpoint* endpoint)
{
    if (m_textField)
        m_textField->showBusy(endpointName(endpoint));
    Q_EMIT entryClicked(endpoint);
    m_busy = true;
    updateWidgets();
}

void DevicesList::buttonPressed()
{
    if (Models::getActiveEndpoint(nullptr)) {
        Models::setActiveEndpoint(nullptr);
    } else {
        if (!m_textField)
            return;
        const QString text = m_textField->text();
        // Nothing to connect to: the field's own prompt says what is missing.
        if (text.isEmpty()) {
            m_failureMessage->setText(m_textField->lineEdit()->placeholderText());
            m_failureMessage->show();
            changed();
            return;
        }
        if (!m_busy) {
            Models::SipEndpoint* device = Models::createEndpoint(
                {this, __FILE__, __LINE__}, text.toUtf8().constData(), text.toLatin1().constData(),
                m_type == DEVICES_LIST_TYPE_PHONES
                    ? ClientCore::Models::SIP_ENDPOINT_TYPE_PHONE
                    : ClientCore::Models::SIP_ENDPOINT_TYPE_SINGLE_SCREEN);
            m_failureMessage->hide();
            // Without a device nothing is under way: the list stays browsing.
            if (!device)
                return;
            m_textField->showBusy(text);
            Q_EMIT entryClicked(device);
            device->release(this, __FILE__, __LINE__);
        }
    }
    m_busy = !m_busy;
    // Cancelling a pick that no device took up frees the field again.
    if (!m_busy)
        m_textField->showIdle();
    updateWidgets();
}

void DevicesList::updateWidgets()
{
    if (!m_button)
        return;
    m_scrollArea->setVisible(!m_busy);
    if (m_busy)
        m_button->setText(tr("lan_button_cancel"));
    else
        m_button->setText(m_type == DEVICES_LIST_TYPE_PHONES ? tr("lan_tcequip_connect_phone")
                                                             : tr("lan_tcequip_connect_video"));
}

void DevicesList::activeEndpointChanged(Models::SipEndpoint* endpoint)
{
    if (m_endpoint) {
        disconnect(m_endpoint, nullptr, this, nullptr);
        m_endpoint->release(this, __FILE__, __LINE__);
    }
    m_endpoint = endpoint;
    if (m_endpoint) {
        m_endpoint->reference(this, __FILE__, __LINE__);
        connect(m_endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
                &DevicesList::endpointStateChanged);
    }
    if (m_button) {
        m_busy = endpoint != nullptr;
        updateWidgets();
    }
    changed();
}

void DevicesList::endpointStateChanged(bool) {}

} // namespace Ui
} // namespace PcClient
