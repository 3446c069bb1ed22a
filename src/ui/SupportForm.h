#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include "engine/Transport.h"

class TKonfiguracja;
class TMySMTP;

namespace Ui {
class TCOKForm;
}

// "Kurinos R2 - Centrum Obsługi Klienta": a question or an opinion sent by mail to the vendor's
// support mailbox through the vendor's mail server. Nothing typed is kept after closing.
class TCOKForm : public QDialog {
    Q_OBJECT

public:
    TCOKForm(const TKonfiguracja& config, const QString& programDir, QWidget* parent = nullptr);
    ~TCOKForm() override;

    // Shows the window modally.
    static void Show(const TKonfiguracja& config, const QString& programDir,
                     QWidget* parent = nullptr);

    // The initial notice in the text box, one entry per line.
    static QStringList InitialNotice();
    // Where the mail goes; empty when the settings name no mail server or no mailbox.
    const QString& MailServer() const { return m_mailServer; }
    const QString& Mailbox() const { return m_mailbox; }

    void WyslijBtnClick();
    void FaqLinkClick();
    void KursyLinkClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFinished(const QString& lastReply, TTransportError error);

    std::unique_ptr<Ui::TCOKForm> m_ui;
    std::unique_ptr<TMySMTP> m_smtp;
    QString m_programDir;
    QString m_vendorServer;
    QString m_mailServer;
    QString m_mailbox;
    // The text box still holds the initial notice.
    bool m_notice = true;
};

// "host" or "host:port" split for the mail client; the port defaults to the mail service.
TSmtpOpen SmtpServerOf(const QString& server);
