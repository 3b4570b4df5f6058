#include "clients/pc/ui/home/home_member_list.h"

#include "client_core/branding/jid_mangling.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/home/home_internal.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

// Space an entry takes beyond its own width, and the width kept free at the list's right.
const int ENTRY_GAP = 15;
const int RIGHT_MARGIN = 60;
// Width the entry field needs to share the last row.
const int FIELD_MIN_WIDTH = 120;
const int ROW_HEIGHT = 33;

void restyle(QWidget* widget, const char* name)
{
    widget->setObjectName(name);
    widget->setStyleSheet(QString());
}

QString methodAddress(const ClientCore::Models::ContactMethod* method)
{
    if (method->getType() == ClientCore::Models::CONTACT_METHOD_TYPE_XMPP) {
        ClientCore::Branding::BrandingData options;
        Models::ModelBase::getBrandingOptions(&options);
        return QString::fromStdString(
            ClientCore::Branding::demangleJid(method->getAddress(), &options));
    }
    return QString::fromStdString(method->getAddress());
}

} // namespace

// ---- MemberListEntry ----

MemberListEntry::MemberListEntry(Models::Contact* contact,
                                 ClientCore::Models::ContactMethod* method, QWidget* parent)
    : SolidBackgroundWidget(parent), m_nameLabel(richTextLabel(this)),
      m_methodLabel(richTextLabel(this)), m_arrowLabel(new QLabel(this)), m_contact(contact),
      m_editable(false), m_methodsSelectable(false), m_highlighted(false), m_position(-1),
      m_row(-1), m_method(nullptr), m_conference()
{
    // A call participant may have no contact yet (a guest); it may take one later (takeContact).
    if (m_contact)
        m_contact->reference(this, __FILE__, __LINE__);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(8);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_nameLabel->setText(getDisplayName());
    layout->addWidget(m_nameLabel);
    m_methodLabel->hide();
    layout->addWidget(m_methodLabel);
    m_arrowLabel->setPixmap(QIcon(":/arrow-down-little.png").pixmap(6, 5));
    m_arrowLabel->hide();
    layout->addWidget(m_arrowLabel);
    setMinimumHeight(24);
    setHighlighted(false);
    methodChosen(method || !m_contact ? method : m_contact->getContactMethod());
    hide();
}

MemberListEntry::MemberListEntry(
    const QString& uri, const ZvManagementClientMessages::ConferenceUriLookupResultRequest* details,
    QWidget* parent)
    : SolidBackgroundWidget(parent), m_nameLabel(richTextLabel(this)),
      m_methodLabel(richTextLabel(this)), m_arrowLabel(nullptr), m_contact(nullptr),
      m_editable(false), m_methodsSelectable(false), m_highlighted(false), m_position(-1),
      m_row(-1), m_method(nullptr), m_conference(*details), m_uri(uri)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    m_nameLabel->setText(labelTextFromCore(m_conference.m_name, sizeof(m_conference.m_name)));
    layout->addWidget(m_nameLabel);
    m_methodLabel->hide();
    layout->addWidget(m_methodLabel);
    setMinimumHeight(24);
    setHighlighted(false);
    hide();
}

MemberListEntry::~MemberListEntry()
{
    if (m_contact)
        m_contact->release(this, __FILE__, __LINE__);
}

void MemberListEntry::takeContact(Models::Contact* contact)
{
    if (m_contact || !contact)
        return;
    m_contact = contact;
    m_contact->reference(this, __FILE__, __LINE__);
}

bool MemberListEntry::shouldRemoveContact() const
{
    return true;
}

void MemberListEntry::refreshHighlight()
{
    applyObjectName("NOThighlighted");
}

QString MemberListEntry::getDisplayName()
{
    if (!m_contact)
        return QString();
    char name[256] = {};
    m_contact->getDisplayName(name, sizeof(name));
    return labelTextFromCore(name, sizeof(name));
}

void MemberListEntry::showContactPopupWindow()
{
    if (!m_contact)
        return;
    HomeScreenContactPopupWindow* popup =
        new HomeScreenContactPopupWindow(m_contact, QString(), nullptr);
    connect(popup, &HomeScreenContactPopupWindow::popupClosing, this,
            &MemberListEntry::highlightSlot);
    popup->move(mapToGlobal(QPoint(0, 32)));
    popup->exec();
    delete popup;
}

