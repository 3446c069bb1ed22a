/*
 * Runs the support dialog. The user types an email, a title and a text, and WyslijBtnClick checks
 * them and hands a mail to the TMySMTP client, addressed to the mailbox read from the
 * configuration at construction. The client's OnFinished signal brings control back to onFinished,
 * which judges success from the last SMTP reply code and re-enables the send button that was
 * disabled during sending. The text box opens with a notice that an event filter clears on the
 * first focus. m_notice tracks whether the notice is still there, so it is never sent as the
 * content.
 */
#include "ui/SupportForm.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QStatusBar>
#include <QUrl>

#include "engine/SmtpClient.h"
#include "services/SupportMail.h"
#include "store/Configuration.h"
#include "store/Prompts.h"
#include "ui_SupportForm.h"

namespace {

// Counts the SMTP replies 221 (closing), 250 (completed), 251 (forwarded) and 354 (start mail
// input) as a sent mail; every other code counts as a failure.
bool SentFine(const QString& reply) {
    switch (SmtpReplyCode(reply)) {
        case 221:
        case 250:
        case 251:
        case 354:
            return true;
        default:
            return false;
    }
}

}  // namespace

TSmtpOpen SmtpServerOf(const QString& server) {
    TSmtpOpen open;
    const QString text = server.trimmed();
    // The port is split off only when there is exactly one colon, not at the start, and the rest
    // parses as a 16-bit number. "host:587" gives host "host" and port "587". "host:abc", or a
    // text with two colons, stays whole as the host with the port "smtp".
    const qsizetype colon = text.lastIndexOf(u':');
    bool numeric = false;
    if (colon > 0 && text.indexOf(u':') == colon)
        text.sliced(colon + 1).toUShort(&numeric);
    if (numeric) {
        open.Host = text.left(colon);
        open.Port = text.sliced(colon + 1);
    } else {
        open.Host = text;
        // A service name rather than a port number.
        open.Port = QStringLiteral("smtp");
    }
    return open;
}

TCOKForm::TCOKForm(const TKonfiguracja& config, const QString& programDir, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TCOKForm>()),
      m_smtp(std::make_unique<TMySMTP>()),
      m_programDir(programDir),
      m_vendorServer(config.ConfigString(QStringLiteral("SerwerProducenta")).trimmed()),
      m_mailServer(config.ConfigString(QStringLiteral("SerwerPocztyProducenta")).trimmed()),
      m_mailbox(config.ConfigString(QStringLiteral("SkrzynkaProducenta")).trimmed()) {
    m_ui->setupUi(this);
    // CustomizeWindowHint makes only the listed hints apply, so the window keeps its title, system
    // menu and close button but has no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_ui->TrescMemo->setPlainText(InitialNotice().join(u'\n'));
    // Lets eventFilter clear the notice when the box first gets focus.
    m_ui->TrescMemo->installEventFilter(this);
    connect(m_ui->WyslijBtn, &QPushButton::clicked, this, &TCOKForm::WyslijBtnClick);
    connect(m_ui->ZamknijBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->FaqLink, &QPushButton::clicked, this, &TCOKForm::FaqLinkClick);
    connect(m_ui->KursyLink, &QPushButton::clicked, this, &TCOKForm::KursyLinkClick);
    // One connection for the dialog's whole life; each send ends in onFinished.
    connect(m_smtp.get(), &TMySMTP::OnFinished, this, &TCOKForm::onFinished);
    // The dialog still opens without a destination: the status bar says so, and WyslijBtnClick
    // refuses to send.
    if (m_mailServer.isEmpty() || m_mailbox.isEmpty()) {
        m_ui->StatusBar->showMessage(
            QStringLiteral("Nie ustawiono serwera poczty producenta lub jego skrzynki: "
                           "wiadomości nie ma dokąd wysłać."));
    }
}

TCOKForm::~TCOKForm() {
    // A mail still on its way is dropped with the window.
    m_smtp->disconnect(this);
    m_smtp->Abort();
}

