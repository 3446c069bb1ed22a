// Moving messages and contacts in and out of the program as a user does: the queue list's export
// and import commands of the main window with their file dialogs and questions, and the contacts
// import window opened from the contacts window. Results are checked in the files written, in
// the queue file and in the address book kurinos-cli lists once the program has closed.

#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "TestPaths.h"
#include "engine/Sender.h"
#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "store/Configuration.h"
#include "ui/ContactsForm.h"
#include "ui/ImportForm.h"
#include "ui/QueueList.h"
#include "ui/SmsTransfer.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/XmlNode.h"

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

// String literals in this file are UTF-8, so Polish text must go through fromUtf8 to arrive
// intact.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Contact fixtures sit in the contacts subfolder of the fixtures directory, and the name is
// appended as given.
QString Fixture(const char* name) {
    return QStringLiteral(KURINOS_FIXTURES_DIR "/contacts/") + QString::fromUtf8(name);
}

// A missing or unreadable file reads as an empty byte array rather than an error, and the tests
// then catch that with their own checks.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Truncate makes shorter content fully replace an older file. A failed ASSERT here returns
    // only from this helper, not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << S(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Takes connections and never answers: a send run through it stays in progress until stopped.
class TSilentServer : public QObject {
public:
    // Accepted sockets are kept and never read or written, so a client waits for a response that
    // never comes.
    bool Listen() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                m_sockets.append(socket);
        });
        // No port is given, so the system picks a free one, and Url reads it back from the server.
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    // Each QPointer turns null if its socket is deleted elsewhere.
    QList<QPointer<QTcpSocket>> m_sockets;
};

// What a file dialog looked like when it was answered.
struct TSeenDialog {
    // Stays false when no dialog came, which lets a test tell "not asked" apart from "asked and
    // cancelled".
    bool Shown = false;
    QString Name;
    QString Title;
    QString Directory;
    QStringList Filters;
    QString Suffix;
    // The text of the file name box before the answer, that is, the name the dialog proposed.
    QString FileName;
    // True for a save dialog (AcceptSave), false for an open dialog.
    bool Saving = false;
};