bool MemberListEntry::compare(MemberListEntry* other)
{
    return getDisplayName().toLower() < other->getDisplayName().toLower();
}

bool MemberListEntry::lessThan(MemberListEntry* a, MemberListEntry* b)
{
    return a->compare(b);
}

bool MemberListEntry::getConference(
    ZvManagementClientMessages::ConferenceUriLookupResultRequest* details, QString* uri) const
{
    if (m_contact)
        return false;
    *details = m_conference;
    *uri = m_uri;
    return true;
}

void MemberListEntry::applyObjectName(const char* name)
{
    restyle(this, name);
}

void MemberListEntry::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    applyObjectName(highlighted ? "highlighted"
                                : (m_editable ? "EditableNOTHighlighted" : "NOThighlighted"));
}

void MemberListEntry::setEditable(bool editable, bool methodsSelectable)
{
    m_editable = editable;
    m_methodsSelectable = methodsSelectable;
    if (m_arrowLabel)
        m_arrowLabel->setVisible(m_contact && editable && methodsSelectable &&
                                 m_contact->enumerateCallableContactMethods(nullptr) > 1);
    setHighlighted(m_highlighted);
}

void MemberListEntry::methodChosen(const ClientCore::Models::ContactMethod* method)
{
    m_method = method;
    if (!m_contact)
        return;
    if (!method || method == m_contact->getContactMethod()) {
        m_methodLabel->hide();
        return;
    }
    m_methodLabel->setText(labelText(QString("(%1)").arg(methodAddress(method))));
    m_methodLabel->show();
}

void MemberListEntry::removeClicked()
{
    if (shouldRemoveContact())
        Q_EMIT removeChosen(this);
}

void MemberListEntry::refreshDisplayName()
{
    m_nameLabel->setText(getDisplayName());
}

QString MemberListEntry::nameText() const
{
    return m_nameLabel->text();
}

bool MemberListEntry::methodLabelShown() const
{
    return !m_methodLabel->isHidden();
}

QString MemberListEntry::methodText() const
{
    return m_methodLabel->text();
}

bool MemberListEntry::arrowShown() const
{
    return m_arrowLabel && !m_arrowLabel->isHidden();
}

void MemberListEntry::mousePressEvent(QMouseEvent* event)
{
    applyObjectName(m_highlighted ? "highlightedClicked" : "NOThighlightedClicked");
    if (!m_editable) {
        showContactPopupWindow();
        return;
    }
    HomeScreenMemberListContactMethodChooser chooser(m_contact, m_method, m_methodsSelectable,
                                                     nullptr);
    if (m_contact && m_methodsSelectable)
        connect(&chooser, &HomeScreenMemberListContactMethodChooser::methodChosen, this,
                &MemberListEntry::methodChosen);
    connect(&chooser, &HomeScreenMemberListContactMethodChooser::removeChosen, this,
            &MemberListEntry::removeClicked);
    connect(&chooser, &HomeScreenMemberListContactMethodChooser::chooserClosing, this,
            &MemberListEntry::highlightSlot);
    chooser.exec(event->globalPos());
}

