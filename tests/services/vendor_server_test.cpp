// The local vendor server as the program meets it over loopback: the signed list and package of a
// release made by kurinos-release, the banner pages, usage reports and the support mail door.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "engine/HttpClient.h"
#include "services/SupportMail.h"
#include "services/Updater.h"
#include "store/ZipArchive.h"
#include "support/TestFiles.h"
#include "support/vendor/VendorServerProcess.h"

namespace {

// Converts a QString to std::string so it can be streamed into gtest failure messages.
std::string S(const QString& text) {
    return text.toStdString();
}

// Runs one GET and returns the response. qWaitFor keeps the event loop turning for up to 30 s
// until Done fires. On timeout the EXPECT names the URL, and the caller gets a default-constructed
// response.
THttpResponse Get(const QString& url) {
    THttpClient client;
    THttpResponse result;
    bool done = false;
    // The client is the connection's context object. The lambda, which captures these locals by
    // reference, is therefore disconnected when the client is destroyed at return.
    QObject::connect(&client, &THttpClient::Done, &client, [&](const THttpResponse& response) {
        result = response;
        done = true;
    });
    THttpRequest request;
    request.Method = "GET";
    request.Url = url;
    client.Start(request);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000)) << S(url);
    return result;
}

class VendorServerTest : public ::testing::Test {
protected:
    // Order matters here. keygen must write the key before build signs with it. build needs the
    // program folder filled first. The server is started last, because it serves the finished
    // release folder and the banner folder.
    void SetUp() override {
        QString error;
        m_key = m_root.filePath(QStringLiteral("vendor.pem"));
        // The printed public key is trimmed of surrounding whitespace before the test hands it to
        // ParseUpdateList.
        m_publicKey =
            RunTool(QStringLiteral("kurinos-release"), {QStringLiteral("keygen"), m_key}, &error)
                .trimmed();
        ASSERT_FALSE(m_publicKey.isEmpty()) << S(error);
        const QString program = m_root.filePath(QStringLiteral("program"));
        WriteFile(program + QStringLiteral("/kurinos"), "program B");
        WriteFile(program + QStringLiteral("/dane/bramki.xml"), "<bramki/>");
        // update.zip sits in the program folder, but ServesTheSignedListAndThePackage expects only
        // kurinos and dane\bramki.xml in the list. The release must therefore leave this file out.
        WriteFile(program + QStringLiteral("/update.zip"), "stary pakiet");
        // A null result from RunTool is treated as failure, with error carrying the reason into
        // the message.
        ASSERT_FALSE(
            RunTool(QStringLiteral("kurinos-release"),
                    {QStringLiteral("build"), QStringLiteral("--key"), m_key, program, Release()},
                    &error)
                .isNull())
            << S(error);
        const QString banners = m_root.filePath(QStringLiteral("banery"));
        // Banner pages use a CRLF line break, and BannerKinds compares the served bodies with
        // these bytes exactly.
        WriteFile(banners + QStringLiteral("/banner.html"), "<!-- #B -->\r\n<b v=\"1\"/>");
        WriteFile(banners + QStringLiteral("/line1.html"), "<!-- #B -->\r\n<l v=\"1\"/>");
        ASSERT_TRUE(m_server.Start(
            {QStringLiteral("--release"), Release(), QStringLiteral("--banners"), banners}, &error))
            << S(error);
    }

    QString Release() const { return m_root.filePath(QStringLiteral("wydanie")); }
    QString Url(const QString& path) const {
        return QStringLiteral("http://") + m_server.Host() + path;
    }

    // Members are destroyed in reverse order, so m_server is destroyed before m_root removes the
    // temporary folder it serves from.
    QTemporaryDir m_root;
    QString m_key;
    QString m_publicKey;
    TVendorServerProcess m_server;
};

TEST_F(VendorServerTest, ServesTheSignedListAndThePackage) {
    const THttpResponse list = Get(UpdateListUrl(m_server.Host()));
    ASSERT_EQ(list.Status, 200);
    EXPECT_EQ(list.Body, ReadFile(Release() + QStringLiteral("/lista.txt")));
    const TUpdateList parsed = ParseUpdateList(list.Body, m_publicKey, QStringLiteral("/p/"));
    ASSERT_EQ(parsed.Status, TUpdateListStatus::Ok);
    QStringList names;
    for (const TPlik& plik : parsed.Files)
        names << plik.Nazwa;
    // Files a program directory gathers while it runs are not released.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral(".\\dane\\bramki.xml"), QStringLiteral(".\\kurinos")}));

    // The package request is built from the parsed list, so it asks for exactly the released
    // files.
    const THttpResponse package = Get(UpdatePackageUrl(m_server.Host(), parsed.Files));
    ASSERT_EQ(package.Status, 200);
    const QTemporaryDir unpacked;
    // The body is written to disk first because ZipExtractAll takes an archive path.
    WriteFile(m_root.filePath(QStringLiteral("update.zip")), package.Body);
    ASSERT_TRUE(
        ZipExtractAll(m_root.filePath(QStringLiteral("update.zip")), unpacked.path(), QString(), {})
            .Ok);
    EXPECT_EQ(ReadFile(unpacked.filePath(QStringLiteral("kurinos"))), "program B");
    EXPECT_EQ(ReadFile(unpacked.filePath(QStringLiteral("dane/bramki.xml"))), "<bramki/>");

    TPlik missing;
    missing.Nazwa = QStringLiteral(".\\brak.txt");
    TPlik outside;
    // A name that climbs out with .. must get 404, the same as a missing file, not the content of
    // a file outside the release.
    outside.Nazwa = QStringLiteral(".\\..\\lista.txt");
    EXPECT_EQ(Get(UpdatePackageUrl(m_server.Host(), {missing})).Status, 404);
    EXPECT_EQ(Get(UpdatePackageUrl(m_server.Host(), {outside})).Status, 404);

    const THttpResponse changelog = Get(ChangelogUrl(m_server.Host()));
    EXPECT_EQ(changelog.Status, 200);
    EXPECT_TRUE(changelog.Body.contains("Kurinos R2"));
}