// Answers the next file dialog by typing path (empty: Cancel) into its file name box, as a user
// does. then runs while the dialog is still open (to answer what comes after it).
void AnswerFileDialog(TSeenDialog& seen, const QString& path,
                      const std::function<void()>& then = {}, const QString& screenshot = {}) {
    // seen is captured by reference, so it must stay alive until the dialog has been answered. The
    // tests keep it on the stack around the call that opens the dialog.
    AnswerNextModal([&seen, path, then, screenshot](QDialog* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        // An ASSERT inside the lambda returns only from the lambda. AnswerNextModal then closes
        // the still-open dialog with a failure.
        ASSERT_NE(dialog, nullptr) << S(window->windowTitle());
        seen.Shown = true;
        seen.Name = dialog->objectName();
        seen.Title = dialog->windowTitle();
        // Normalised through QDir so that it compares equal to other absolute paths, such as
        // ProfileDir().
        seen.Directory = QDir(dialog->directory()).absolutePath();
        seen.Filters = dialog->nameFilters();
        seen.Suffix = dialog->defaultSuffix();
        seen.Saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        // fileNameEdit is the object name of the file name box in Qt's widget-based file dialog.
        // If the box is absent, the answer fails.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        seen.FileName = name->text();
        if (!screenshot.isEmpty())
            SaveScreenshot(dialog, screenshot);
        // then runs before this dialog is accepted. That way a nested AnswerFileDialog is already
        // armed when the accept leads to a question or a second dialog.
        if (then)
            then();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typing the path and pressing Return goes through the dialog's own accept, so the default
        // suffix is added as it would be for a user. In the first test, kolejka becomes
        // kolejka.kcsv.
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
    }

    void TearDown() override {
        // The contacts form is reset first because it was built with the main window's context and
        // the main window as its parent argument, so it must go before that window does.
        m_contactsForm.reset();
        m_desk.CloseWindow();
    }

    void Cli(const QStringList& arguments) { m_desk.MustRun(arguments); }

    // Queues one message through kurinos-cli before the window starts. Any extra options are
    // appended after the fixed account, number and text arguments.
    void QueueAdd(const QString& number, const QString& text, const QStringList& options = {}) {
        Cli(QStringList{QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                        QStringLiteral("Demo"), QStringLiteral("--numer"), number,
                        QStringLiteral("--tresc"), text} +
            options);
    }

    TMainForm& StartWindow() {
        QString error;
        // EXPECT rather than ASSERT so the function can still return a reference. Start makes the
        // window even when starting fails, so Window() is set either way.
        EXPECT_TRUE(m_desk.Start(false, &error)) << S(error);
        return *m_desk.Window();
    }

    TMainForm& Window() { return *m_desk.Window(); }
    TProfileContext& Context() { return *Window().Context(); }
    TQueue& Queue() { return *Context().Queue(); }
    TScriptedPrompts& Prompts() { return m_desk.Prompts(); }
    // In absolute form so that it matches TSeenDialog::Directory.
    QString ProfileDir() { return QDir(Context().Paths().ProfileDir).absolutePath(); }
    QString WorkFile(const char* name) { return m_desk.Cli().Path(QString::fromUtf8(name)); }

    // Chooses an entry of the queue list's context menu (or of its submenus).
    void QueueMenu(const char* name) {
        // Actions are looked up by objectName: first on the menu itself, then in the submenus. The
        // first submenu holding the name wins, because later ones are searched only while nothing
        // has been found.
        QMenu* menu = Window().QueueList()->ContextMenu();
        QAction* action = menu->findChild<QAction*>(QLatin1String(name));
        for (QMenu* sub : menu->findChildren<QMenu*>()) {
            if (!action)
                action = sub->findChild<QAction*>(QLatin1String(name));
        }
        ASSERT_NE(action, nullptr) << name;
        // trigger runs the command synchronously. When the command opens a modal dialog, this call
        // returns only after an AnswerNextModal answer has closed it.
        action->trigger();
    }

    // Every field of every message, as "name=value" in the message's own order, for comparing
    // messages whatever form (attribute or element) holds a field.
    static QStringList Fields(const TxdataNode& message) {
        QStringList fields;
        // Attributes come as "name=value" strings, and the name is cut at the first '='. The value
        // is read back through GetValue, so attribute and element fields have the same form.
        for (const QString& entry : message.Attributes()) {
            const QString name = entry.left(entry.indexOf(u'='));
            fields << name + u'=' + message.GetValue(name);
        }
        for (const auto& child : message.Children())
            fields << child->Name() + u'=' + message.GetValue(child->Name());
        return fields;
    }

    // The queue file as the program left it after closing.
    std::unique_ptr<TxdataNode> ClosedQueueFile() {
        // The path is read before closing, because Context() goes through the window that
        // CloseWindow destroys.
        const QString path = Context().Paths().DataFile(QString::fromLatin1(kQueueFileName));
        m_contactsForm.reset();
        m_desk.CloseWindow();
        auto root = TxdataNode::Create();
        EXPECT_TRUE(root->LoadFromFile(path)) << S(path);
        return root;
    }

    TDesktopSandbox m_desk;
    std::unique_ptr<TKontaktyForm> m_contactsForm;
};

// --- messages --------------------------------------------------------------------------------

TEST_F(TransferTest, KcsvExportAndImportThroughTheQueueMenuReproduceTheMessages) {
    // Values with every byte the file form has to carry: its separators, the escape
    // characters, line breaks and Polish letters.
    const QString tricky = U("Wiersz 1\r\nWiersz 2, 50% ¦ a&b + c\nżółć");
    // The first message also gets a sender. The second message lacks that field, and the end of
    // the test relies on the difference.
    QueueAdd(QStringLiteral("600100200"), tricky, {QStringLiteral("--nadawca"), U("Józek")});
    // The blocking option shows up as NieWysylaj=1 in the saved queue file, as checked near the
    // end.
    QueueAdd(QStringLiteral("600100300"), QStringLiteral("Druga"), {QStringLiteral("--zablokuj")});
    StartWindow();
    ASSERT_EQ(Queue().Count(), 2);
    // Snapshots of both messages taken before any export or import. The queue counts messages from
    // 1.
    const QStringList original1 = Fields(*Queue().Message(1));
    const QStringList original2 = Fields(*Queue().Message(2));

    TSeenDialog saving;
    // No then-callback. The dialog is saved as export_dialog.png just before it is answered.
    AnswerFileDialog(saving, WorkFile("kolejka"), {}, QStringLiteral("export_dialog"));
    QueueMenu("EksportujKcsvItem");
    EXPECT_TRUE(saving.Shown);
    EXPECT_EQ(saving.Name, u"EksportSmsDialog");
    EXPECT_TRUE(saving.Saving);
    EXPECT_EQ(saving.Directory, ProfileDir());
    EXPECT_EQ(saving.Filters, QStringList{QStringLiteral("Plik Kurinos CSV (*.kcsv)")});
    EXPECT_EQ(saving.Suffix, u"kcsv");
    // Exporting to a new file must show no question and no message.
    EXPECT_TRUE(Prompts().Calls().empty()) << S(Prompts().Describe());

    // The dialog added the extension; the file holds a header and one line per message.
    const QByteArray bytes = ReadAll(WorkFile("kolejka.kcsv"));
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // Three CRLFs means the header line plus two message lines. The CRLF inside the tricky text
    // must therefore have been encoded, not written raw.
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_TRUE(bytes.contains("\xA6Tresc\xA6")) << bytes.constData();
    // "Druga" is letters only, so it stands unencoded.
    EXPECT_TRUE(
        bytes.contains("\xA6"
                       "Druga\xA6"))
        << bytes.constData();
    EXPECT_FALSE(bytes.contains("Wiersz 1")) << "values are percent-encoded";

    TSeenDialog opening;
    // Importing the same file appends its two messages after the two already queued.
    AnswerFileDialog(opening, WorkFile("kolejka.kcsv"));
    QueueMenu("ImportujKcsvItem");
    EXPECT_TRUE(opening.Shown);
    EXPECT_EQ(opening.Name, u"ImportSmsDialog");
    EXPECT_FALSE(opening.Saving);
    EXPECT_EQ(opening.Directory, ProfileDir());
    EXPECT_EQ(opening.Filters, QStringList{QStringLiteral("Plik Kurinos CSV (*.kcsv)")});
    EXPECT_TRUE(Prompts().Calls().empty()) << S(Prompts().Describe());

    // Two originals plus two imported messages.
    ASSERT_EQ(Queue().Count(), 4);
    // Message 1 holds the original tricky text. Comparing message 3 with it checks the round trip
    // rather than a fixed expectation.
    const QString text = Queue().Message(1)->GetValue(QStringLiteral("Tresc"));
    EXPECT_TRUE(text.contains(U(", 50% ¦ a&b + c"))) << S(text);
    EXPECT_EQ(Queue().Message(3)->GetValue(QStringLiteral("Tresc")), text);
    // The list shows the new records: its newest row is the last import.
    TQueueList* list = Window().QueueList();
    // The top row holds message 4, the last one imported.
    list->SelectRow(0);
    EXPECT_EQ(list->SelectedRecord(), Queue().Message(4));
    auto* scroll = Window().findChild<QScrollBar*>(QStringLiteral("ListaScroll"));
    ASSERT_NE(scroll, nullptr);
    // With four records the bar's maximum is 3, so the scroll range follows the record count after
    // the import.
    EXPECT_EQ(scroll->maximum(), 3);

    // The imported messages reach the queue file with every field as exported; a field the
    // other message had comes back empty.
    const std::unique_ptr<TxdataNode> saved = ClosedQueueFile();
    ASSERT_EQ(saved->ChildCount(), 4);
    // Children 3 and 4 are the imports. They are compared field by field with originals 1 and 2.
    for (int copy = 3; copy <= 4; ++copy) {
        const QStringList original = copy == 3 ? original1 : original2;
        const TxdataNode* message = saved->Child(copy);
        for (const QString& field : original) {
            const QString name = field.left(field.indexOf(u'='));
            // Comparing whole "name=value" strings puts the field name into any failure message.
            EXPECT_EQ(name + u'=' + message->GetValue(name), field) << copy;
        }
    }
    EXPECT_EQ(saved->Child(3)->GetValue(QStringLiteral("Tresc")), text);
    EXPECT_EQ(saved->Child(4)->GetValue(QStringLiteral("NieWysylaj")), u"1");
    // Counts the fields that are set on the first original but empty in the saved second message.
    // Each of these must also be empty on the fourth message, so values never carry over from the
    // line before.
    int onlyInFirst = 0;
    for (const QString& field : original1) {
        const QString name = field.left(field.indexOf(u'='));
        // The endsWith('=') check skips fields that were already empty in the original.
        if (saved->Child(2)->GetValue(name).isEmpty() && !field.endsWith(u'=')) {
            ++onlyInFirst;
            EXPECT_EQ(saved->Child(4)->GetValue(name), QString()) << S(name);
        }
    }
    EXPECT_GT(onlyInFirst, 0) << "the sender is set on the first message only";
}

TEST_F(TransferTest, ExportAsksBeforeReplacingAFile) {
    QueueAdd(QStringLiteral("600100200"), QStringLiteral("Pierwsza"));
    StartWindow();
    const QString path = WorkFile("istniejacy.kcsv");
    // The target file exists before the export and holds "stare".
    WriteAll(path, "stare");

    // "Nie" opens the dialog again; cancelling it leaves the file alone.
    TSeenDialog first;
    TSeenDialog again;
    // One No is queued for the replace question.
    Prompts().AnswerNo();
    // The answer for the reopened dialog is armed from inside the first dialog, before Return
    // leads to the question.
    AnswerFileDialog(first, path, [&again] { AnswerFileDialog(again, QString()); });
    QueueMenu("EksportujKcsvItem");
    EXPECT_TRUE(again.Shown);
    // Cancelling the reopened dialog leaves the old bytes untouched.
    EXPECT_EQ(ReadAll(path), QByteArray("stare"));
    // Exactly one question: cancelling the second dialog asks nothing more.
    ASSERT_EQ(Prompts().Calls().size(), 1u) << S(Prompts().Describe());
    EXPECT_EQ(Prompts().Calls()[0].Kind, TPromptKind::Question);
    EXPECT_EQ(Prompts().Calls()[0].Prompt,
              U("Plik istniejacy.kcsv już istnieje.\r\nCzy chcesz go zastąpić?"));
    EXPECT_EQ(Prompts().Calls()[0].Title, u"Potwierdzenie");

    // "Tak" writes it.
    Prompts().Reset();
    Prompts().AnswerYes();
    TSeenDialog third;
    AnswerFileDialog(third, path);
    QueueMenu("EksportujKcsvItem");
    EXPECT_TRUE(ReadAll(path).contains("Pierwsza"));
    // The queued Yes was used up, so the question was asked again on this export.
    EXPECT_EQ(Prompts().PendingAnswers(), 0);
}

TEST_F(TransferTest, TabSeparatedExportWarnsUntilTheUserSaysNo) {
    QueueAdd(QStringLiteral("600100200"), QStringLiteral("dwa\r\nwiersze"));
    StartWindow();
    const QString question =
        U("Z racji niedoskonałości formatu do jakiego chcesz wyeksportować SMSy, wszystkie znaki "
          "przejścia do nowej linii (enter) zostaną zastąpione spacjami. Jeżeli chcesz pominąć tę "
          "zamianę, skorzystaj z formatu kCSV. Czy chcesz aby ten komunikat pokazywał się również "
          "w przyszłości?");
    // Asked is whether the warning is expected, and Answer is the reply queued for it. KeyAfter is
    // the TabTxtWarn value expected after the export.
    struct TCase {
        const char* File;
        bool Asked;
        bool Answer;
        const char* KeyAfter;
    };
    // "Tak" keeps the warning, "Nie" ends it; the export goes on either way.
    const TCase cases[] = {
        {"pierwszy.txt", true, true, "0"},
        {"drugi.txt", true, false, "1"},
        {"trzeci.txt", false, false, "1"},
    };
    // The rounds share one window, so each starts from the setting the round before it left. Yes
    // gives "0", No gives "1", and with "1" the third export is not asked at all.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        Prompts().Reset();
        // Only a round that expects the question queues an answer, so an unexpected question would
        // show up as an extra call.
        if (c.Asked)
            Prompts().AnswerQuestion(c.Answer);
        TSeenDialog seen;
        AnswerFileDialog(seen, WorkFile(c.File));
        QueueMenu("EksportujTekstItem");
        EXPECT_EQ(seen.Filters, QStringList{U("Plik tekstowy rozdzielony tabulatorami (*.txt)")});
        EXPECT_EQ(seen.Suffix, u"txt");
        EXPECT_EQ(seen.Directory, ProfileDir());
        if (c.Asked) {
            ASSERT_EQ(Prompts().Calls().size(), 1u) << S(Prompts().Describe());
            EXPECT_EQ(Prompts().Calls()[0].Prompt, question);
            EXPECT_EQ(Prompts().Calls()[0].Title, u"Uwaga");
        } else {
            EXPECT_TRUE(Prompts().Calls().empty()) << S(Prompts().Describe());
        }
        EXPECT_EQ(Context().Configuration().ConfigString(QStringLiteral("TabTxtWarn")),
                  U(c.KeyAfter));
        const QByteArray bytes = ReadAll(WorkFile(c.File));
        EXPECT_TRUE(bytes.contains("Tresc=P")) << bytes.constData();
        // The CRLF in the text became a single space, and a tab separates the text from the
        // number.
        EXPECT_TRUE(bytes.contains("\tdwa wiersze")) << bytes.constData();
    }
    // The answer outlives the program.
    m_desk.CloseWindow();
    const TCliResult got =
        m_desk.Cli({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("TabTxtWarn")});
    EXPECT_EQ(got.ExitCode, 0) << got.Describe();
    EXPECT_EQ(got.Out.trimmed(), u"1");
}