QPixmap MemberListEntry::getPicture(const QSize& size) const
{
    const qreal ratio = QGuiApplication::primaryScreen()
                            ? QGuiApplication::primaryScreen()->devicePixelRatio()
                            : 1.0;
    QPixmap pixmap(int(32 * ratio), int(32 * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QRadialGradient gradient(50, 50, 50, 50, 50);
        gradient.setColorAt(0, QColor(236, 39, 39));
        gradient.setColorAt(1, QColor(192, 16, 16));
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(0, 0, 32, 32), 3, 3);
        QPixmap icon(ratio == 2 ? ":/avatar-icon-meetroom@2x.png" : ":/avatar-icon-meetroom.png");
        painter.drawPixmap(QRect(0, 0, 32, 32), icon);
    }
    if (size.isValid() &&
        (pixmap.width() > size.width() * ratio || pixmap.height() > size.height() * ratio)) {
        QPixmap scaled = pixmap.scaled(int(std::lround(size.width() * ratio)),
                                       int(std::lround(size.height() * ratio)), Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        return scaled;
    }
    return pixmap;
}

// ---- HomeScreenMemberListWidget ----

HomeScreenMemberListWidget::HomeScreenMemberListWidget(bool usersOnly, bool editable,
                                                       QWidget* popupParent, QWidget* parent)
    : SolidBackgroundWidget(parent), m_usersOnly(usersOnly), m_editable(editable),
      m_expanded(editable), m_moreMenuOpen(false), m_layoutEnabled(true), m_inLayout(false),
      m_mayCreateCalls(true), m_scrollArea(nullptr), m_scrollingWidget(nullptr),
      m_rowsLayout(nullptr), m_edit(nullptr), m_moreButton(nullptr), m_moreMenu(nullptr),
      m_expandButton(nullptr)
{
    QHBoxLayout* outer = new QHBoxLayout(this);
    if (editable)
        outer->setContentsMargins(4, 0, 4, 0);
    else
        outer->setContentsMargins(4, 12, 4, 12);
    outer->setSpacing(0);

    m_scrollArea = new ScrollArea(false, this);
    m_scrollingWidget = new QWidget();
    m_scrollingWidget->setObjectName("scrollingWidget");
    m_rowsLayout = new QVBoxLayout(m_scrollingWidget);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setWidget(m_scrollingWidget);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scrollArea, 1);

    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalUserProfileReceived, this,
            &HomeScreenMemberListWidget::userProfileReceived);

    if (editable) {
        m_edit = new MemberListEdit(usersOnly, this, popupParent, this);
        connect(m_edit, &MemberListEdit::contactChosen, this,
                &HomeScreenMemberListWidget::contactAdded);
        connect(m_edit, &MemberListEdit::conferenceChosen, this,
                &HomeScreenMemberListWidget::conferenceAdded);
        connect(this, &HomeScreenMemberListWidget::showNoPlaceholderText, m_edit,
                &MemberListEdit::setNoPlaceholderText);
        connect(m_edit, &MemberListEdit::deletePreviousMember, this,
                &HomeScreenMemberListWidget::deletePreviousMember);
        connect(m_edit, &MemberListEdit::lookupFinished, this,
                &HomeScreenMemberListWidget::lookupFinished);
        connect(m_edit, &MemberListEdit::makeCall, this, &HomeScreenMemberListWidget::makeCall);
        connect(m_edit, &MemberListEdit::conferenceFound, this,
                &HomeScreenMemberListWidget::conferenceFound);
        connect(m_edit, &QLineEdit::textChanged, this, &HomeScreenMemberListWidget::textChanged);
        connect(this, &HomeScreenMemberListWidget::membersChanged, m_edit,
                &MemberListEdit::updatePlaceholderText);
        setFocusProxy(m_edit);
        setObjectName("canEdit");

        m_moreButton = new QToolButton(this);
        m_moreButton->setIconSize(QSize(16, 16));
        m_moreButton->setIcon(QIcon(":/add-person-normal.png"));
        m_moreButton->setObjectName("moreButton");
        m_moreButton->setToolTip(tr("lan_management_view_button_add_more"));
        m_moreMenu = new MagicMenu(nullptr, m_moreButton, m_scrollingWidget);
        m_moreMenu->setObjectName("moreMenu");
        MemberListContactList* contacts = new MemberListContactList(usersOnly, this, m_moreMenu);
        m_moreMenu->setWidget(contacts);
        connect(this, &HomeScreenMemberListWidget::membersChanged, contacts,
                &MemberListContactList::menuShown);
        connect(m_moreMenu, &QMenu::aboutToShow, this,
                &HomeScreenMemberListWidget::moreButtonClicked);
        connect(m_moreMenu, &QMenu::aboutToHide, this,
                &HomeScreenMemberListWidget::moreButtonClicked);
        connect(contacts, &MemberListContactList::chosen, this,
                [this](Models::Contact* c) { contactAdded(c); });
        connect(contacts,
                static_cast<void (MemberListContactList::*)(bool)>(
                    &MemberListContactList::hasAnyContacts),
                this, &HomeScreenMemberListWidget::contactListHasContacts);
        m_moreButton->setMenu(m_moreMenu);
        m_moreButton->setPopupMode(QToolButton::InstantPopup);
        outer->addWidget(m_moreButton, 0, Qt::AlignBottom);
    }

    m_expandButton = new QPushButton(this);
    m_expandButton->setCheckable(true);
    m_expandButton->setIcon(QIcon(":/more-small.png"));
    m_expandButton->setIconSize(QSize(21, 5));
    m_expandButton->setToolTip(tr("lan_management_view_member_list_expand_tooltip"));
    m_expandButton->setObjectName("expandButton");
    m_expandButton->setFixedSize(45, 24);
    connect(m_expandButton, &QPushButton::clicked, this,
            &HomeScreenMemberListWidget::expandButtonPressed);
    outer->addWidget(m_expandButton, 0, Qt::AlignTop);

    userProfileReceived();
}

