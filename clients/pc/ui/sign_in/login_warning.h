// Two modal questions on the way to signing in. BadCertificateDialog explains why the server's
// certificate failed validation, shows its issuer on request, and answers 0 (drop the
// connection; also when the connection ends while it is open), 1 (connect anyway) or 2 (connect
// anyway and trust this certificate from now on). LoginWarning is the brand's notice
// (":/federal_warning.txt") that must be accepted before the program goes on.
//
// How to use (UI thread): build one for the question, exec(), read the result, destroy it.
#pragma once

#include "common/zv_ssl/ssl.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace PcClient {
namespace Ui {

// The text key explaining a failed validation, or null when there is none: the chain status
// decides first, and only a valid chain looks at the host-name result.
const char* badCertificateReasonKey(Ssl::hostnameValidationResult result,
                                    Ssl::certificateStatus status);

class BadCertificateDialog : public QDialog
{
    Q_OBJECT

public:
    BadCertificateDialog(Ssl::hostnameValidationResult result, Ssl::certificateStatus status,
                         QWidget* parent);

private Q_SLOTS:
    void showAdvancedInfo();
    void acceptConnection();

private:
    QLabel* m_certificateNameLabel;
    QCheckBox* m_dontWarnAgain;
    QPushButton* m_connectAnyway;
};

class LoginWarning : public QDialog
{
    Q_OBJECT

public:
    explicit LoginWarning(QWidget* parent);
};

} // namespace Ui
} // namespace PcClient