TEST_F(TransferTest, DuringASendRunOnlyTheKcsvFormIsRefused) {
    TSilentServer silent;
    // The server must be listening before its URL goes into the account.
    ASSERT_TRUE(silent.Listen());
    // The Demo account points at the silent server, so the send started below never finishes on
    // its own.
    Cli({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Demo"),
         QStringLiteral("Login=demo"), QStringLiteral("Haslo=demo"),
         QStringLiteral("Serwer=") + silent.Url()});
    QueueAdd(QStringLiteral("600100200"), QStringLiteral("Czeka na serwer"));
    const QString tabFile = WorkFile("wejscie.txt");
    // Written before the window starts, and imported later while the send is running.
    WriteAll(tabFile, "Numer=A\tTresc=P\r\n600100900\tz pliku\r\n");
    StartWindow();
    QTest::mouseClick(Window().findChild<QWidget*>(QStringLiteral("WyslijBtn")), Qt::LeftButton);
    // The send stays in progress only because the server never answers.
    ASSERT_TRUE(Window().IsSending());

    const QString exportRefused = U("Nie można eksportować SMSów w czasie wysyłania!");
    const QString importRefused = U("Nie można importować SMSów w czasie wysyłania!");
    const std::pair<const char*, QString> refused[] = {
        {"EksportujKcsvItem", exportRefused},
        {"ImportujKcsvItem", importRefused},
    };
    // No file dialog answer is armed here, so each kcsv command must refuse before any dialog
    // opens.
    for (const auto& [item, warning] : refused) {
        SCOPED_TRACE(item);
        Prompts().Reset();
        QueueMenu(item);
        EXPECT_EQ(Prompts().Messages(), QStringList{warning});
    }
    // The same functions serve the archive window, which has no lock of its own.
    TxdataNode& root = const_cast<TxdataNode&>(*Queue().Root());
    Prompts().Reset();
    // Called directly on the queue root, outside the queue list's menu. Both calls still refuse
    // while the send runs.
    ExportMessagesWithDialog(&Window(), Context(), root, TSmsFileFormat::KCsv, true);
    // The refused import returns 0, and the queue keeps its single message.
    EXPECT_EQ(ImportMessagesWithDialog(&Window(), Context(), root, TSmsFileFormat::KCsv, true), 0);
    EXPECT_EQ(Prompts().Messages(), (QStringList{exportRefused, importRefused}));
    EXPECT_EQ(Queue().Count(), 1);

    // The tab-separated form goes on.
    Prompts().Reset();
    // TabTxtWarn=1 turns the newline warning off, so the tab-separated export asks nothing.
    Context().Configuration().SetConfigString(QStringLiteral("TabTxtWarn"), QStringLiteral("1"));
    TSeenDialog saving;
    AnswerFileDialog(saving, WorkFile("w_trakcie.txt"));
    QueueMenu("EksportujTekstItem");
    EXPECT_TRUE(ReadAll(WorkFile("w_trakcie.txt")).contains("Czeka na serwer"));
    TSeenDialog opening;
    AnswerFileDialog(opening, tabFile);
    QueueMenu("ImportujTekstItem");
    // The tab-separated import appends the one line of wejscie.txt even during the send.
    ASSERT_EQ(Queue().Count(), 2);
    EXPECT_EQ(Queue().Message(2)->GetValue(QStringLiteral("Tresc")), u"z pliku");
    EXPECT_TRUE(Prompts().Calls().empty()) << S(Prompts().Describe());

    // Stops the run so the window can close. The wait allows up to 30 s for the send to end.
    QTest::mouseClick(Window().findChild<QWidget*>(QStringLiteral("ZatrzymajBtn")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window().IsSending(); }, 30000));
}

