#pragma once

#include "settingsservices.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

/**
 * The SIP account of a settings object: server, user, password (shown as
 * "*"), display name, local port, transport and the way keys are sent, with
 * a connection test that registers the account as entered without blocking
 * the window.
 */
class TFormSipAccount : public QDialog
{
    Q_OBJECT
public:
    /** Shows the SIP account of `settings`; `test` may be unset (the test button is then disabled). */
    TFormSipAccount(const TJobProp &settings, RegistrationTest test, QWidget *parent = nullptr);

    /** Writes the fields into the SIP account of `settings`; nothing else of it changes. */
    void writeTo(TJobProp &settings) const;

    /** Confirms unless a text holds characters the settings file cannot hold (a warning names the field). */
    void accept() override;

private:
    void runTest();

    QLineEdit *m_server;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_displayName;
    QSpinBox *m_localPort;
    QComboBox *m_transport;
    QComboBox *m_dtmf;
    QSpinBox *m_expiry;
    QLineEdit *m_bindAddress;
    QLineEdit *m_caFile;
    QPushButton *m_test;
    QLabel *m_result;
    RegistrationTest m_registrationTest;
    QObject *m_testOwner = nullptr;
};
