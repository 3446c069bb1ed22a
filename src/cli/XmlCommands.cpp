/*
 * Provides "xml cat", "xml get" and "xml set", each of which reads one XML file through LoadTree.
 * LoadTree checks the path and loads the file plain or with --passphrase, turning parse and file
 * errors into a printed failure. "cat" writes the tree's bytes, plain or encrypted with
 * --encrypt-with, and "get" prints the value at a path. "set" changes one value and saves the file
 * with the same passphrase choice it was read with. Handlers look options up by the shared name
 * constants, so registration and handlers stay in step.
 */
#include <memory>
#include <optional>

#include <QFile>
#include <QFileInfo>

#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "xml/XmlNode.h"

namespace {

// These names are used both when registering the options and when querying the arguments.
const QString kPassphraseOption = QStringLiteral("--passphrase");
const QString kEncryptWithOption = QStringLiteral("--encrypt-with");
const QString kAttrOption = QStringLiteral("--attr");

TCliOption PassphraseOption() {
    return {kPassphraseOption,
            {QStringLiteral("P")},
            QStringLiteral("FILE jest zaszyfrowany tym hasłem")};
}

// Returns nullopt when the option is absent; a given but empty passphrase is still a value and
// selects the encrypted loader.
std::optional<QString> Passphrase(const TCliArgs& args) {
    if (!args.Has(kPassphraseOption)) {
        return std::nullopt;
    }
    return args.Value(kPassphraseOption);
}

// Reads FILE as the program does. Prints the reason and gives nothing when it cannot.
std::unique_ptr<TxdataNode> LoadTree(TCliContext& context, const QString& path,
                                     const std::optional<QString>& passphrase) {
    const QString readError = QStringLiteral("Błąd odczytu %1: ").arg(path);
    const QFileInfo info(path);
    // The existence and directory checks come before loading, so these cases get their own
    // messages.
    if (!info.exists()) {
        context.Fail(readError + QStringLiteral("plik nie istnieje"));
        return nullptr;
    }
    if (info.isDir()) {
        context.Fail(readError + QStringLiteral("to jest katalog"));
        return nullptr;
    }
    const QString wrongPassphrase =
        readError + QStringLiteral("złe hasło albo plik nie jest zaszyfrowany tym hasłem");
    // The tree is returned only when loading threw nothing; every error path returns nullptr after
    // Fail.
    auto tree = TxdataNode::Create();
    try {
        if (passphrase) {
            tree->LoadFromFileEncrypted(path, *passphrase);
        } else {
            tree->LoadFromFile(path);
        }
    } catch (const ExmlParseException& e) {
        // A wrong passphrase shows as text that does not start with the declaration.
        if (passphrase && e.Code() == 1003 && e.Position() == 1) {
            context.Fail(wrongPassphrase);
        } else {
            // Any other parse error, with or without a passphrase, is printed with its message,
            // code and position.
            context.Fail(readError + QStringLiteral("%1 (kod %2, pozycja %3)")
                                         .arg(e.Message())
                                         .arg(e.Code())
                                         .arg(e.Position()));
        }
        return nullptr;
    } catch (const EFileError& e) {
        // The message names the file itself.
        context.Fail(QStringLiteral("Błąd odczytu ") + e.Message());
        return nullptr;
    }
    return tree;
}

int XmlCat(TCliContext& context, const TCliArgs& args) {
    // Arg(0) is FILE.
    const auto tree = LoadTree(context, args.Arg(0), Passphrase(args));
    if (!tree) {
        return kExitFailed;
    }
    // --encrypt-with decides the output form on its own, so a plain file can be printed encrypted
    // and an encrypted one printed plain.
    context.WriteBytes(args.Has(kEncryptWithOption)
                           ? tree->EncryptedFileBytes(args.Value(kEncryptWithOption))
                           : tree->PlainFileBytes());
    return kExitOk;
}

int XmlGet(TCliContext& context, const TCliArgs& args) {
    const auto tree = LoadTree(context, args.Arg(0), Passphrase(args));
    if (!tree) {
        return kExitFailed;
    }
    // Arg(1) is PATH, and its value is printed as one line.
    context.PrintLine(tree->GetValue(args.Arg(1)));
    return kExitOk;
}

int XmlSet(TCliContext& context, const TCliArgs& args) {
    const QString path = args.Arg(0);
    const QString nodePath = args.Arg(1);
    const bool asAttribute = args.Has(kAttrOption);
    // One leading slash is dropped only for this check; SetValue still gets the path as given.
    QStringView trimmedPath(nodePath);
    // For example, "/" with --attr leaves an empty path and ends in the usage error below.
    if (trimmedPath.startsWith(u'/')) {
        trimmedPath = trimmedPath.mid(1);
    }
    if (asAttribute && trimmedPath.isEmpty()) {
        // The root has no parent to hold the attribute, so nothing would be written.
        return context.UsageError(
            QStringLiteral("--attr wymaga ścieżki kończącej się nazwą "
                           "atrybutu"));
    }
    const std::optional<QString> passphrase = Passphrase(args);
    const auto tree = LoadTree(context, path, passphrase);
    if (!tree) {
        return kExitFailed;
    }
    // An empty root name means no XML element was read, so the file is left untouched.
    if (tree->Name().isEmpty()) {
        return context.Fail(
            QStringLiteral("%1 nie zawiera elementu XML; nic nie zapisano").arg(path));
    }
    // Arg(2) is VALUE, and with --attr it is stored as an attribute instead of element content.
    tree->SetValue(nodePath, args.Arg(2), asAttribute);
    try {
        // The file is saved with the passphrase it was read with, or plain without one.
        if (passphrase) {
            tree->SaveToFileEncrypted(path, *passphrase);
        } else {
            tree->SaveToFile(path);
        }
    } catch (const EFileError& e) {
        // Fail's result is returned as the exit code.
        return context.Fail(QStringLiteral("Błąd zapisu ") + e.Message());
    }
    return kExitOk;
}

}  // namespace