HomeScreenMemberListWidget::~HomeScreenMemberListWidget()
{
    if (m_edit)
        m_edit->cancelLookup();
}

MemberListEntry* HomeScreenMemberListWidget::createEntry(Models::Contact* contact,
                                                         ClientCore::Models::ContactMethod* method)
{
    return new MemberListEntry(contact, method, m_scrollingWidget);
}

bool HomeScreenMemberListWidget::hasContact(Models::Contact* contact) const
{
    if (!contact)
        return false;
    for (MemberListEntry* entry : m_entries)
        if (entry->getContact() == contact)
            return true;
    return false;
}

bool HomeScreenMemberListWidget::hasDirectoryResult(
    const ZvManagementClientMessages::DirectoryServiceRecord* record) const
{
    for (MemberListEntry* entry : m_entries)
        if (entry->getContact() && entry->getContact()->matchesDirectoryRecord(record))
            return true;
    return false;
}

bool HomeScreenMemberListWidget::getConference(
    ZvManagementClientMessages::ConferenceUriLookupResultRequest* details, QString* uri) const
{
    if (m_entries.size() != 1)
        return false;
    return m_entries.front()->getConference(details, uri);
}

int HomeScreenMemberListWidget::enumerateMembers(MemberListEnumerator* enumerator) const
{
    if (enumerator)
        for (MemberListEntry* entry : m_entries)
            enumerator->member(entry->getContact(), entry->getMethod());
    return m_entries.size();
}

void HomeScreenMemberListWidget::addContact(Models::Contact* contact)
{
    if (!contact || hasContact(contact))
        return;
    addEntry(createEntry(contact, nullptr));
}

void HomeScreenMemberListWidget::addEntry(MemberListEntry* entry)
{
    connect(entry, &MemberListEntry::removeChosen, this, &HomeScreenMemberListWidget::deleteMember);
    entry->setEditable(m_editable, !m_usersOnly);
    m_entries.append(entry);
    if (!m_editable)
        std::sort(m_entries.begin(), m_entries.end(), &MemberListEntry::lessThan);
    layoutEntries();
    Q_EMIT membersChanged(m_entries.size());
}

void HomeScreenMemberListWidget::takeOut(MemberListEntry* entry)
{
    if (entry->getRow() >= 0 && size_t(entry->getRow()) < m_rows.size())
        m_rows[entry->getRow()]->removeWidget(entry);
    entry->setRow(-1);
    entry->setPosition(-1);
    entry->hide();
}

void HomeScreenMemberListWidget::removeEntry(MemberListEntry* entry)
{
    if (!m_entries.removeOne(entry))
        return;
    takeOut(entry);
    layoutEntries();
    Q_EMIT membersChanged(m_entries.size());
}

void HomeScreenMemberListWidget::clearEntries()
{
    for (MemberListEntry* entry : m_entries) {
        takeOut(entry);
        entry->deleteLater();
    }
    m_entries.clear();
}

void HomeScreenMemberListWidget::moveEntries()
{
    if (m_editable)
        return;
    std::sort(m_entries.begin(), m_entries.end(), &MemberListEntry::lessThan);
    layoutEntries();
}

bool HomeScreenMemberListWidget::pressReturn()
{
    if (!m_edit)
        return false;
    if (!m_edit->text().isEmpty())
        m_edit->pressedReturn();
    return !m_edit->doingLookup();
}

void HomeScreenMemberListWidget::contract()
{
    if (!m_expanded)
        return;
    m_expanded = false;
    m_expandButton->setChecked(false);
    m_expandButton->setToolTip(tr("lan_management_view_member_list_expand_tooltip"));
    layoutEntries();
}

void HomeScreenMemberListWidget::setLayoutEnabled(bool enabled)
{
    if (enabled == m_layoutEnabled)
        return;
    m_layoutEnabled = enabled;
    if (enabled)
        layoutEntries();
}

QSize HomeScreenMemberListWidget::sizeHint() const
{
    return QSize(m_scrollingWidget->width() + 20,
                 m_scrollingWidget->height() + 18 + (m_editable ? 5 : 0));
}