TEST_F(TransferTest, ABadImportFileStopsWithAMessageAndKeepsTheLinesBeforeIt) {
    QueueAdd(QStringLiteral("600100200"), QStringLiteral("Stara"));
    StartWindow();
    struct TCase {
        const char* Name;
        const char* File;
        QByteArray Bytes;
        bool Kcsv;
        // The number of messages each file adds before it stops at its bad or missing line.
        int Appended;
    };
    // krotki.kcsv has a header, two good lines, a line with a single field and then a good line
    // the import never reaches.
    const TCase cases[] = {
        {"no line at all", "pusty.kcsv", QByteArray(), true, 0},
        {"short line after two good ones", "krotki.kcsv",
         "A\xA6Numer\xA6,P\xA6Tresc\xA6\r\n"
         "\xA6"
         "601\xA6,\xA6jeden\xA6\r\n"
         "\xA6"
         "602\xA6,\xA6"
         "dwa\xA6\r\n"
         "\xA6"
         "603\xA6\r\n"
         "\xA6"
         "604\xA6,\xA6"
         "cztery\xA6\r\n",
         true, 2},
        {"empty line after a good one", "luka.txt",
         "Numer=A\tTresc=P\r\n601\tjeden\r\n\r\n602\tdwa\r\n", false, 1},
    };
    // Starts at 1 for the message queued through the CLI. Each round adds its Appended count,
    // giving 1, 3 and 4.
    int expected = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Prompts().Reset();
        WriteAll(WorkFile(c.File), c.Bytes);
        TSeenDialog seen;
        AnswerFileDialog(seen, WorkFile(c.File));
        QueueMenu(c.Kcsv ? "ImportujKcsvItem" : "ImportujTekstItem");
        expected += c.Appended;
        EXPECT_EQ(Queue().Count(), expected);
        const QStringList shown = Prompts().Messages();
        // Every case, the empty file included, ends with exactly one message.
        ASSERT_EQ(shown.size(), 1) << S(Prompts().Describe());
        EXPECT_FALSE(shown[0].isEmpty());
    }
    const std::unique_ptr<TxdataNode> saved = ClosedQueueFile();
    QStringList texts;
    for (const auto& message : saved->Children())
        texts << message->GetValue(QStringLiteral("Tresc"));
    EXPECT_EQ(texts, (QStringList{U("Stara"), U("jeden"), U("dwa"), U("jeden")}));
}

