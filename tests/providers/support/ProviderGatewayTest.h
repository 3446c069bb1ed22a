#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "providers/support/SendHarness.h"
#include "support/cli/CliSandbox.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/TestPki.h"

namespace Providers {

using AccountFields = QList<QPair<QString, QString>>;

// A sandboxed kurinos-cli that trusts the test CA, and the provider's stand-in on TLS. The
// provider's fixture says how a working account reads and what a plain message is; the checks
// every provider must pass (the server field, an untrusted server, the real service) are here.
template <typename StandIn>
class ProviderGatewayTest : public ::testing::Test {
protected:
    explicit ProviderGatewayTest(QString gateway) : m_gateway(std::move(gateway)) {}

    // A working account's fields, without "Serwer".
    virtual AccountFields WorkingAccount() const = 0;
    // The options of "queue add" for a message the stand-in accepts.
    virtual QStringList PlainMessage() const = 0;

    void SetUp() override {
        QString error;
        m_pki = SharedPki(&error);
        ASSERT_NE(m_pki, nullptr) << error.toStdString();
        ASSERT_TRUE(m_sandbox.Ready(&error)) << error.toStdString();
        ASSERT_TRUE(m_standIn.Start(*m_pki));
        ASSERT_TRUE(m_sandbox.ConfigSet(QStringLiteral("PlikCA"), m_pki->CaFile(), &error))
            << error.toStdString();
    }

    // Adds the account with its "Serwer" field: the stand-in unless another server is given.
    void AddAccountAt(AccountFields fields, const QString& server = {}) {
        fields.append({QStringLiteral("Serwer"), server.isEmpty() ? m_standIn.Host() : server});
        AddAccountFields(fields);
    }

    void AddAccountFields(const AccountFields& fields) {
        QStringList written;
        for (const auto& [name, value] : fields)
            written.append(name + u'=' + value);
        QString error;
        ASSERT_TRUE(m_sandbox.AddAccount(m_gateway, written, &error)) << error.toStdString();
    }

    bool QueueMessage(const QStringList& options) {
        QString error;
        const bool stored = m_sandbox.QueueAdd(m_gateway, options, &error) > 0;
        EXPECT_TRUE(stored) << error.toStdString();
        return stored;
    }

    // The account's server field takes host:port or an https:// address and never speaks to a
    // plain HTTP server.
    void ExpectServerField(const ServerFieldCase& c, const QString& sentStatus) {
        HttpTest::THttpTestServer plain;
        ASSERT_TRUE(plain.Listen());
        const QString host =
            c.tls ? m_standIn.Host() : QStringLiteral("127.0.0.1:") + QString::number(plain.Port());
        AddAccountAt(WorkingAccount(), QString::fromLatin1(c.scheme) + host);
        ASSERT_TRUE(QueueMessage(PlainMessage()));

        const SendOutcome outcome = SendOne(m_sandbox);
        EXPECT_EQ(outcome.Status(),
                  c.tls ? sentStatus : QStringLiteral("Nie można nawiązać połączenia!"))
            << outcome.run.Describe();
        EXPECT_EQ(m_standIn.Requests().size(), c.tls ? 1 : 0);
        EXPECT_TRUE(plain.Requests().isEmpty());
    }

    void ExpectUntrustedServerGetsNothing() {
        QString error;
        ASSERT_TRUE(m_sandbox.ConfigSet(QStringLiteral("PlikCA"), {}, &error))
            << error.toStdString();
        AddAccountAt(WorkingAccount());
        ASSERT_TRUE(QueueMessage(PlainMessage()));

        const SendOutcome outcome = SendOne(m_sandbox);
        EXPECT_EQ(outcome.Status(), QStringLiteral("Nie można nawiązać połączenia!"))
            << outcome.run.Describe();
        EXPECT_FALSE(outcome.Sent());
        EXPECT_TRUE(m_standIn.Requests().isEmpty());
    }

    // Without the account's server field the request goes to the real service; a proxy that
    // refuses every tunnel shows where it would have gone without leaving this machine.
    void ExpectRealServiceAsked(const AccountFields& account, const QByteArray& serviceTarget) {
        HttpTest::THttpTestServer proxy;
        ASSERT_TRUE(proxy.Listen());
        proxy.SetFallback(HttpTest::Reply(403));
        QString error;
        ASSERT_TRUE(UseProxy(m_sandbox, proxy.Port(), &error)) << error.toStdString();
        AddAccountFields(account);
        ASSERT_TRUE(QueueMessage(PlainMessage()));

        const SendOutcome outcome = SendOne(m_sandbox);
        EXPECT_EQ(outcome.Status(), QStringLiteral("Nie można nawiązać połączenia!"))
            << outcome.run.Describe();
        ASSERT_EQ(proxy.Requests().size(), 1);
        EXPECT_EQ(proxy.Requests().first().method, "CONNECT");
        EXPECT_EQ(proxy.Requests().first().target, serviceTarget);
    }

    // The exit code, the status and the sent flag a run over one message must leave.
    static void ExpectOutcome(const SendOutcome& outcome, const QString& status) {
        const bool sent = status.startsWith(SentText({}));
        EXPECT_EQ(outcome.run.ExitCode, sent ? 0 : 1) << outcome.run.Describe();
        EXPECT_EQ(outcome.Status(), status) << outcome.run.Describe();
        EXPECT_EQ(outcome.Sent(), sent);
    }

    const QString m_gateway;
    const HttpTest::TTestPki* m_pki = nullptr;
    TCliSandbox m_sandbox;
    StandIn m_standIn;
};

}  // namespace Providers