void RegisterXmlCommands(TCliRegistry& registry) {
    // "FILE" names the first operand in all three commands.
    const QString file = QStringLiteral("FILE");
    registry.Add({
        {QStringLiteral("xml"), QStringLiteral("cat")},
        {file},
        -1,
        {PassphraseOption(),
         {kEncryptWithOption,
          {QStringLiteral("Q")},
          QStringLiteral("wypisuje postać zaszyfrowaną tym hasłem")}},
        QStringLiteral("Wypisuje plik XML bajt w bajt tak, jak zapisałby go program."),
        QStringLiteral("Bez --encrypt-with postać jawna (windows-1250), z nią zaszyfrowana.\n"),
        XmlCat,
    });
    registry.Add({
        {QStringLiteral("xml"), QStringLiteral("get")},
        {file, QStringLiteral("PATH")},
        -1,
        {PassphraseOption()},
        QStringLiteral("Wypisuje wartość spod ścieżki (element, a bez niego atrybut)."),
        QStringLiteral("Ścieżka zaczyna się od elementu głównego, np. \"Ustawienia/Nazwa\".\n"),
        XmlGet,
    });
    registry.Add({
        {QStringLiteral("xml"), QStringLiteral("set")},
        {file, QStringLiteral("PATH"), QStringLiteral("VALUE")},
        -1,
        {{kAttrOption, {}, QStringLiteral("zapisuje wartość jako atrybut")}, PassphraseOption()},
        QStringLiteral("Zapisuje wartość pod ścieżką i zapisuje plik w tej samej postaci."),
        QStringLiteral("Brakujące elementy ścieżki powstają. Plik musi istnieć; z --passphrase\n"
                       "zostaje zaszyfrowany tym samym hasłem, bez niej zostaje jawny.\n"),
        XmlSet,
    });
}