int HomeScreenMemberListWidget::entryFieldRow() const
{
    if (!m_edit)
        return -1;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->indexOf(m_edit) >= 0)
            return int(i);
    return -1;
}

QHBoxLayout* HomeScreenMemberListWidget::rowAt(size_t index)
{
    while (m_rows.size() <= index) {
        QHBoxLayout* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addStretch(1);
        m_rows.push_back(row);
        m_rowsLayout->addLayout(row);
    }
    return m_rows[index];
}

void HomeScreenMemberListWidget::layoutEntries()
{
    if (m_inLayout || !m_layoutEnabled)
        return;
    m_inLayout = true;
    setUpdatesEnabled(false);
    // The strip is hidden while it changes; hiding the list itself would also close the entry
    // field's search pop-up.
    const bool stripShown = !m_scrollingWidget->isHidden();
    m_scrollingWidget->hide();
    if (m_edit)
        for (QHBoxLayout* row : m_rows)
            row->removeWidget(m_edit);

    const int available = width() - RIGHT_MARGIN;
    size_t row = 0;
    rowAt(0);
    int column = 0;
    int used = 0;
    bool overflow = false;
    m_expandButton->hide();
    for (MemberListEntry* entry : m_entries) {
        if (overflow) {
            takeOut(entry);
            continue;
        }
        const int need = entry->sizeHint().width() + ENTRY_GAP;
        if (need > available - used) {
            if (!m_editable) {
                m_expandButton->show();
                if (!m_expanded) {
                    takeOut(entry);
                    overflow = true;
                    continue;
                }
            }
            ++row;
            rowAt(row);
            column = 0;
            used = 0;
        }
        QHBoxLayout* current = m_rows[row];
        if (entry->getRow() != int(row) || entry->getPosition() != column ||
            current->indexOf(entry) != column) {
            if (entry->getRow() >= 0 && size_t(entry->getRow()) < m_rows.size())
                m_rows[entry->getRow()]->removeWidget(entry);
            current->insertWidget(column, entry);
            entry->setRow(int(row));
        }
        entry->setPosition(column);
        entry->show();
        used += need;
        ++column;
    }
    if (!overflow && m_editable && available - used < FIELD_MIN_WIDTH) {
        ++row;
        rowAt(row);
    }
    if (m_edit)
        m_rows[row]->addWidget(m_edit, 100);
    while (m_rows.size() > row + 1) {
        QHBoxLayout* last = m_rows.back();
        m_rows.pop_back();
        m_rowsLayout->removeItem(last);
        delete last;
    }
    if (stripShown)
        m_scrollingWidget->show();
    setUpdatesEnabled(true);

    const int n = int(row) + 1;
    m_scrollingWidget->setFixedHeight(ROW_HEIGHT * n + (m_editable ? 5 : 0));
    const int natural = ROW_HEIGHT * n + (m_editable ? 5 : 24);
    if (m_usersOnly) {
        setMaximumHeight(natural <= 280 ? natural : 300);
    } else if (row < 3) {
        Q_EMIT numberRowsChanged(int(row));
        setMaximumHeight(natural);
    } else {
        Q_EMIT numberRowsChanged(3);
        setMaximumHeight(132 + (m_editable ? 5 : 0));
    }
    m_scrollingWidget->resize(width() - RIGHT_MARGIN, minimumHeight());
    m_inLayout = false;
}

void HomeScreenMemberListWidget::contactAdded(Models::Contact* contact,
                                              ClientCore::Models::ContactMethod* method)
{
    if (!contact || (!m_mayCreateCalls && !m_usersOnly))
        return;
    if (m_edit)
        m_edit->clear();
    if (m_entries.size() == 1 && !m_entries.front()->getContact()) {
        clearEntries();
        Q_EMIT conferenceStateChanged(false);
    }
    if (hasContact(contact))
        return;
    addEntry(createEntry(contact, method));
    Q_EMIT showNoPlaceholderText(false, m_entries.size());
    Q_EMIT somethingEntered(true);
}

