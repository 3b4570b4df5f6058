#include "clients/pc/ui/home/home_contact_editor.h"

#include "client_core/branding/jid_mangling.h"
#include "clients/pc/models/jid_support.h"
#include "clients/pc/ui/home/home_contact_info.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <vector>

namespace PcClient {
namespace Ui {

using ClientCore::Models::ContactMethod;

namespace {

const unsigned LABEL_HOME = 1, LABEL_WORK = 2, LABEL_MOBILE = 4, LABEL_LYNC = 8, LABEL_SKYPE = 16,
               LABEL_OTHER = 32;

QFrame* editorSeparator(QWidget* parent)
{
    QFrame* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName("lineOnLightGrey");
    return line;
}

QLineEdit* editorField(QWidget* parent)
{
    QLineEdit* field = new QLineEdit(parent);
    field->setMaximumSize(256, 32);
    return field;
}

ContactMethodBoxItem* boxItemOf(QAction* action)
{
    auto* widgetAction = qobject_cast<QWidgetAction*>(action);
    return widgetAction ? static_cast<ContactMethodBoxItem*>(widgetAction->defaultWidget())
                        : nullptr;
}

} // namespace

// ---- PhoneNumberValidator ----

QValidator::State PhoneNumberValidator::validate(QString& input, int&) const
{
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        if ((c >= '0' && c <= '9') || c == ' ' || c == '#' || c == '(' || c == ')' || c == '*' ||
            c == '-' || c == '.' || (c == '+' && i == 0))
            continue;
        return Invalid;
    }
    return Acceptable;
}

// ---- ContactMethodBoxItem ----

ContactMethodBoxItem::ContactMethodBoxItem(const QString& text, QWidget* parent)
    : CheckableListDialogItem(text, parent)
{
    // Plain text: a stored label may hold "<".
    m_textLabel->setTextFormat(Qt::PlainText);
    setMinimumSize(120, 32);
}

// ---- ContactMethodBox ----

ContactMethodBox::ContactMethodBox(unsigned int labels, const QString& label, QWidget* parent)
    : QPushButton(parent), m_menu(new QMenu(this))
{
    static const struct
    {
        unsigned bit;
        const char* key;
    } entries[] = {{LABEL_HOME, QT_TR_NOOP("lan_contacts_label_home")},
                   {LABEL_WORK, QT_TR_NOOP("lan_contacts_label_work")},
                   {LABEL_MOBILE, QT_TR_NOOP("lan_contacts_label_mobile")},
                   {LABEL_LYNC, QT_TR_NOOP("lan_contacts_label_lync")},
                   {LABEL_SKYPE, QT_TR_NOOP("lan_contacts_label_skype")},
                   {LABEL_OTHER, QT_TR_NOOP("lan_contacts_label_other")}};
    for (const auto& entry : entries)
        if (labels & entry.bit)
            addItem(tr(entry.key));
    const QList<QAction*> actions = m_menu->actions();
    m_default = actions.isEmpty() ? nullptr : static_cast<QWidgetAction*>(actions.first());
    m_active = m_default;
    if (!label.isEmpty()) {
        QWidgetAction* found = nullptr;
        for (QAction* action : actions)
            if (boxItemOf(action)->getText() == label) {
                found = static_cast<QWidgetAction*>(action);
                break;
            }
        if (!found)
            insertItem(label);
        else
            m_active = found;
    }
    setActiveActionChecked();
    setMenu(m_menu);
    connect(m_menu, &QMenu::triggered, this, &ContactMethodBox::updateMenuLabel);
    connect(m_menu, &QMenu::aboutToShow, this, &ContactMethodBox::moveMenu);
}

QWidgetAction* ContactMethodBox::makeEntry(const QString& text)
{
    QWidgetAction* action = new QWidgetAction(this);
    ContactMethodBoxItem* item = new ContactMethodBoxItem(text, this);
    action->setDefaultWidget(item);
    connect(item, &QPushButton::clicked, action, &QAction::triggered);
    return action;
}

void ContactMethodBox::addItem(const QString& text)
{
    m_menu->addAction(makeEntry(text));
}

void ContactMethodBox::insertItem(const QString& text)
{
    // An unknown label stands before the last entry and is the active one.
    QWidgetAction* action = makeEntry(text);
    const QList<QAction*> actions = m_menu->actions();
    m_menu->insertAction(actions.isEmpty() ? nullptr : actions.last(), action);
    m_active = action;
}

void ContactMethodBox::setActiveActionChecked()
{
    const QString active = m_active ? boxItemOf(m_active)->getText() : QString();
    setText(active);
    for (QAction* action : m_menu->actions()) {
        ContactMethodBoxItem* item = boxItemOf(action);
        if (item->getText() == active)
            item->setIsChecked();
        else
            item->setIsUnchecked();
        item->setProperty("checkedEntry", item->getText() == active);
    }
}

QStringList ContactMethodBox::entryTexts() const
{
    QStringList texts;
    for (QAction* action : m_menu->actions())
        texts << boxItemOf(action)->getText();
    return texts;
}

QStringList ContactMethodBox::checkedTexts() const
{
    QStringList texts;
    for (QAction* action : m_menu->actions())
        if (boxItemOf(action)->property("checkedEntry").toBool())
            texts << boxItemOf(action)->getText();
    return texts;
}

void ContactMethodBox::moveMenu()
{
    m_menu->move(mapToGlobal(QPoint(0, 0)));
}

void ContactMethodBox::updateMenuLabel(QAction* action)
{
    if (auto* widgetAction = qobject_cast<QWidgetAction*>(action))
        m_active = widgetAction;
    setActiveActionChecked();
    m_menu->hide();
}

void ContactMethodBox::setToDefaultAction()
{
    m_active = m_default;
    setActiveActionChecked();
}

// ---- ContactLineEditor ----

ContactLineEditor::ContactLineEditor(ContactMethodBox* box, QString const& text, bool isPhone,
                                     QWidget* parent)
    : SolidBackgroundWidget(parent), m_box(box)
{
    setMaximumWidth(256);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(text, this);
    if (isPhone)
        m_field->setValidator(new PhoneNumberValidator(this));
    layout->addWidget(m_field);
    connect(m_field, &QLineEdit::textEdited, this, &ContactLineEditor::myTextEdited);
    connect(m_field, &QLineEdit::editingFinished, this, &ContactLineEditor::myTextEditingFinished);
    connect(this, &ContactLineEditor::clearAction, box, &ContactMethodBox::setToDefaultAction);
}

ContactLineEditor::~ContactLineEditor()
{
    // The field may finish editing (focus lost) while the widgets go.
    disconnect(m_field, nullptr, this, nullptr);
}

QString ContactLineEditor::label() const
{
    return m_box->text();
}

QString ContactLineEditor::text() const
{
    return m_field->text().trimmed();
}

void ContactLineEditor::clear()
{
    Q_EMIT clearAction();
    m_field->clear();
}

void ContactLineEditor::setPlaceholderText(QString const& text)
{
    m_field->setPlaceholderText(text);
}

void ContactLineEditor::focusTextBox()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

void ContactLineEditor::myTextEdited(QString text)
{
    Q_EMIT textEdited(m_box->text(), text.trimmed());
}

void ContactLineEditor::myTextEditingFinished()
{
    if (m_field->text().trimmed().isEmpty())
        Q_EMIT textCleared(this);
}

// ---- ContactEditor ----

ContactEditor::ContactEditor(Models::Contact* contact, QWidget* parent)
    : QScrollArea(parent), m_contact(contact)
{
    if (m_contact)
        m_contact->reference(this, __FILE__, __LINE__);
    setObjectName("HomeScreenInfoPane");
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body = new SolidBackgroundWidget(this);
    m_body->setObjectName("HomeScreenInfoPaneBody");
    m_form = new QFormLayout(m_body);
    m_form->setContentsMargins(30, 12, 30, 12);
    m_form->setVerticalSpacing(8);
    m_form->setHorizontalSpacing(16);
    m_form->setFormAlignment(Qt::AlignHCenter);
    m_form->setLabelAlignment(Qt::AlignRight);

    const char* names[5] = {
        QT_TR_NOOP("lan_contacts_first_name"), QT_TR_NOOP("lan_contacts_last_name"),
        QT_TR_NOOP("lan_contacts_display_as"), QT_TR_NOOP("lan_contacts_job_title"),
        QT_TR_NOOP("lan_contacts_organisation")};
    for (int i = 0; i < 5; ++i) {
        m_names[i] = editorField(m_body);
        // The row's label is not the field's buddy: the field is named by the label's text.
        m_names[i]->setAccessibleName(tr(names[i]));
        m_form->addRow(new RowLabelWidget(nullptr, new QLabel(tr(names[i]), m_body), m_body),
                       m_names[i]);
    }
    m_form->addRow(editorSeparator(m_body));
    QWidget* xmppCell = new QWidget(m_body);
    QVBoxLayout* xmppBox = new QVBoxLayout(xmppCell);
    xmppBox->setContentsMargins(0, 0, 0, 0);
    xmppBox->setSpacing(8);
    m_xmpp = editorField(xmppCell);
    m_xmpp->setPlaceholderText(tr("lan_contacts_method_xmpp_placeholder"));
    m_xmpp->setAccessibleName(tr("lan_contacts_method_xmpp"));
    m_xmpp->setEnabled(!m_contact);
    xmppBox->addWidget(m_xmpp);
    m_error = new QLabel(xmppCell);
    m_error->setObjectName("duplicateContactLabel");
    m_error->hide();
    xmppBox->addWidget(m_error);
    m_form->addRow(
        new RowLabelWidget(nullptr, new QLabel(tr("lan_contacts_method_xmpp"), m_body), m_body),
        xmppCell);
    m_form->addRow(editorSeparator(m_body));
    makeSection(SECTION_SIP, LABEL_HOME | LABEL_WORK | LABEL_LYNC | LABEL_SKYPE | LABEL_OTHER,
                QT_TR_NOOP("lan_contacts_method_sip"), tr("lan_contacts_method_add_sip"));
    m_form->addRow(editorSeparator(m_body));
    makeSection(SECTION_PHONE, LABEL_HOME | LABEL_WORK | LABEL_MOBILE | LABEL_OTHER,
                QT_TR_NOOP("lan_contacts_method_phone"), tr("lan_contacts_method_add_phone"));
    m_form->addRow(editorSeparator(m_body));
    makeSection(SECTION_EMAIL, LABEL_HOME | LABEL_WORK | LABEL_OTHER,
                QT_TR_NOOP("lan_contacts_method_email"), tr("lan_contacts_method_add_email"));
    m_form->addRow(editorSeparator(m_body));

    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("lan_button_cancel"), m_body);
    m_cancel->setMinimumWidth(124);
    m_cancel->setObjectName("greyButton");
    buttons->addWidget(m_cancel, 0, Qt::AlignRight);
    m_save = new QPushButton(tr("lan_button_save"), m_body);
    m_save->setMinimumWidth(124);
    m_save->setObjectName("greenButton");
    m_save->setEnabled(false);
    buttons->addWidget(m_save, 0, Qt::AlignRight);
    if (m_contact) {
        DeleteButton* remove = new DeleteButton(tr("lan_contacts_delete_contact_button"), m_body);
        m_delete = remove;
        m_form->addRow(remove, buttons);
        connect(remove, &QToolButton::clicked, this, &ContactEditor::deletePressed);
    } else {
        m_form->addRow(buttons);
    }
    setWidget(m_body);