void TCOKForm::Show(const TKonfiguracja& config, const QString& programDir, QWidget* parent) {
    TCOKForm form(config, programDir, parent);
    form.exec();
}

QStringList TCOKForm::InitialNotice() {
    return {QStringLiteral("UWAGA!"), QString(),
            QStringLiteral("Przed wysłaniem, upewnij się, że odpowiedź na Twoje "),
            QStringLiteral("pytanie nie znajduje się w FAQ.")};
}

bool TCOKForm::eventFilter(QObject* watched, QEvent* event) {
    // Only the first focus clears the box. Later focus keeps what was typed, because m_notice is
    // false by then.
    if (watched == m_ui->TrescMemo && event->type() == QEvent::FocusIn && m_notice) {
        m_ui->TrescMemo->clear();
        m_notice = false;
    }
    return QDialog::eventFilter(watched, event);
}

void TCOKForm::WyslijBtnClick() {
    const QString email = m_ui->EmailEdit->text();
    const QString title = m_ui->TytulEdit->text();
    const QString text = m_ui->TrescMemo->toPlainText();
    if (email.isEmpty()) {
        MyWarning(QStringLiteral("Musisz podać swój email!"));
        return;
    }
    if (title.isEmpty()) {
        MyWarning(QStringLiteral("Musisz podać tytuł!"));
        return;
    }
    // While m_notice is still true the user never focused the box, so its text is the notice, not
    // a question.
    if (text.isEmpty() || m_notice) {
        MyWarning(QStringLiteral("Musisz wpisać treść!"));
        return;
    }
    if (m_mailServer.isEmpty() || m_mailbox.isEmpty()) {
        MyWarning(
            QStringLiteral("Wiadomości nie ma dokąd wysłać: w ustawieniach brakuje serwera "
                           "poczty producenta lub adresu jego skrzynki."));
        return;
    }
    // Stays disabled until onFinished, so a second click cannot start another send while one runs.
    m_ui->WyslijBtn->setEnabled(false);
    m_smtp->SetServer(SmtpServerOf(m_mailServer));
    TSmtpMail mail;
    mail.HdrSender = email;
    mail.HdrFrom = email;
    mail.HdrTo = m_mailbox;
    mail.Recipients = {m_mailbox};
    mail.HdrSubject = title;
    // The body goes to the client as lines, split on the text box's newlines.
    mail.Body = text.split(u'\n');
    m_smtp->SetMessage(mail);
    m_ui->StatusBar->clearMessage();
    m_smtp->SendAll();
}

void TCOKForm::onFinished(const QString& lastReply, TTransportError) {
    // The client's last reply: QUIT may already be under way after an accepted mail step.
    const QString reply = m_smtp->LastReply().isEmpty() ? lastReply : m_smtp->LastReply();
    if (SentFine(reply))
        MyMessage(QStringLiteral("Wiadomość została wysłana."), QStringLiteral("COK"));
    else
        MyMessage(QStringLiteral("Wiadomość nie została wysłana. Spróbuj ponownie."),
                  QStringLiteral("COK"));
    // An empty reply means no server answer arrived, so the client's error text is shown instead.
    m_ui->StatusBar->showMessage(reply.isEmpty() ? m_smtp->ErrorText() : reply);
    m_ui->WyslijBtn->setEnabled(true);
}

void TCOKForm::FaqLinkClick() {
    // The FAQ is looked up as "!faq.pdf" in the program's directory and opened with the desktop's
    // default handler.
    const QString faq = QDir(m_programDir).filePath(QStringLiteral("!faq.pdf"));
    if (!QFileInfo(faq).isFile()) {
        MyWarning(QStringLiteral("Plik nie istnieje!"));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(faq));
}

void TCOKForm::KursyLinkClick() {
    if (m_vendorServer.isEmpty()) {
        MyWarning(QStringLiteral("Nie ustawiono serwera producenta: kursów nie ma skąd otworzyć."));
        return;
    }
    // The address is built from the configured server name as given, over plain http.
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://%1/?id=kursy").arg(m_vendorServer)));
}
