/*
 * Builds a small certificate set for TLS tests by running the openssl tool in a temporary
 * directory of its own. It makes a self-signed CA, two certificates signed by that CA and one
 * self-signed certificate. Create must succeed before any path getter is used, because Path
 * dereferences m_dir. ServerConfiguration and the file getters map a Server value to the base name
 * of its PEM files.
 */
#include "support/servers/TestPki.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

namespace HttpTest {

namespace {

// Key options shared by every request: a new unencrypted EC key on curve prime256v1.
const QStringList kEcKey = {
    QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// An unreadable file gives an empty array, which then parses to a null certificate or key.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

bool TTestPki::Create(QString* error) {
    // A fresh directory on each call; the previous one goes with the replaced pointer.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        *error = m_dir->errorString();
        return false;
    }
    const QString days = QStringLiteral("2");
    QStringList ca = {QStringLiteral("req"), QStringLiteral("-x509")};
    ca << kEcKey << QStringLiteral("-keyout") << Path(QStringLiteral("ca.key"))
       << QStringLiteral("-out") << CaFile() << QStringLiteral("-days") << days
       << QStringLiteral("-subj") << QStringLiteral("/CN=Kurinos Test CA");
    QStringList self = {QStringLiteral("req"), QStringLiteral("-x509")};
    self << kEcKey << QStringLiteral("-keyout") << Path(QStringLiteral("self.key"))
         << QStringLiteral("-out") << Path(QStringLiteral("self.pem")) << QStringLiteral("-days")
         << days << QStringLiteral("-subj") << QStringLiteral("/CN=127.0.0.1")
         << QStringLiteral("-addext") << QStringLiteral("subjectAltName=IP:127.0.0.1");
    // The CA comes first because MakeSigned signs with ca.key and ca.pem; && stops at the first
    // failure and leaves its reason in error.
    return Openssl(ca, error) &&
           MakeSigned(QStringLiteral("server"), QStringLiteral("IP:127.0.0.1,DNS:localhost"),
                      error) &&
           MakeSigned(QStringLiteral("other"), QStringLiteral("DNS:other-host.invalid"), error) &&
           Openssl(self, error);
}

// Produces name.key and name.pem through a request file name.csr and an extension file name.ext.
// The extensions mark the certificate as a non-CA server certificate with the given alternative
// names.
bool TTestPki::MakeSigned(const QString& name, const QString& altNames, QString* error) const {
    const QString extensions = Path(name + QStringLiteral(".ext"));
    QFile file(extensions);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
               altNames.toLatin1() + '\n');
    file.close();
    QStringList request = {QStringLiteral("req"), QStringLiteral("-new")};
    request << kEcKey << QStringLiteral("-keyout") << Path(name + QStringLiteral(".key"))
            << QStringLiteral("-out") << Path(name + QStringLiteral(".csr"))
            << QStringLiteral("-subj") << QStringLiteral("/CN=") + name;
    // -CAcreateserial lets the first signing create the CA's serial file.
    const QStringList sign = {QStringLiteral("x509"),
                              QStringLiteral("-req"),
                              QStringLiteral("-in"),
                              Path(name + QStringLiteral(".csr")),
                              QStringLiteral("-CA"),
                              CaFile(),
                              QStringLiteral("-CAkey"),
                              Path(QStringLiteral("ca.key")),
                              QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-days"),
                              QStringLiteral("2"),
                              QStringLiteral("-extfile"),
                              extensions,
                              QStringLiteral("-out"),
                              Path(name + QStringLiteral(".pem"))};
    return Openssl(request, error) && Openssl(sign, error);
}

bool TTestPki::Openssl(const QStringList& arguments, QString* error) const {
    QProcess process;
    // Channels are merged so the error message carries everything the tool printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A crash counts as a failure whatever its exit code.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2 %3")
                     .arg(arguments.value(0), process.errorString(),
                          QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// SignedByCa leaves the switch for "server", the same return that any value outside the enum
// reaches.
QString TTestPki::BaseName(Server which) {
    switch (which) {
        case Server::OtherName:
            return QStringLiteral("other");
        case Server::SelfSigned:
            return QStringLiteral("self");
        case Server::SignedByCa:
            break;
    }
    return QStringLiteral("server");
}

QSslConfiguration TTestPki::ServerConfiguration(Server which) const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(ReadAll(CertificateFile(which)), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(ReadAll(KeyFile(which)), QSsl::Ec, QSsl::Pem));
    // The server asks for no client certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace HttpTest
