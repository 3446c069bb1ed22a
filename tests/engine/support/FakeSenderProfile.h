/*
 * Builds a throwaway profile inside a temporary directory and a sender to test against. The
 * constructor writes or copies the reference XML files into the program's data folder, opens a
 * profile context over paths that all lie under the temporary root, and gives the sender either
 * fake or real transports. Scoped guards install the test clock, the log sink and the scripted
 * prompts for the fixture's lifetime. The sender's signals feed Finished and StatusShown. Tests
 * add gateways, accounts and messages, call Send, and then inspect the fakes, the queue and the
 * log lines with their stamps stripped.
 */
#pragma once

#include <memory>
#include <ostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "engine/HttpClient.h"
#include "engine/SmtpClient.h"
#include "engine/TlsClient.h"
#include "engine/support/FakeTransports.h"
#include "engine/Sender.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reference/Accounts.h"
#include "reference/ReferenceData.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Each element goes on its own indented line, so {"a","b"} prints as an opening brace, then "a"
// and "b" on separate lines, then a closing brace.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& text : list)
        *os << "\n  \"" << text.toStdString() << '"';
    *os << " }";
}

inline QString EngineFixture(const QString& name) {
    // Relies on the macro being a string literal, which is joined to "/engine/" at compile time;
    // for example, "prefiksy.xml" becomes that fixtures folder's engine/prefiksy.xml.
    return QStringLiteral(KURINOS_FIXTURES_DIR "/engine/") + name;
}

// A profile opened on disk with small reference files and the gateway catalogue of a script
// fixture, and a sender over fake transports. The clock stands at 2024-05-15 12:00, dates read
// "yyyy-MM-dd" and times "HH:mm:ss"; log lines and prompts are captured.
class TFakeSenderProfile {
public:
    // With realTransports the sender talks through the program's own clients (Http, Tls and
    // Smtp then stay null), for peers on loopback.
    explicit TFakeSenderProfile(const QString& catalogueFixture = QString(),
                                bool realTransports = false)
        : m_clock(QDateTime(QDate(2024, 5, 15), QTime(12, 0))),
          m_clockGuard(&m_clock),
          m_logGuard(&m_log),
          m_promptGuard(&m_prompts) {
        // Fixed formats keep dates and times independent of the machine's locale.
        SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
        const QString dane = ProgramDir() + QStringLiteral("dane/");
        // mkpath also creates the missing program/ parent; only the temporary root exists at this
        // point.
        QDir().mkpath(dane);
        Write(dane + QStringLiteral("update_check.xml"),
              "<Kompatybilnosc U17092003=\"1\" U21092004=\"1\"/>");
        // The results of QFile::copy are ignored, so a missing fixture simply leaves that file
        // absent. Copy never overwrites, but the directory is fresh.
        QFile::copy(EngineFixture(QStringLiteral("prefiksy.xml")),
                    dane + QStringLiteral("prefiksy.xml"));
        QFile::copy(EngineFixture(QStringLiteral("operatorzy.xml")),
                    dane + QStringLiteral("operatorzy.xml"));
        QFile::copy(QStringLiteral(KURINOS_SOURCE_DIR "/data/dane/kolumny.xml"),
                    dane + QStringLiteral("kolumny.xml"));
        // Without a catalogue fixture an empty catalogue is written, so the file still exists and
        // gateways can be added in memory with AddGateway.
        if (catalogueFixture.isEmpty())
            Write(dane + QStringLiteral("bramki.xml"), "<Bramki/>");
        else
            QFile::copy(catalogueFixture, dane + QStringLiteral("bramki.xml"));

        // Every path lies under the temporary root, so opening, locking and writing never touch a
        // real profile.
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.AppDataDir = Root() + QStringLiteral("appdata/");
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = Root() + QStringLiteral("profile/");
        env.SecretKeyPath = Root() + QStringLiteral("secret.key");
        env.LockDir = Root() + QStringLiteral("locks/");
        m_ctx = std::make_unique<TProfileContext>(env);
        // The data-core subsystems are added before Open, and the returned core is handed to the
        // sender further down.
        const TDataCore core = AddDataCoreSubsystems(*m_ctx);
        m_opened = m_ctx->Open();
        // EXPECT rather than ASSERT lets construction go on after a failed open, with the
        // context's error shown; m_opened keeps the result.
        EXPECT_TRUE(m_opened) << m_ctx->Error().toStdString();

        TSenderTransports transports;
        // With real clients the Http, Tls and Smtp members stay null, so tests must not use them.
        if (realTransports) {
            transports.Http = std::make_unique<THttpClient>();
            transports.Tls = std::make_unique<TTlsClient>();
            transports.Smtp = std::make_unique<TSmtpClient>();
        } else {
            auto http = std::make_unique<TFakeHttpClient>();
            auto tls = std::make_unique<TFakeTlsClient>();
            auto smtp = std::make_unique<TFakeSmtpClient>();
            // The raw pointers are taken before the unique_ptrs are moved into the sender, so
            // tests can script and inspect the very fakes it uses.
            Http = http.get();
            Tls = tls.get();
            Smtp = smtp.get();
            transports.Http = std::move(http);
            transports.Tls = std::move(tls);
            transports.Smtp = std::move(smtp);
        }
        // The usage report goes over the network, to a loopback server of the test.
        transports.ReportClient = [] { return std::make_unique<THttpClient>(); };
        m_sender = std::make_unique<TWysylacz>(*m_ctx, core, std::move(transports));
        // Using the sender as the context object drops these connections when the sender is
        // destroyed, which happens before this fixture's members go away.
        QObject::connect(m_sender.get(), &TWysylacz::MessageFinished, m_sender.get(),
                         [this](TxdataNode* message) { Finished.append(message); });
        QObject::connect(m_sender.get(), &TWysylacz::StatusChanged, m_sender.get(),
                         [this](TxdataNode*) { ++StatusShown; });
        // Discards the lines logged while opening the profile, so tests see only their own.
        m_log.Clear();
    }