// --- contacts --------------------------------------------------------------------------------

class ContactsImportTest : public TransferTest {
protected:
    // Starts the main window and opens the contacts window with the main window as its parent
    // argument. The form is kept in m_contactsForm so that teardown can destroy it before the main
    // window.
    TKontaktyForm& OpenContacts() {
        StartWindow();
        m_contactsForm = std::make_unique<TKontaktyForm>(Context(), &Window());
        m_contactsForm->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_contactsForm.get()));
        return *m_contactsForm;
    }

    // Clicks "Importuj" of the contacts window and runs fill in the import window while it is
    // open; true when the import window closed with OK.
    bool Import(const std::function<void(QDialog*)>& fill) {
        // -1 marks that the answer never ran, which counts as not accepted.
        int result = -1;
        AnswerNextModal([&result, fill](QDialog* window) {
            fill(window);
            // A fill that left the window open gets it rejected, so result is always read from a
            // closed dialog. AnswerNextModal then sees it hidden and reports no failure.
            if (window->isVisible())
                window->reject();
            result = window->result();
        });
        // The click returns once the import window has closed, and result is set by then.
        QTest::mouseClick(Control<QPushButton>(m_contactsForm.get(), "ImportBtn"), Qt::LeftButton);
        return result == QDialog::Accepted;
    }

    // Contacts as kurinos-cli lists them after the program closed: name -> "Kraj Numer VIP
    // groups".
    QMap<QString, QString> ClosedAndListed(QStringList* groups) {
        m_contactsForm.reset();
        m_desk.CloseWindow();
        QMap<QString, QString> contacts;
        const TCliResult listed = m_desk.Cli({QStringLiteral("contacts"), QStringLiteral("list")});
        EXPECT_EQ(listed.ExitCode, 0) << listed.Describe();
        // Each line must have seven tab-separated fields. Fields 1, 2, 3 and 6 are joined with
        // spaces and trimmed. An empty VIP column therefore leaves a double space, as in "48
        // 601000111  Rodzina", and empty trailing columns vanish.
        for (const QString& line : listed.Out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            if (f.size() != 7) {
                ADD_FAILURE() << S(line);
                continue;
            }
            contacts.insert(f[0], QStringList{f[1], f[2], f[3], f[6]}.join(u' ').trimmed());
        }
        const TCliResult g = m_desk.Cli({QStringLiteral("groups"), QStringLiteral("list")});
        EXPECT_EQ(g.ExitCode, 0) << g.Describe();
        *groups = g.Out.split(u'\n', Qt::SkipEmptyParts);
        // Sorted so that the comparison ignores the order in which groups are listed.
        groups->sort();
        return contacts;
    }
};

// One import source for the parameterised test. It holds the combo text, the fixture files, the
// groups checkbox state, the first dialog as expected and the contacts and groups expected
// afterwards.
struct TSourceCase {
    const char* Source;
    const char* File;
    const char* GroupsFile;  // the earlier version's second dialog; null when not asked
    bool Groups;
    // Dialog as the user meets it.
    const char* Title;
    const char* FileName;
    const char* Filter;
    // Contacts after the import: name -> "Kraj Numer VIP groups"; groups as listed.
    std::vector<std::pair<const char*, const char*>> Contacts;
    std::vector<const char*> GroupNames;
};

