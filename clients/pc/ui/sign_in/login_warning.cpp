#include "clients/pc/ui/sign_in/login_warning.h"

#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

const Qt::WindowFlags kQuestionWindowFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;

// The reason keys come from the TLS layer's tables (Ssl::certificateStatusKey and
// Ssl::hostnameValidationResultKey); listed here so that the translations carry them in the
// dialog's context.
[[maybe_unused]] const char* const kBadCertificateReasonTexts[] = {
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_not_found"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_no_san_present"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_malformed_certificate"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_certificate_error"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_no_store"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_store_error"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_no_cert"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_self_signed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_unable_to_get_issuer_certificate"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_unable_to_decrypt_cert_signature"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_unable_to_decode_issuer_public_key"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_signature_failed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_expired"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_not_yet_valid"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_not_before_error"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_not_after_error"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_invalid_chain"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_ca_not_found"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_invalid_purpose"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_invalid_ca"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_rejected"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_untrusted"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_chain_too_long"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog",
                      "lan_login_bad_certificate_other_reason"),
    QT_TRANSLATE_NOOP("PcClient::Ui::BadCertificateDialog", "lan_login_bad_certificate_too_weak"),
};

} // namespace

const char* badCertificateReasonKey(Ssl::hostnameValidationResult result,
                                    Ssl::certificateStatus status)
{
    if (status != Ssl::CERTIFICATE_STATUS_OK)
        return Ssl::certificateStatusKey(status);
    return Ssl::hostnameValidationResultKey(result);
}

BadCertificateDialog::BadCertificateDialog(Ssl::hostnameValidationResult result,
                                           Ssl::certificateStatus status, QWidget* parent)
    : QDialog(parent, kQuestionWindowFlags)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(tr("lan_login_cert_failure"));

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);

    QLabel* body = new QLabel(tr("lan_login_invalid_connecting_certificate"), this);
    body->setObjectName("bodyTextLabel");
    body->setWordWrap(true);
    layout->addWidget(body);

    QLabel* reason = new QLabel(this);
    reason->setObjectName("bodyTextLabel");
    reason->setWordWrap(true);
    if (const char* key = badCertificateReasonKey(result, status))
        reason->setText(tr(key));
    layout->addWidget(reason);

    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 0, 0, 0);
    QPushButton* advanced = new QPushButton(tr("lan_call_settings_advanced"), this);
    advanced->setObjectName("advancedLabel");
    advanced->setFlat(true);
    QPushButton* cancel = new QPushButton(tr("lan_login_cancel_connection"), this);
    cancel->setObjectName("greenButton");
    for (QPushButton* button : {advanced, cancel}) {
        button->setFixedWidth(172);
        button->setMinimumHeight(32);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignLeft);
    connect(advanced, &QPushButton::clicked, this, &BadCertificateDialog::showAdvancedInfo);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The issuer is the server's text: shown as it is, never as rich text.
    char name[1024];
    PcClient::Xmpp::getCertificateName(name, sizeof(name));
    m_certificateNameLabel = new QLabel(this);
    m_certificateNameLabel->setTextFormat(Qt::PlainText);
    m_certificateNameLabel->setText(QString::fromUtf8(name));
    m_certificateNameLabel->setObjectName("bodyTextLabel");
    m_certificateNameLabel->setWordWrap(true);
    m_certificateNameLabel->hide();
    const int rowWidth = buttons->sizeHint().width();
    m_certificateNameLabel->setFixedWidth(rowWidth);
    m_certificateNameLabel->setMinimumHeight(m_certificateNameLabel->heightForWidth(rowWidth));
    layout->addWidget(m_certificateNameLabel, 0, Qt::AlignHCenter);

    m_dontWarnAgain = new QCheckBox(tr("lan_login_dont_show_warning"), this);
    m_dontWarnAgain->setObjectName("dialogCheckbox");
    m_dontWarnAgain->hide();
    layout->addWidget(m_dontWarnAgain);

    m_connectAnyway = new QPushButton(tr("lan_login_connect_anyway"), this);
    m_connectAnyway->setObjectName("connectBadCertificate");
    m_connectAnyway->setFlat(true);
    m_connectAnyway->hide();
    layout->addWidget(m_connectAnyway, 0, Qt::AlignRight);
    connect(m_connectAnyway, &QPushButton::clicked, this, &BadCertificateDialog::acceptConnection);

    // The connection ending while the question is open answers it: nothing left to accept.
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &QDialog::reject);
}

void BadCertificateDialog::showAdvancedInfo()
{
    for (QWidget* widget :
         {static_cast<QWidget*>(m_certificateNameLabel), static_cast<QWidget*>(m_dontWarnAgain),
          static_cast<QWidget*>(m_connectAnyway)})
        widget->setVisible(widget->isHidden());
}

void BadCertificateDialog::acceptConnection()
{
    done(m_dontWarnAgain->isChecked() ? 2 : 1);
}

LoginWarning::LoginWarning(QWidget* parent) : QDialog(parent, kQuestionWindowFlags)
{
    setFixedSize(600, 500);
    setWindowTitle(tr("lan_main_window_title"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    QTextEdit* text = new QTextEdit(this);
    text->setReadOnly(true);
    layout->addWidget(text);

    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->setContentsMargins(20, 5, 20, 20);
    buttons->addStretch(1);
    QPushButton* cancel = new QPushButton(tr("lan_button_cancel"), this);
    cancel->setObjectName("cancelButton");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    QPushButton* accept = new QPushButton(tr("lan_button_continue"), this);
    accept->setObjectName("acceptButtonGreen");
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(accept);
    layout->addLayout(buttons);

    QFile warning(":/federal_warning.txt");
    if (warning.open(QIODevice::ReadOnly)) {
        QByteArray bytes = warning.readAll();
        const int end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        text->setText(QString::fromUtf8(bytes));
    } else {
        // Without the brand's text there is nothing to accept: Cancel is the only way on.
        text->setText(tr("lan_login_warning_federal"));
        accept->setEnabled(false);
    }
}

} // namespace Ui
} // namespace PcClient