    connect(m_xmpp, &QLineEdit::textEdited, this, &ContactEditor::orvikEdited);
    connect(m_cancel, &QPushButton::clicked, this, &ContactEditor::closePressed);
    connect(m_save, &QPushButton::clicked, this, &ContactEditor::savePressed);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &ContactEditor::closePressed);

    if (m_contact) {
        m_names[0]->setText(QString::fromStdString(m_contact->getFirstName()));
        m_names[1]->setText(QString::fromStdString(m_contact->getLastName()));
        m_names[2]->setText(QString::fromStdString(m_contact->getDisplayName()));
        m_names[3]->setText(QString::fromStdString(m_contact->getJobTitle()));
        m_names[4]->setText(QString::fromStdString(m_contact->getOrganisation()));
        m_contact->enumerateContactMethods(this);
    }
}

ContactEditor::~ContactEditor()
{
    // A field losing the focus while the body goes must not reach the half-destroyed editor.
    for (ContactLineEditor* line : m_body->findChildren<ContactLineEditor*>())
        disconnect(line, nullptr, this, nullptr);
    if (m_contact)
        m_contact->release(this, __FILE__, __LINE__);
}

void ContactEditor::scheduleDestroy()
{
    deleteLater();
}

void ContactEditor::makeSection(SECTION index, unsigned labels, const char* heading,
                                const QString& placeholder)
{
    Section& section = m_sections[index];
    section.labels = labels;
    section.heading = heading;
    ContactMethodBox* box = new ContactMethodBox(labels, QString(), m_body);
    section.blank = new ContactLineEditor(box, QString(), index == SECTION_PHONE, m_body);
    section.blank->setPlaceholderText(placeholder);
    section.first = section.blank;
    m_form->addRow(new RowLabelWidget(new QLabel(tr(heading).toUpper(), m_body), box, m_body),
                   section.blank);
    switch (index) {
    case SECTION_SIP:
        connect(section.blank, &ContactLineEditor::textEdited, this, &ContactEditor::newSipEntered);
        break;
    case SECTION_PHONE:
        connect(section.blank, &ContactLineEditor::textEdited, this,
                &ContactEditor::newPhoneEntered);
        break;
    case SECTION_EMAIL:
        connect(section.blank, &ContactLineEditor::textEdited, this,
                &ContactEditor::newEmailEntered);
        break;
    }
}

