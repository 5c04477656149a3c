#pragma once

#include "fieldcheck.h"
#include "job.h"
#include "settingsservices.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class HttpReceiverPage;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

/**
 * The settings dialog "環境設定" on a private copy of the settings: six pages
 * (common values of new jobs and the program's language, line device and
 * speech, message lists, system messages, mail, the HTTP receiver), filled
 * from the copy when created and written back into it only by "設定". Enter
 * outside a button, Escape and the close box cancel. Everything it opens
 * (device chooser, SIP account, file dialog, menus) opens without a nested
 * event loop.
 */
class TFormSetting : public QDialog
{
    Q_OBJECT
public:
    TFormSetting(const TJobProp &config, const SettingsServices &services, QWidget *parent = nullptr);

    /** The private copy; the controls are in it once the dialog has been accepted. */
    const TJobProp &settings() const { return m_prop; }

    /**
     * Shown in the mail server field: an IPv4 address as its four numbers,
     * anything else (a host name, an IPv6 address) as it stands.
     */
    static QString hostText(const QString &host);

    /**
     * Confirms unless a number is out of its range or a text holds characters
     * the settings file cannot hold; a warning then names the field, which gets
     * the focus, and the dialog stays open.
     */
    void accept() override;

private:
    /** Where a message entry goes: a list, or one of the three system texts. */
    enum Target { TargetReady = 1, TargetMain, TargetStopped, TargetCanceled, TargetTimeover, TargetOnHook };

    QWidget *buildCommonPage();
    QWidget *buildDevicePage();
    QWidget *buildMessagePage();
    QWidget *buildSystemMessagePage();
    QWidget *buildMailPage();
    void buildMessageMenu();
    QGroupBox *buildMessageList(const QString &caption, Target target, const char *listName, const char *prefix);
    QWidget *buildAddButton(Target target, const char *prefix, const QString &context, QWidget *parent);

    void fill();
    void fillVoices();
    void chooseFirstVoiceWhenNone();
    void writeBack();
    bool numbersInRange();
    bool textsKept();

    QStringList deviceNames() const;
    QString sipDeviceName() const;
    void chooseDevice();
    void configureDevice();

    void addFiles(Target target);
    void addEntries(Target target, const QStringList &entries);
    QListWidget *listFor(Target target) const;
    QLineEdit *textFor(Target target) const;

    TJobProp m_prop;
    SettingsServices m_services;
    QString m_device;

    FieldCheck::ShownNumbers m_numbers;
    QString m_shownHost;
    QString m_shownPort;

    QTabWidget *m_pages = nullptr;
    QSpinBox *m_callInterval = nullptr;
    QSpinBox *m_offHookTimeOut = nullptr;
    QSpinBox *m_elapsedLimit = nullptr;
    QSpinBox *m_maxCallMinutes = nullptr;
    QComboBox *m_language = nullptr;
    int m_shownLanguage = 0;
    QLineEdit *m_deviceEdit = nullptr;
    QPushButton *m_deviceButton = nullptr;
    QPushButton *m_configButton = nullptr;
    QCheckBox *m_useSapi = nullptr;
    QComboBox *m_voices = nullptr;
    QLabel *m_voiceNote = nullptr;
    bool m_voicesKnown = false;
    QLineEdit *m_registered[4] = {};
    QListWidget *m_readyList = nullptr;
    QListWidget *m_mainList = nullptr;
    QListWidget *m_stoppedList = nullptr;
    QLineEdit *m_canceledMsg = nullptr;
    QLineEdit *m_timeoverMsg = nullptr;
    QLineEdit *m_onHookMsg = nullptr;
    QLineEdit *m_smtpHost = nullptr;
    QLineEdit *m_smtpPort = nullptr;
    QCheckBox *m_smtpAuth = nullptr;
    QLineEdit *m_mailUser = nullptr;
    QLineEdit *m_mailPassword = nullptr;
    QLineEdit *m_mailFrom = nullptr;
    QLineEdit *m_mailSubject = nullptr;
    QLineEdit *m_operatorMail = nullptr;
    HttpReceiverPage *m_httpPage = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;

    QMenu *m_menu = nullptr;
    Target m_menuTarget = TargetReady;
};
