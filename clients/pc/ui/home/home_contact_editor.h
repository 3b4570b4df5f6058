// The pane in which the user creates a contact or edits one of his contacts: names, job title
// and organisation, the XMPP address, and any number of SIP addresses, phone numbers and e-mail
// addresses, each with a label chosen from a drop-down box.
//
// How to use (UI thread): ContactEditor(contact, page) edits the contact, ContactEditor(nullptr,
// page) makes a new one. Saving writes the contact model, puts it on the contact list and emits
// showContact(contact); cancelling emits showContact(contact) or, for a new contact,
// discardContactPressed(); deleting (after a confirmation) emits showContact(nullptr).
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_pane.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QValidator>

class QAction;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QWidgetAction;

namespace PcClient {
namespace Ui {

class RowLabelWidget;

// Phone numbers: digits, space, "#", "(", ")", "*", "-", "." and a leading "+".
class PhoneNumberValidator : public QValidator
{
    Q_OBJECT
public:
    explicit PhoneNumberValidator(QObject* parent) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;
};

class ContactMethodBoxItem : public CheckableListDialogItem
{
    Q_OBJECT
public:
    ContactMethodBoxItem(const QString& text, QWidget* parent);
};

// The label box of an address line: a button whose menu offers the section's labels.
class ContactMethodBox : public QPushButton
{
    Q_OBJECT
public:
    // Label bits: 1 home, 2 work, 4 mobile, 8 lync, 16 skype, 32 other. A label none of them
    // reads is added as an extra entry before the last one.
    ContactMethodBox(unsigned int labels, const QString& label, QWidget* parent);
    void addItem(const QString& text);
    void insertItem(const QString& text);
    void setActiveActionChecked();
    QMenu* labelMenu() const { return m_menu; }
    // The entries' texts in menu order, and which are checked.
    QStringList entryTexts() const;
    QStringList checkedTexts() const;

public Q_SLOTS:
    void moveMenu();
    void updateMenuLabel(QAction* action);
    void setToDefaultAction();

private:
    QWidgetAction* makeEntry(const QString& text);

    QMenu* m_menu;
    QWidgetAction* m_default = nullptr;
    QWidgetAction* m_active = nullptr;
};

// One address line: its label box and its field.
class ContactLineEditor : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    ContactLineEditor(ContactMethodBox* box, QString const& text, bool isPhone, QWidget* parent);
    ~ContactLineEditor() override;
    QString label() const;
    // Without leading and trailing white space.
    QString text() const;
    void clear();
    void setPlaceholderText(QString const& text);
    void focusTextBox();
    ContactMethodBox* box() const { return m_box; }
    QLineEdit* field() const { return m_field; }

Q_SIGNALS:
    void textCleared(ContactLineEditor* line);
    void textEdited(QString label, QString address);
    void clearAction();

public Q_SLOTS:
    void myTextEdited(QString text);
    void myTextEditingFinished();

private:
    ContactMethodBox* m_box;
    QLineEdit* m_field;
};

class ContactEditor : public QScrollArea,
                      public HomeScreenInfoPane,
                      private ClientCore::Models::ContactMethodEnumerator
{
    Q_OBJECT
public:
    // A null contact: a new one.
    ContactEditor(Models::Contact* contact, QWidget* parent);
    ~ContactEditor() override;

    bool isEditor() const override { return true; }
    Models::Contact* getContact() const override { return m_contact; }
    void scheduleDestroy() override;

    void invalidContact();
    void duplicateContact();

    enum SECTION { SECTION_SIP = 0, SECTION_PHONE = 1, SECTION_EMAIL = 2 };
    QLineEdit* nameField(int index) const { return m_names[index]; } // first .. organisation
    QLineEdit* xmppField() const { return m_xmpp; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* deleteButton() const { return m_delete; }
    ContactLineEditor* blankLine(SECTION section) const { return m_sections[section].blank; }
    const QList<ContactLineEditor*>& lines(SECTION section) const
    {
        return m_sections[section].lines;
    }
    // The line whose row carries the section heading.
    ContactLineEditor* firstLine(SECTION section) const { return m_sections[section].first; }
    // The row's heading label (left widget of its label cell) is shown.
    bool headingShown(ContactLineEditor* line) const;

Q_SIGNALS:
    void showContact(Models::Contact* contact);
    void discardContactPressed();

public Q_SLOTS:
    void closePressed();
    void deletePressed();
    void savePressed();
    void orvikEdited();
    void newPhoneEntered(QString label, QString address);
    void phoneCleared(ContactLineEditor* line);
    void newEmailEntered(QString label, QString address);
    void emailCleared(ContactLineEditor* line);
    void newSipEntered(QString label, QString address);
    void sipCleared(ContactLineEditor* line);
    void setSaveButtonState();

private:
    struct Section
    {
        ContactLineEditor* blank = nullptr;
        QList<ContactLineEditor*> lines;
        ContactLineEditor* first = nullptr;
        unsigned labels = 0;
        const char* heading = nullptr;
    };
    void contactMethod(ClientCore::Models::ContactMethod* method) override;
    void addLine(SECTION section, const QString& label, const QString& address);
    void removeLine(SECTION section, ContactLineEditor* line);
    RowLabelWidget* labelCell(ContactLineEditor* line) const;
    void makeSection(SECTION section, unsigned labels, const char* heading,
                     const QString& placeholder);
    void showError(const QString& text);
    // Writes the fields into the contact (locked data store), then lists it.
    void store(Models::Contact* contact);

    Models::Contact* m_contact;
    SolidBackgroundWidget* m_body;
    QFormLayout* m_form;
    QLineEdit* m_names[5];
    QLineEdit* m_xmpp;
    QLabel* m_error;
    Section m_sections[3];
    QPushButton* m_save;
    QPushButton* m_cancel;
    QWidget* m_delete = nullptr;
};

} // namespace Ui
} // namespace PcClient