// gtest uses this to name the parameter in failure output instead of dumping its bytes.
void PrintTo(const TSourceCase& c, std::ostream* os) {
    *os << c.Source << (c.Groups ? " with groups" : " without groups");
}

class ContactSourcesTest : public ContactsImportTest,
                           public ::testing::WithParamInterface<TSourceCase> {};

TEST_P(ContactSourcesTest, ImportsThroughTheWindowWithItsFileDialogs) {
    const TSourceCase& c = GetParam();
    OpenContacts();
    const QString programDir = QDir(Context().Environment().ProgramDir).absolutePath();
    TSeenDialog first;
    TSeenDialog second;
    const bool accepted = Import([&](QDialog* window) {
        auto* combo = Control<QComboBox>(window, "ZrodloCombo");
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(combo->findText(U(c.Source)));
        ASSERT_EQ(combo->currentText(), U(c.Source));
        auto* groups = Control<QCheckBox>(window, "GrupyCheckbox");
        // The checkbox is toggled with Space only when its state differs from the case, since it
        // starts checked.
        if (groups->isChecked() != c.Groups) {
            groups->setFocus();
            QTest::keyClick(groups, Qt::Key_Space);
        }
        ASSERT_EQ(groups->isChecked(), c.Groups);
        const QString file = Fixture(c.File);
        // The second dialog is answered from inside the first one, before the first is accepted.
        if (c.GroupsFile) {
            const QString groupsFile = Fixture(c.GroupsFile);
            AnswerFileDialog(first, file,
                             [&second, groupsFile] { AnswerFileDialog(second, groupsFile); });
        } else {
            AnswerFileDialog(first, file);
        }
        QTest::mouseClick(Control<QPushButton>(window, "OKBtn"), Qt::LeftButton);
    });
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(Prompts().Calls().empty()) << S(Prompts().Describe());
    EXPECT_EQ(first.Name, u"ZrodloDialog");
    EXPECT_EQ(first.Title, U(c.Title));
    // The contacts file dialog opens in the program directory, while the queue dialogs open in the
    // profile directory.
    EXPECT_EQ(first.Directory, programDir);
    EXPECT_EQ(first.FileName, U(c.FileName));
    EXPECT_EQ(first.Filters, QStringList{U(c.Filter)});
    EXPECT_FALSE(first.Saving);
    // The second dialog must appear exactly when a groups file is given.
    EXPECT_EQ(second.Shown, c.GroupsFile != nullptr);
    if (c.GroupsFile) {
        EXPECT_EQ(second.Name, u"GrupyDialog");
        EXPECT_EQ(second.Title, U("Wybierz plik grup programu Kurinos v3.20"));
        EXPECT_EQ(second.FileName, u"grupy.xml");
        EXPECT_EQ(second.Filters, QStringList{U("Plik grup programu Kurinos v3.20 (grupy.xml)")});
        // It starts beside the contacts file.
        EXPECT_EQ(second.Directory, QStringLiteral(KURINOS_FIXTURES_DIR "/contacts"));
    }
    EXPECT_EQ(Control<QLabel>(m_contactsForm.get(), "StatusPanel1")->text(),
              U("Kontakty zostały zaimportowane."));
    // The count shown equals the number of expected contacts, for example 4 for the numery.xml
    // cases.
    EXPECT_EQ(Control<QLabel>(m_contactsForm.get(), "StatusPanel0")->text(),
              QStringLiteral("Kontaktów: %1").arg(c.Contacts.size()));

    QStringList groups;
    const QMap<QString, QString> listed = ClosedAndListed(&groups);
    QMap<QString, QString> expected;
    for (const auto& [name, values] : c.Contacts)
        expected.insert(U(name), U(values));
    EXPECT_EQ(listed, expected);
    QStringList expectedGroups;
    for (const char* group : c.GroupNames)
        expectedGroups << U(group);
    expectedGroups.sort();
    EXPECT_EQ(groups, expectedGroups);
}

const char* const kGgTitle = "Wybierz plik kontaktów Gadu-Gadu";
const char* const kGgFilter = "Plik kontaktów programu Gadu-Gadu (*.txt)";