RowLabelWidget* ContactEditor::labelCell(ContactLineEditor* line) const
{
    QWidget* label = m_form->labelForField(line);
    return qobject_cast<RowLabelWidget*>(label);
}

bool ContactEditor::headingShown(ContactLineEditor* line) const
{
    RowLabelWidget* cell = labelCell(line);
    return cell && cell->leftWidget() && !cell->leftWidget()->isHidden();
}

void ContactEditor::contactMethod(ContactMethod* method)
{
    const QString label = QString::fromStdString(method->getLabel());
    const QString address = QString::fromStdString(method->getAddress());
    switch (method->getType()) {
    case ClientCore::Models::CONTACT_METHOD_TYPE_XMPP:
        m_xmpp->setText(contactMethodText(method));
        setSaveButtonState();
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_SIP:
        newSipEntered(label, address);
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_PHONE:
        newPhoneEntered(label, address);
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL:
        newEmailEntered(label, address);
        break;
    default:
        break; // kept as they are when saving
    }
}

void ContactEditor::addLine(SECTION index, const QString& label, const QString& address)
{
    Section& section = m_sections[index];
    ContactMethodBox* box = new ContactMethodBox(section.labels, label, m_body);
    ContactLineEditor* line = new ContactLineEditor(box, address, index == SECTION_PHONE, m_body);
    switch (index) {
    case SECTION_SIP:
        connect(line, &ContactLineEditor::textCleared, this, &ContactEditor::sipCleared);
        break;
    case SECTION_PHONE:
        connect(line, &ContactLineEditor::textCleared, this, &ContactEditor::phoneCleared);
        break;
    case SECTION_EMAIL:
        connect(line, &ContactLineEditor::textCleared, this, &ContactEditor::emailCleared);
        break;
    }
    section.lines.append(line);
    if (section.lines.size() == 1)
        section.first = line;
    QLabel* heading = new QLabel(tr(section.heading).toUpper(), m_body);
    RowLabelWidget* cell = new RowLabelWidget(heading, box, m_body);
    if (section.lines.size() == 1) {
        if (RowLabelWidget* blankCell = labelCell(section.blank))
            blankCell->leftWidget()->hide();
    } else {
        heading->hide();
    }
    int row = -1;
    QFormLayout::ItemRole role;
    m_form->getWidgetPosition(section.blank, &row, &role);
    m_form->insertRow(row, cell, line);
    section.blank->clear();
    line->focusTextBox();
    m_save->setEnabled(true);
}