// A release made from folders named relative to the working directory is the same release.
TEST_F(VendorServerTest, ReleaseFromRelativeFoldersIsTheSame) {
    const QString before = QDir::currentPath();
    // The working directory is process-wide, so it is restored before the ASSERT. A failed build
    // then cannot leave later tests running inside the temporary folder.
    ASSERT_TRUE(QDir::setCurrent(m_root.path()));
    QString error;
    // Both folder names here are relative and resolve against m_root, because the working
    // directory was just changed.
    const bool built = !RunTool(QStringLiteral("kurinos-release"),
                                {QStringLiteral("build"), QStringLiteral("--key"), m_key,
                                 QStringLiteral("program"), QStringLiteral("wydanie-wzgledne")},
                                &error)
                            .isNull();
    QDir::setCurrent(before);
    ASSERT_TRUE(built) << S(error);
    // Byte-identical lists show that nothing in the signed list depends on whether the folders
    // were given as absolute or relative paths.
    EXPECT_EQ(ReadFile(m_root.filePath(QStringLiteral("wydanie-wzgledne/lista.txt"))),
              ReadFile(Release() + QStringLiteral("/lista.txt")));
}

TEST_F(VendorServerTest, BannerKinds) {
    struct TCase {
        const char* Kind;
        int Status;
        QByteArray Body;
    };
    const QList<TCase> cases = {
        {"banner", 200, "<!-- #B -->\r\n<b v=\"1\"/>"},
        {"line1", 200, "<!-- #B -->\r\n<l v=\"1\"/>"},
        {"skyscrapper", 404, {}},  // no page for this kind in the folder
        {"..%2Fwydanie%2Flista", 404, {}},
    };
    for (const TCase& c : cases) {
        // Labels any failure inside this iteration with the kind being checked.
        SCOPED_TRACE(c.Kind);
        const THttpResponse response =
            Get(Url(QStringLiteral("/kurinos/banner.php?wersja=184&typ=%1&uid=&w=468&h=60")
                        .arg(QLatin1String(c.Kind))));
        EXPECT_EQ(response.Status, c.Status);
        if (c.Status == 200) {
            EXPECT_EQ(response.Body, c.Body);
        }
    }
}

TEST_F(VendorServerTest, UsageReportsAreKeptAndListed) {
    // The first report is accepted, while the second is rejected with 400 because ile is not a
    // number. Only one line may appear in the listing.
    EXPECT_EQ(Get(Url(QStringLiteral("/kurinos/top10.php?wersja=184&uid=&ile=3&dl=250"))).Status,
              200);
    EXPECT_EQ(Get(Url(QStringLiteral("/kurinos/top10.php?wersja=184&uid=&ile=x&dl=1"))).Status,
              400);
    const QByteArray listed = Get(Url(QStringLiteral("/kurinos/top10-list"))).Body;
    const QList<QByteArray> lines = listed.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << listed.toStdString();
    // The line must end with the wersja, ile and dl values, separated by tabs; the fields before
    // them are not checked.
    EXPECT_TRUE(lines[0].endsWith("\t184\t3\t250")) << listed.toStdString();
    // The listing served over HTTP must equal the stored file byte for byte.
    EXPECT_EQ(ReadFile(m_server.DataDir() + QStringLiteral("/top10.tsv")), listed);
}

TEST_F(VendorServerTest, MailDoorKeepsSupportMail) {
    TMySMTP smtp;
    TSmtpOpen server;
    server.Host = QStringLiteral("127.0.0.1");
    server.Port = QString::number(m_server.SmtpPort());
    smtp.SetServer(server);
    TSmtpMail mail;
    mail.From = QStringLiteral("ktos@example.org");
    mail.Recipients = {QStringLiteral("pomoc@kurinos.example")};
    mail.HdrFrom = mail.From;
    mail.HdrTo = mail.Recipients.front();
    mail.HdrSubject = QStringLiteral("Pytanie");
    // The second body line starts with a dot, which exercises SMTP dot transparency end to end.
    // The stored mail must show a single dot after CRLF, since a doubled dot would not match the
    // check below.
    mail.Body = {QStringLiteral("Dzień dobry,"), QStringLiteral(".kropka na początku")};
    smtp.SetMessage(mail);
    QString reply;
    bool finished = false;
    QObject::connect(&smtp, &TMySMTP::OnFinished, &smtp,
                     [&](const QString& lastReply, TTransportError) {
                         reply = lastReply;
                         finished = true;
                     });
    smtp.SendAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    EXPECT_TRUE(reply.startsWith(u"250")) << S(reply);

    // Exactly one mail must be stored, under the first sequence number.
    EXPECT_EQ(Get(Url(QStringLiteral("/kurinos/poczta-list"))).Body, "000001.eml\n");
    const QByteArray stored = ReadFile(m_server.DataDir() + QStringLiteral("/poczta/000001.eml"));
    // The envelope recipient given in RCPT is recorded in the stored mail as a header line.
    EXPECT_TRUE(stored.contains("X-Envelope-To: <pomoc@kurinos.example>")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("Subject: Pytanie")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\r\n.kropka na pocz")) << stored.toStdString();
}

}  // namespace