// Each source appears with its groups setting, and several also appear without it. Expected
// contacts use the ClosedAndListed form "Kraj Numer VIP groups"; for example, Jan is "48 601234567
// 1 Rodzina,Działka".
INSTANTIATE_TEST_SUITE_P(
    EverySource, ContactSourcesTest,
    ::testing::Values(
        TSourceCase{"Kurinos R2",
                    "kontakty.xml",
                    nullptr,
                    true,
                    "Wybierz z kontaktami programu Kurinos R2",
                    "kontakty.xml",
                    "Plik kontaktów Kurinos R2 (*.xml)",
                    {{"Jan", "48 601234567 1 Rodzina,Działka"}, {"Mariola Wąs", "48 502111444"}},
                    {"Rodzina", "Działka"}},
        // Memberships come with the copied contact, but no group is created.
        TSourceCase{"Kurinos R2",
                    "kontakty.xml",
                    nullptr,
                    false,
                    "Wybierz z kontaktami programu Kurinos R2",
                    "kontakty.xml",
                    "Plik kontaktów Kurinos R2 (*.xml)",
                    {{"Jan", "48 601234567 1 Rodzina,Działka"}, {"Mariola Wąs", "48 502111444"}},
                    {}},
        TSourceCase{"CSV",
                    "kontakty.csv",
                    nullptr,
                    true,
                    "Wybierz plik CSV z kontaktami programu Kurinos R2",
                    "*.csv",
                    "Plik CSV kontaktów (*.csv)",
                    {{"Jan", "48 601234567 1 Rodzina,Praca"},
                     {"Małgorzata Źdźbło", "48 501222333 0"},
                     {"Petr Novák", "420 777888999"}},
                    {"Rodzina", "Praca"}},
        TSourceCase{"CSV",
                    "kontakty.csv",
                    nullptr,
                    false,
                    "Wybierz plik CSV z kontaktami programu Kurinos R2",
                    "*.csv",
                    "Plik CSV kontaktów (*.csv)",
                    {{"Jan", "48 601234567 1"},
                     {"Małgorzata Źdźbło", "48 501222333 0"},
                     {"Petr Novák", "420 777888999"}},
                    {}},
        TSourceCase{"Kurinos v3.20",
                    "numery.xml",
                    "grupy.xml",
                    true,
                    "Wybierz plik kontaktów programu Kurinos v3.20",
                    "numery.xml",
                    "Plik kontaktów programu Kurinos v3.20 (numery.xml)",
                    {{"Mama", "48 601000111  Rodzina"},
                     {"Szef", "48 602000222  Praca"},
                     {"Kolega", "48 603000333"},
                     {"Sąsiad", "48 604000444"}},
                    {"Rodzina", "Praca"}},
        // Without groups the second dialog is not shown.
        TSourceCase{"Kurinos v3.20",
                    "numery.xml",
                    nullptr,
                    false,
                    "Wybierz plik kontaktów programu Kurinos v3.20",
                    "numery.xml",
                    "Plik kontaktów programu Kurinos v3.20 (numery.xml)",
                    {{"Mama", "48 601000111"},
                     {"Szef", "48 602000222"},
                     {"Kolega", "48 603000333"},
                     {"Sąsiad", "48 604000444"}},
                    {}},
        TSourceCase{
            "Gadu-Gadu",
            "gadugadu.txt",
            nullptr,
            true,
            kGgTitle,
            "",
            kGgFilter,
            {{"Ania Nowak", "GG 2345678  Przyjaciele"}, {"Paweł W.", "GG 3456789  Praca,Klub"}},
            {"Przyjaciele", "Praca", "Klub"}},
        TSourceCase{
            "Gadu-Gadu SMS",
            "gadugadu_sms.txt",
            nullptr,
            true,
            kGgTitle,
            "",
            kGgFilter,
            {{"Jan Kowalski", "48 601234567  Rodzina,Praca"}, {"Ewa Łąka", "42 0777123456"}},
            // The line without a phone adds no contact but its group.
            {"Rodzina", "Praca"}},
        TSourceCase{"Gadu-Gadu SMS",
                    "gadugadu_sms.txt",
                    nullptr,
                    false,
                    kGgTitle,
                    "",
                    kGgFilter,
                    {{"Jan Kowalski", "48 601234567"}, {"Ewa Łąka", "42 0777123456"}},
                    {}},
        TSourceCase{"SeMSMS",
                    "sscontact.dat",
                    nullptr,
                    true,
                    "Wybierz plik kontaktów SeMSMS",
                    "sscontact.dat",
                    "Plik kontaktów programu SeMSMS (*.dat)",
                    {{"Marek Zając", "48 602345678"},
                     {"Jan", "60 1234567"},
                     {"Łucja Kąkol", "44 7700900123"}},
                    {}},
        TSourceCase{"SendSMS",
                    "Osoby.ss",
                    nullptr,
                    false,
                    "Wybierz plik kontaktów SendSMS",
                    "Osoby.ss",
                    "Plik kontaktów programu SendSMS (*.ss)",
                    {{"Tomasz Kot", "48 603456789"}, {"Gabriela Ćma", "48 604567890"}},
                    {}}));

TEST_F(ContactsImportTest, ExistingNamesAreReplacedWithoutAskingOnlyWhenTheWindowSaysSo) {
    struct TCase {
        const char* Name;
        bool Overwrite;
        // name -> "Kraj Numer" afterwards
        std::vector<std::pair<const char*, const char*>> Contacts;
    };
    const TCase cases[] = {
        // Replaced in place: the number is the imported one.
        {"overwrite", true, {{"Jan", "48 601234567"}, {"Petr Novák", "420 777888999"}}},
        // Asked: "Nie", then a new name for the imported one.
        {"ask",
         false,
         {{"Jan", "48 600000001"},
          {"Jan z pliku", "48 601234567"},
          {"Petr Novák", "420 777888999"}}},
    };
    // Each round first adds Jan with 48 600000001, so Jan from the CSV file collides with an
    // existing name.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Cli({QStringLiteral("contacts"), QStringLiteral("add"), QStringLiteral("Jan"),
             QStringLiteral("48"), QStringLiteral("600000001")});
        const QString file = WorkFile("dwa.csv");
        // Two semicolon-separated lines giving country, number and name. Jan's line is the one
        // that collides.
        WriteAll(file, "48;601234567;Jan\r\n420;777888999;Petr Nov\xE1k\r\n");
        OpenContacts();
        Prompts().Reset();
        // No to the replace question, then the new name for the imported contact.
        if (!c.Overwrite)
            Prompts().AnswerNo().AnswerInput(U("Jan z pliku"));
        TSeenDialog seen;
        EXPECT_TRUE(Import([&](QDialog* window) {
            auto* combo = Control<QComboBox>(window, "ZrodloCombo");
            combo->setCurrentIndex(combo->findText(QStringLiteral("CSV")));
            if (c.Overwrite) {
                auto* overwrite = Control<QCheckBox>(window, "NadpisujCheckbox");
                overwrite->setFocus();
                QTest::keyClick(overwrite, Qt::Key_Space);
                // Overwrite starts unchecked, so one Space turns it on.
                ASSERT_TRUE(overwrite->isChecked());
            }
            AnswerFileDialog(seen, file);
            QTest::mouseClick(Control<QPushButton>(window, "OKBtn"), Qt::LeftButton);
        }));
        if (c.Overwrite) {
            EXPECT_TRUE(Prompts().Calls().empty()) << S(Prompts().Describe());
        } else {
            // Two calls: the replace question and the input asking for the new name.
            ASSERT_EQ(Prompts().Calls().size(), 2u) << S(Prompts().Describe());
            EXPECT_EQ(Prompts().Calls()[0].Prompt,
                      U("Kontakt Jan już istnieje. Czy chcesz go zastąpić?"));
            EXPECT_EQ(Prompts().Calls()[1].Title, u"Nowa nazwa");
        }
        QStringList groups;
        const QMap<QString, QString> listed = ClosedAndListed(&groups);
        QMap<QString, QString> expected;
        for (const auto& [name, values] : c.Contacts)
            expected.insert(U(name), U(values));
        // Only country and number are compared. section(' ', 0, 1) turns "48 601234567 1" into "48
        // 601234567".
        QMap<QString, QString> numbers;
        for (auto it = listed.begin(); it != listed.end(); ++it)
            numbers.insert(it.key(), it.value().section(u' ', 0, 1));
        EXPECT_EQ(numbers, expected);
        // Next round on an empty book again.
        for (const QString& name : listed.keys())
            Cli({QStringLiteral("contacts"), QStringLiteral("delete"), name});
    }
}