void ContactEditor::removeLine(SECTION index, ContactLineEditor* line)
{
    Section& section = m_sections[index];
    if (!section.lines.removeOne(line))
        return;
    if (section.first == line) {
        section.first = section.lines.isEmpty() ? section.blank : section.lines.first();
        if (RowLabelWidget* cell = labelCell(section.first))
            cell->leftWidget()->show();
    }
    // The line is inside its own signal: both go on return to the event loop.
    RowLabelWidget* cell = labelCell(line);
    int row = -1;
    QFormLayout::ItemRole role;
    m_form->getWidgetPosition(line, &row, &role);
    if (row >= 0)
        m_form->takeRow(row);
    line->hide();
    line->deleteLater();
    if (cell) {
        cell->hide();
        cell->deleteLater();
    }
    setSaveButtonState();
}

void ContactEditor::newPhoneEntered(QString label, QString address)
{
    addLine(SECTION_PHONE, label, address);
}

void ContactEditor::newEmailEntered(QString label, QString address)
{
    addLine(SECTION_EMAIL, label, address);
}

void ContactEditor::newSipEntered(QString label, QString address)
{
    addLine(SECTION_SIP, label, address);
}

void ContactEditor::phoneCleared(ContactLineEditor* line)
{
    removeLine(SECTION_PHONE, line);
}