void HomeScreenMemberListWidget::conferenceAdded(
    QString uri, const ZvManagementClientMessages::ConferenceUriLookupResultRequest* details)
{
    if (m_edit)
        m_edit->clear();
    if (!m_entries.isEmpty()) {
        OrvikDialogBox box(tr("lan_new_call_meetroom_confirmation_title")
                               .arg(textFromCore(details->m_name, sizeof(details->m_name))),
                           tr("lan_new_call_meetroom_confirmation_body"), tr("lan_button_cancel"),
                           tr("lan_button_continue"), OrvikDialogBox::ACCEPT_BUTTON_COLOUR_GREEN,
                           this);
        if (box.exec() != QDialog::Accepted)
            return;
        clearEntries();
    }
    addEntry(new MemberListEntry(uri, details, m_scrollingWidget));
    Q_EMIT conferenceStateChanged(true);
    Q_EMIT somethingEntered(true);
    Q_EMIT showNoPlaceholderText(true, m_entries.size());
}

void HomeScreenMemberListWidget::deleteMember(MemberListEntry* entry)
{
    if (!m_entries.removeOne(entry))
        return;
    takeOut(entry);
    entry->deleteLater();
    if (m_entries.isEmpty() && (!m_edit || m_edit->text().isEmpty()))
        Q_EMIT somethingEntered(false);
    layoutEntries();
    Q_EMIT showNoPlaceholderText(false, m_entries.size());
    Q_EMIT membersChanged(m_entries.size());
}

void HomeScreenMemberListWidget::deletePreviousMember()
{
    if (!m_entries.isEmpty()) {
        MemberListEntry* last = m_entries.back();
        if (!last->getContact())
            Q_EMIT conferenceStateChanged(false);
        if (last->shouldRemoveContact()) {
            m_entries.removeLast();
            takeOut(last);
            last->deleteLater();
            layoutEntries();
        }
        Q_EMIT showNoPlaceholderText(false, m_entries.size());
    }
    if (m_entries.isEmpty())
        Q_EMIT somethingEntered(false);
    Q_EMIT membersChanged(m_entries.size());
    if (m_edit)
        m_edit->setFocus(Qt::OtherFocusReason);
}

void HomeScreenMemberListWidget::expandButtonPressed()
{
    m_expanded = !m_expanded;
    m_expandButton->setChecked(m_expanded);
    m_expandButton->setToolTip(m_expanded ? tr("lan_management_view_member_list_close_tooltip")
                                          : tr("lan_management_view_member_list_expand_tooltip"));
    layoutEntries();
}

void HomeScreenMemberListWidget::moreButtonClicked()
{
    m_moreMenuOpen = !m_moreMenuOpen;
    m_moreButton->setIcon(
        QIcon(m_moreMenuOpen ? ":/add-person-active.png" : ":/add-person-normal.png"));
}

void HomeScreenMemberListWidget::textChanged(QString text)
{
    if (m_entries.isEmpty())
        Q_EMIT somethingEntered(!text.isEmpty());
    Q_EMIT conferenceFound(true);
}

void HomeScreenMemberListWidget::contactListHasContacts(bool anyContacts)
{
    if (m_moreButton)
        m_moreButton->setVisible(anyContacts && m_editable && (m_mayCreateCalls || m_usersOnly));
}

void HomeScreenMemberListWidget::userProfileReceived()
{
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    m_mayCreateCalls = profile.m_canCreateCall;
    if (m_moreButton)
        m_moreButton->setVisible(m_mayCreateCalls || m_usersOnly);
}

void HomeScreenMemberListWidget::resizeEvent(QResizeEvent* event)
{
    SolidBackgroundWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        layoutEntries();
}

void HomeScreenMemberListWidget::hideEvent(QHideEvent* event)
{
    SolidBackgroundWidget::hideEvent(event);
    if (m_edit)
        Q_EMIT m_edit->escapePressed();
}

// ---- HomeScreenMemberListContactMethodChooser ----

HomeScreenMemberListContactMethodChooser::HomeScreenMemberListContactMethodChooser(
    const Models::Contact* contact, const ClientCore::Models::ContactMethod* selected,
    bool showMethods, QWidget* parent)
    : SlightlyDroopyMenu(parent), m_selected(selected), m_closingAction(new QAction(this))
{
    if (!contact)
        showMethods = false;
    ListDialogItemWithTextMoved* remove = new ListDialogItemWithTextMoved(
        labelText(tr("lan_participant_list_button_remove")), showMethods ? 52 : 0, this);
    remove->setObjectName("removeButton");
    connect(remove, &QPushButton::clicked, this,
            &HomeScreenMemberListContactMethodChooser::removeClicked);
    QWidgetAction* removeAction = new QWidgetAction(this);
    removeAction->setDefaultWidget(remove);
    if (showMethods) {
        remove->setMinimumHeight(56);
        contact->enumerateContactMethods(this);
    } else {
        remove->setMinimumSize(88, 44);
    }
    addAction(removeAction);
    m_closingAction->setVisible(false);
    addAction(m_closingAction);
    connect(m_closingAction, &QAction::triggered, this,
            &HomeScreenMemberListContactMethodChooser::closingActionTriggered);
}

