#pragma once

#include "job.h"
#include "settingsservices.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

/**
 * The settings dialog's page of the HTTP receiver: the address, the token
 * (with a copy button), the TLS files, the number lists by name, the open-job
 * limit, the silence of acknowledged alerts (where silences go, with their
 * credentials and CA file), the retry of unacknowledged alerts, a ready receiver entry for
 * Alertmanager's configuration, the monitoring (the metrics token, the
 * heartbeat monitors with the ready route for Alertmanager's always-firing
 * Watchdog alert, and the calls in a row that fail before the line counts as
 * failing), and "接続テスト", which runs the connection
 * test it is given (SettingsServices) with the page's values: the running
 * program's own API at the address and with the token of the page. Nothing on
 * it opens a nested event loop: file choosers open modal with a continuation
 * and the test runs in the background.
 */
class HttpReceiverPage : public QWidget
{
    Q_OBJECT
public:
    /** The page's name on its tab, in the program's language. */
    static QString caption();

    /** Without `connectionTest` the test button is disabled. */
    explicit HttpReceiverPage(const TJobProp &config, HttpConnectionTest connectionTest = {}, QWidget *parent = nullptr);

    /** Writes the page's values into `config`. */
    void writeBack(TJobProp &config) const;

    /** Alertmanager's `receivers:` entry for the page's values. */
    QString receiverSnippet() const;

    /** Alertmanager's `route:` and `receivers:` entries that send the Watchdog alert to the first heartbeat monitor. */
    QString heartbeatSnippet() const;

    /** Starts the connection test (none while one runs); its outcome shows on the page and comes with testFinished. */
    void runConnectionTest();

signals:
    void testFinished(bool ok, const QString &text);

private:
    void updateDerived();
    void chooseFile(QLineEdit *field, const QString &title);

    QLineEdit *m_listen = nullptr;
    QLineEdit *m_token = nullptr;
    QPushButton *m_copyToken = nullptr;
    QPushButton *m_newToken = nullptr;
    QLineEdit *m_certificate = nullptr;
    QLineEdit *m_key = nullptr;
    QCheckBox *m_allowPlain = nullptr;
    QLabel *m_exposure = nullptr;
    QSpinBox *m_maxJobs = nullptr;
    QSpinBox *m_maxAnswerTimeout = nullptr;
    QSpinBox *m_maxNumbers = nullptr;
    QSpinBox *m_maxMessage = nullptr;
    QSpinBox *m_keepDays = nullptr;
    QLineEdit *m_mailAllowed = nullptr;
    QPlainTextEdit *m_numberLists = nullptr;
    QCheckBox *m_silence = nullptr;
    QSpinBox *m_silenceMinutes = nullptr;
    QLineEdit *m_alertmanagerUrls = nullptr;
    QLineEdit *m_alertmanagerUser = nullptr;
    QLineEdit *m_alertmanagerSecret = nullptr;
    QLineEdit *m_alertmanagerCaFile = nullptr;
    QSpinBox *m_alertRetryMinutes = nullptr;
    QLineEdit *m_metricsToken = nullptr;
    QPlainTextEdit *m_heartbeats = nullptr;
    QSpinBox *m_lineFailures = nullptr;
    QPlainTextEdit *m_heartbeatSnippet = nullptr;
    QPushButton *m_copyHeartbeatSnippet = nullptr;
    QPlainTextEdit *m_snippet = nullptr;
    QPushButton *m_copySnippet = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_testResult = nullptr;
    HttpConnectionTest m_connectionTest;
    /** Parent of the running connection test; none between tests. */
    QObject *m_testOwner = nullptr;
};