void ContactEditor::emailCleared(ContactLineEditor* line)
{
    removeLine(SECTION_EMAIL, line);
}

void ContactEditor::sipCleared(ContactLineEditor* line)
{
    removeLine(SECTION_SIP, line);
}

void ContactEditor::setSaveButtonState()
{
    bool enabled = !m_xmpp->text().isEmpty();
    for (const Section& section : m_sections)
        enabled = enabled || !section.lines.isEmpty();
    m_save->setEnabled(enabled);
}

void ContactEditor::orvikEdited()
{
    setSaveButtonState();
    m_error->hide();
    m_xmpp->setObjectName(QString());
    m_xmpp->setStyleSheet(QString());
}

void ContactEditor::showError(const QString& text)
{
    m_error->setText(text);
    m_error->show();
    m_xmpp->setObjectName("duplicateContactEditField");
    m_xmpp->setStyleSheet(QString());
}

void ContactEditor::invalidContact()
{
    showError(tr("lan_contacts_method_xmpp_error_invalid"));
}

void ContactEditor::duplicateContact()
{
    showError(tr("lan_contacts_method_xmpp_error_duplicate"));
}

void ContactEditor::savePressed()
{
    ClientCore::Branding::BrandingData options;
    Models::ModelBase::getBrandingOptions(&options);
    const std::string mangled = ClientCore::Branding::mangleJid(
        m_xmpp->text().trimmed().toUtf8().toStdString(), &options, false);
    char escaped[257] = {};
    if (!mangled.empty()) {
        ::Xmpp::escapeJid(escaped, sizeof(escaped), mangled.c_str(), mangled.size());
        if (::Xmpp::validateJid(escaped, true) != 1) {
            invalidContact();
            return;
        }
    }
    Models::Contact* contact = m_contact;
    if (!contact) {
        if (!mangled.empty()) {
            contact = Models::findOrCreateContact({this, __FILE__, __LINE__}, escaped, nullptr,
                                                  ClientCore::Models::CONTACT_METHOD_TYPE_XMPP);
            if (!contact) {
                invalidContact();
                return;
            }
            if (contact->shouldBeOnContactList() || contact->isLocal()) {
                contact->release(this, __FILE__, __LINE__);
                duplicateContact();
                return;
            }
        } else {
            contact = Models::createContact({this, __FILE__, __LINE__});
            if (!contact)
                return;
        }
        m_contact = contact;
    } else if (!mangled.empty()) {
        Models::Contact* other = Models::findContactByJid(escaped);
        if (other && other != contact) {
            duplicateContact();
            return;
        }
    }
    store(contact);
    // Handed back before the reference goes: the pane shown next takes its own first.
    m_contact = nullptr;
    Q_EMIT showContact(contact);
    contact->release(this, __FILE__, __LINE__);
}