void HomeScreenMemberListContactMethodChooser::contactMethod(
    ClientCore::Models::ContactMethod* method)
{
    if (method->getType() == ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL)
        return;
    HomeScreenMemberListContactMethodChooserMethod* row =
        new HomeScreenMemberListContactMethodChooserMethod(method, this);
    connect(row, &HomeScreenMemberListContactMethodChooserMethod::chosen, this,
            &HomeScreenMemberListContactMethodChooser::methodClicked);
    row->setChecked(method == m_selected);
    QWidgetAction* action = new QWidgetAction(this);
    action->setDefaultWidget(row);
    addAction(action);
}

void HomeScreenMemberListContactMethodChooser::methodClicked(
    const ClientCore::Models::ContactMethod* method)
{
    Q_EMIT methodChosen(method);
    m_closingAction->trigger();
}

void HomeScreenMemberListContactMethodChooser::removeClicked()
{
    Q_EMIT removeChosen();
    m_closingAction->trigger();
}

void HomeScreenMemberListContactMethodChooser::hideEvent(QHideEvent* event)
{
    SlightlyDroopyMenu::hideEvent(event);
    m_closingAction->trigger();
}

void HomeScreenMemberListContactMethodChooser::closingActionTriggered()
{
    Q_EMIT chooserClosing();
    close();
}

HomeScreenMemberListContactMethodChooserMethod::HomeScreenMemberListContactMethodChooserMethod(
    const ClientCore::Models::ContactMethod* method, QWidget* parent)
    : ListDialogItem(QString(), QString(), QString(), parent), m_method(method)
{
    setMinimumSize(212, 56);
    setMaximumWidth(400);
    setText(labelText(methodAddress(method)));
    setSubtext(labelText(QString::fromStdString(method->getLabel())));
    switch (method->getType()) {
    case ClientCore::Models::CONTACT_METHOD_TYPE_XMPP:
    case ClientCore::Models::CONTACT_METHOD_TYPE_SIP:
        ListDialogItem::setIcon(QString(":/contact-method-video.png"));
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_PHONE:
        ListDialogItem::setIcon(QString(":/contact-method-phone.png"));
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL:
        ListDialogItem::setIcon(QString(":/contact-method-email.png"));
        break;
    default:
        break;
    }
}

void HomeScreenMemberListContactMethodChooserMethod::mousePressEvent(QMouseEvent*)
{
    Q_EMIT chosen(m_method);
}

// ---- MemberListContactList ----

MemberListContactList::MemberListContactList(bool usersOnly, HomeScreenMemberListWidget* list,
                                             QWidget* parent)
    : MagicMenuWidget(parent), m_list(list), m_usersOnly(usersOnly), m_body(nullptr)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setObjectName("memberList");
    ScrollArea* area = new ScrollArea(false, this);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body = new MemberListContactSearchBody(usersOnly, nullptr, list, this);
    area->setWidget(m_body);
    layout->addWidget(area);
    connect(m_body, &MemberListContactSearchBody::chosen, this,
            &MemberListContactList::contactChosen);
    connect(m_body, &MemberListContactSearchBody::numContactsShownChanged, this,
            &MemberListContactList::numContactsShownChanged);
}

bool MemberListContactList::hasAnyContacts() const
{
    return m_body->getNumContactsShown() > 0;
}

QSize MemberListContactList::sizeHint() const
{
    const QSize body = m_body->sizeHint();
    return QSize(body.width() < 290 ? body.width() + 10 : 300,
                 body.height() < 300 ? body.height() : 300);
}

void MemberListContactList::menuShown()
{
    m_body->setSearchString(QString(""));
}

void MemberListContactList::contactChosen(Models::Contact* contact)
{
    Q_EMIT chosen(contact);
    Q_EMIT trigger();
}

void MemberListContactList::numContactsShownChanged(uint32_t numContacts)
{
    m_body->adjustSize();
    updateGeometry();
    if (parentWidget())
        parentWidget()->adjustSize();
    Q_EMIT hasAnyContacts(numContacts != 0);
}

} // namespace Ui
} // namespace PcClient