    // The sender is destroyed before the context it was built over is released. The remaining
    // members then go in reverse order, and the temporary directory goes last.
    ~TFakeSenderProfile() {
        m_sender.reset();
        if (m_ctx)
            m_ctx->Release();
    }

    // The trailing slash lets the other paths append names directly.
    QString Root() const { return m_dir.path() + u'/'; }
    QString ProgramDir() const { return Root() + QStringLiteral("program/"); }

    TProfileContext& Context() { return *m_ctx; }
    TWysylacz& Sender() { return *m_sender; }
    TTestClock& Clock() { return m_clock; }
    TScriptedPrompts& Prompts() { return m_prompts; }
    TQueue& Queue() { return *m_ctx->Queue(); }
    TStatistics& Statistics() { return *m_ctx->Statistics(); }
    TxdataNode* Catalogue() { return m_ctx->Reference()->Bramki(); }
    TxdataNode* Gateway(const QString& id) { return Catalogue()->FindChild(id); }
    TxdataNode* ConfigRoot() { return m_ctx->Configuration().Root(); }
    TxdataNode* Accounts() { return m_ctx->Accounts()->Accounts(); }
    QString LogDir() { return m_ctx->Paths().ProfileLogDir; }

    // Adds a gateway to the catalogue in memory.
    TxdataNode* AddGateway(const QString& xml) {
        auto gateway = TxdataNode::Create();
        gateway->LoadFromString(xml);
        return Catalogue()->AddChild(std::move(gateway));
    }

    // An account of the gateway, its default one when it is the first.
    TxdataNode* AddAccount(const QString& gatewayId, const QString& login,
                           const QString& password) {
        // The account container is keyed by gateway id. Only the first login fills Wybrany, so
        // adding "a" and then "b" leaves "a" selected.
        TxdataNode* container = Accounts()->GetOrAddChild(gatewayId);
        if (container->GetValue(QStringLiteral("Wybrany")).isEmpty())
            container->SetValue(QStringLiteral("Wybrany"), login);
        TxdataNode* account = container->GetOrAddChild(QStringLiteral("Uzytkownicy"))
                                  ->AddChild(QStringLiteral("Uzytkownik"));
        account->SetValue(QStringLiteral("Login"), login);
        account->SetValue(QStringLiteral("Haslo"), password);
        return account;
    }

    // A waiting message to 48 601234567 through the gateway; fields may be added or replaced.
    TxdataNode* AddMessage(const QString& gatewayId, const QString& text,
                           const QList<QPair<QString, QString>>& fields = {}) {
        // The defaults are loaded first and the given fields are applied after them, so
        // {"Kraj","44"} replaces 48. The text is stored as a value, not an attribute.
        TxdataNode* message = Queue().NewMessage();
        message->LoadFromString(
            QStringLiteral("<SMS Kraj=\"48\" Numer=\"601234567\" Nadawca=\"Jan\" Bramka=\"%1\" "
                           "Wyslany=\"0\" NieWysylaj=\"0\"/>")
                .arg(gatewayId));
        for (const auto& [name, value] : fields)
            message->SetAttribute(name, value);
        message->SetValue(QStringLiteral("Tresc"), text);
        return message;
    }

    // Begins the message and lets the event loop run until its walk is over (or stalls on
    // something the test must complete by hand).
    bool Send(TxdataNode* message) {
        // When the sender refuses to begin, the event loop is not run at all.
        if (!m_sender->BeginMessage(message, Queue().PositionOf(message)))
            return false;
        RunEvents();
        return true;
    }

    void RunEvents() {
        // The cap of 200 passes makes the loop return when a walk waits on a manual fake or a
        // prompt instead of hanging. Each pass runs queued fake completions.
        for (int i = 0; i < 200 && m_sender->MessageActive(); ++i)
            QCoreApplication::processEvents();
    }

    // The log lines without their time stamps.
    QStringList LogTexts() const {
        // Compiled once. Only a leading bracketed group and its following space are removed, so
        // "[12:00:00] Sent" becomes "Sent".
        static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
        QStringList texts;
        // The line is taken by value because remove changes the string in place.
        for (QString line : m_log.Lines())
            texts.append(line.remove(stamp));
        return texts;
    }
    void ClearLog() { m_log.Clear(); }

    static QByteArray Read(const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads as an empty array, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        // WriteOnly truncates an existing file. A failed open writes nothing and reports nothing.
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    TFakeHttpClient* Http = nullptr;
    TFakeTlsClient* Tls = nullptr;
    TFakeSmtpClient* Smtp = nullptr;
    // Messages are listed in the order their MessageFinished signals arrived.
    QList<TxdataNode*> Finished;
    int StatusShown = 0;

private:
    // Declared first so it is destroyed last, after every file in it is closed. Each guard follows
    // the object it points to and so is destroyed before that object.
    QTemporaryDir m_dir;
    TTestClock m_clock;
    TScopedClock m_clockGuard;
    TCaptureLogSink m_log;
    TScopedLogSink m_logGuard;
    TScriptedPrompts m_prompts;
    TScopedPromptBoxes m_promptGuard;
    std::unique_ptr<TProfileContext> m_ctx;
    std::unique_ptr<TWysylacz> m_sender;
    bool m_opened = false;
};