void ContactEditor::store(Models::Contact* contact)
{
    contact->lockDataStore();
    contact->setName(m_names[0]->text().toUtf8().constData(),
                     m_names[1]->text().toUtf8().constData(),
                     m_names[2]->text().toUtf8().constData());
    contact->setOrganisation(m_names[3]->text().toUtf8().constData(),
                             m_names[4]->text().toUtf8().constData());
    // Only the methods this editor shows are rewritten: others (meetings, unknown types) stay.
    struct Shown : ClientCore::Models::ContactMethodEnumerator
    {
        std::vector<const ContactMethod*> methods;
        void contactMethod(ContactMethod* method) override
        {
            const auto type = method->getType();
            if (type == ClientCore::Models::CONTACT_METHOD_TYPE_SIP ||
                type == ClientCore::Models::CONTACT_METHOD_TYPE_PHONE ||
                type == ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL)
                methods.push_back(method);
        }
    } shown;
    contact->enumerateContactMethods(&shown);
    for (const ContactMethod* method : shown.methods)
        contact->removeContactMethod(method);
    const struct
    {
        SECTION section;
        ClientCore::Models::CONTACT_METHOD_TYPE type;
    } order[] = {{SECTION_PHONE, ClientCore::Models::CONTACT_METHOD_TYPE_PHONE},
                 {SECTION_EMAIL, ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL},
                 {SECTION_SIP, ClientCore::Models::CONTACT_METHOD_TYPE_SIP}};
    for (const auto& part : order)
        for (ContactLineEditor* line : m_sections[part.section].lines) {
            const QByteArray address = part.type == ClientCore::Models::CONTACT_METHOD_TYPE_PHONE
                                           ? line->text().toLatin1()
                                           : line->text().toUtf8();
            contact->addContactMethod(line->label().toUtf8().constData(), part.type,
                                      ClientCore::Models::CONTACT_METHOD_SOURCE_CONTACT_LIST,
                                      address.constData(), 0);
        }
    contact->unlockDataStore();
    contact->setInContactList(true);
}

void ContactEditor::closePressed()
{
    if (!m_contact) {
        Q_EMIT discardContactPressed();
        return;
    }
    Models::Contact* contact = m_contact;
    m_contact = nullptr;
    Q_EMIT showContact(contact);
    contact->release(this, __FILE__, __LINE__);
}

void ContactEditor::deletePressed()
{
    if (!m_contact)
        return;
    char name[256] = {};
    m_contact->getDisplayName(name, sizeof(name));
    OrvikDialogBox dialog(tr("lan_contacts_delete_contact_title").arg(textFromCore(name)),
                          tr("lan_contacts_delete_contact_body"), tr("lan_button_cancel"),
                          tr("lan_contacts_delete_contact_button"),
                          OrvikDialogBox::ACCEPT_BUTTON_COLOUR_RED, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_contact->setInContactList(false);
    Q_EMIT showContact(nullptr);
}

} // namespace Ui
} // namespace PcClient