TEST_F(ContactsImportTest, WindowRefusesUnknownSourcesAndStaysOpenAfterAFailure) {
    OpenContacts();
    const QString bad = WorkFile("zly.csv");
    // The second line has no name, so it is the bad line. Jan from the first line is imported
    // before it.
    WriteAll(bad, "48;601234567;Jan\r\n48;602000000\r\n");
    bool dialogShown = false;
    const bool accepted = Import([&](QDialog* window) {
        EXPECT_EQ(window->windowTitle(), U("Kurinos R2 - Import kontaktów"));
        EXPECT_EQ(window->size(), QSize(241, 126));
        auto* combo = Control<QComboBox>(window, "ZrodloCombo");
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, (QStringList{U("Kurinos R2"), U("CSV"), U("Kurinos v3.20"), U("Gadu-Gadu"),
                                      U("Gadu-Gadu SMS"), U("SeMSMS"), U("SendSMS")}));
        EXPECT_TRUE(combo->currentText().isEmpty());
        EXPECT_TRUE(Control<QCheckBox>(window, "GrupyCheckbox")->isChecked());
        EXPECT_FALSE(Control<QCheckBox>(window, "NadpisujCheckbox")->isChecked());
        EXPECT_EQ(Control<QPushButton>(window, "OKBtn")->text(), u"OK..");
        EXPECT_EQ(Control<QPushButton>(window, "AnulujBtn")->text(), u"Anuluj");
        SaveScreenshot(window, QStringLiteral("import_window"));

        // A source typed by hand must match exactly.
        combo->setFocus();
        // "csv" differs from the item "CSV" only in case, and the window still refuses it.
        TypeText(combo->lineEdit(), QStringLiteral("csv"));
        QTest::mouseClick(Control<QPushButton>(window, "OKBtn"), Qt::LeftButton);
        EXPECT_EQ(Prompts().Messages(), QStringList{U("Nieznane źródło!")});
        EXPECT_TRUE(window->isVisible());

        // Cancelling the file dialog does nothing.
        Prompts().Reset();
        // selectAll makes the typed text replace "csv" instead of being appended to it.
        combo->lineEdit()->selectAll();
        TypeText(combo->lineEdit(), QStringLiteral("CSV"));
        TSeenDialog cancelled;
        // An empty path cancels the file dialog.
        AnswerFileDialog(cancelled, QString());
        QTest::mouseClick(Control<QPushButton>(window, "OKBtn"), Qt::LeftButton);
        // Copied out here because cancelled goes out of scope when the lambda returns.
        dialogShown = cancelled.Shown;
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(Prompts().Calls().empty()) << S(Prompts().Describe());

        // A bad line keeps the contacts before it and the window.
        TSeenDialog seen;
        AnswerFileDialog(seen, bad);
        QTest::mouseClick(Control<QPushButton>(window, "OKBtn"), Qt::LeftButton);
        EXPECT_EQ(Prompts().Messages(), QStringList{U("Nieprawidłowy format danych!")});
        EXPECT_TRUE(window->isVisible());
        // Anuluj closes the import window as rejected, so Import returns false.
        QTest::mouseClick(Control<QPushButton>(window, "AnulujBtn"), Qt::LeftButton);
    });
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(dialogShown);
    // Cancelled: the contacts window says nothing of an import, but the list has the contact.
    EXPECT_TRUE(Control<QLabel>(m_contactsForm.get(), "StatusPanel1")->text().isEmpty());
    // A count of 1: Jan from the bad file stayed, although the import window was cancelled.
    EXPECT_EQ(Control<QLabel>(m_contactsForm.get(), "StatusPanel0")->text(), u"Kontaktów: 1");
    QStringList groups;
    const QMap<QString, QString> listed = ClosedAndListed(&groups);
    EXPECT_EQ(listed.keys(), QStringList{QStringLiteral("Jan")});
}

}  // namespace
