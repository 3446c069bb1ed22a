/*
 * Builds the modal "about" dialog: a 64-pixel program icon on the left and, on the right, a column
 * of labels with the name and version, a description, a clickable site link and a list of the
 * libraries in use with their licences. Below them are an "O Qt" button and a default OK button.
 * The static Show builds the dialog on the stack and runs it modally, so nothing outlives the
 * call.
 */
#include "ui/AboutBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <curl/curl.h>
#include <openssl/opensslv.h>
#include <zip.h>

#include "store/ProfileContext.h"
#include "ui/Pictures.h"

namespace {

// Fills the library list with the versions found at run time for Qt, libcurl and libzip, and with
// the compile-time header string for OpenSSL; zlib is listed without a version.
QString Credits() {
    // curl_version_info may give no data or no version string, and then the version from the
    // libcurl headers the program was built against is shown.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    return QStringLiteral(
               "<p>Program korzysta z bibliotek:</p>"
               "<ul style=\"margin-left: 12px; -qt-list-indent: 0;\">"
               "<li>Qt %1 &ndash; licencja GNU LGPL 3</li>"
               "<li>libcurl %2 &ndash; licencja curl (MIT/X)</li>"
               "<li>OpenSSL %3 &ndash; licencja Apache 2.0</li>"
               "<li>libzip %4 &ndash; licencja BSD (3 klauzule)</li>"
               "<li>zlib &ndash; licencja zlib</li>"
               "</ul>")
        .arg(QString::fromLatin1(qVersion()),
             QString::fromLatin1(curl && curl->version ? curl->version : LIBCURL_VERSION),
             QStringLiteral(OPENSSL_VERSION_STR), QString::fromLatin1(zip_libzip_version()));
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OProgramieForm"));
    setWindowTitle(QStringLiteral("Kurinos R2 - O programie"));
    // With CustomizeWindowHint only the listed decorations appear (title, system menu, close
    // button), so the box has no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("IkonaLabel"));
    icon->setPixmap(ProgramIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("NazwaLabel"));
    name->setText(QStringLiteral("<h2 style=\"margin: 0\">Kurinos R2</h2>wersja 1.84"));

    auto* description = new QLabel(this);
    description->setObjectName(QStringLiteral("OpisLabel"));
    description->setWordWrap(true);
    description->setText(QStringLiteral(
        "Wysyła wiadomości SMS z Twojego komputera przez bramki internetowe operatorów, "
        "bramki HTTP i pocztowe. Prowadzi kolejkę wiadomości, książkę adresową, archiwum "
        "wysłanych wiadomości i statystyki."));

    const QString site = QString::fromLatin1(kVendorSiteAddress);
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("StronaLabel"));
    // The address is HTML-escaped once and used for both the href and the visible text, so the
    // link opens exactly what the label shows.
    link->setText(
        QStringLiteral("Strona programu: <a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()));
    link->setTextFormat(Qt::RichText);
    // External links are not opened automatically; linkActivated fires instead and the lambda
    // below passes the URL to QDesktopServices.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this,
            [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });

    auto* credits = new QLabel(this);
    credits->setObjectName(QStringLiteral("LicencjeLabel"));
    credits->setWordWrap(true);
    credits->setText(Credits());

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(description);
    text->addWidget(link);
    text->addWidget(credits);
    text->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(text, 1);

    auto* buttons = new QDialogButtonBox(this);
    // A HelpRole button does not trigger the box's accepted signal, so it needs its own clicked
    // connection below.
    QPushButton* qt = buttons->addButton(QStringLiteral("O Qt"), QDialogButtonBox::HelpRole);
    qt->setObjectName(QStringLiteral("OQtBtn"));
    // Without autoDefault off, focus on this button could make Enter open the Qt dialog instead of
    // pressing OK.
    qt->setAutoDefault(false);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setDefault(true);
    connect(qt, &QPushButton::clicked, this, [this] { QApplication::aboutQt(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // Only the width is fixed; the height follows the layout and the wrapped text.
    setFixedWidth(460);
}

void TAboutBox::Show(QWidget* parent) {
    TAboutBox box(parent);
    box.exec();
}
