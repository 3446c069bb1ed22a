/*
 * Address-book commands for the open profile's TContacts: listing, adding, deleting, exporting and
 * importing contacts, and listing, adding and deleting groups. Every handler opens the profile
 * through TCliProfile and returns through profile.Finish. On a refusal it passes kExitFailed, so
 * the failure status comes back through the same closing call. Refusals from the address-book
 * rules are shown with MyWarning. Argument and file problems use cli.Fail or cli.UsageError, and
 * most of those are checked before the profile is opened. List output passes each field through
 * ListField before the fields are joined by tabs.
 */
#include <QFileInfo>

#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/SmsFiles.h"
#include "messages/ContactReaders.h"
#include "messages/Contacts.h"
#include "messages/ImportContacts.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

const QString kNazwa = QStringLiteral("Nazwa");
const QString kKraj = QStringLiteral("Kraj");
const QString kNumer = QStringLiteral("Numer");
const QString kGroupsOption = QStringLiteral("--groups");
const QString kOverwriteOption = QStringLiteral("--overwrite");

// Builds the quoted, comma-separated source names, such as "A", "B". They are used in the
// unknown-source error and in the import help text.
QString SourceList() {
    QStringList names;
    for (const TContactSourceInfo& source : ContactSources())
        names << u'"' + source.Name + u'"';
    return names.join(QStringLiteral(", "));
}

int ContactsList(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    const TxdataNode* contacts = profile.Context().Contacts()->ContactsRoot();
    // Prints one line per contact, in the child order of the contact root.
    for (const auto& contact : contacts->Children()) {
        QStringList fields;
        // The column set is fixed, so every line has seven tab-separated fields: these six values
        // and then the group names.
        for (const QString& name : {kNazwa, kKraj, kNumer, QStringLiteral("VIP"),
                                    QStringLiteral("Podpis"), QStringLiteral("DomyslnaBramka")}) {
            fields << ListField(contact->GetValue(name));
        }
        // The contact's group names are joined with commas into the seventh field. A contact in no
        // group gives an empty last field.
        fields << ListField(TContacts::ContactGroupNames(contact.get()).join(u','));
        cli.PrintLine(fields.join(u'\t'));
    }
    return profile.Finish();
}

// "Dodaj" of the contacts window: the same checks in the same order, nothing changed on a
// refusal.
int ContactsAdd(TCliContext& cli, const TCliArgs& args) {
    const QString name = args.Arg(0);
    const QString country = args.Arg(1);
    const QString number = args.Arg(2);
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TContacts& contacts = *profile.Context().Contacts();
    QString refusal;
    // The checks run in this order and only the first failure is reported. For example, an empty
    // name together with an empty number reports only the empty-name message. A duplicate name is
    // caught before a duplicate number.
    if (name.isEmpty()) {
        refusal = QStringLiteral("Nie możesz dodać kontaktu o pustej nazwie!");
    } else if (country.isEmpty()) {
        refusal = QStringLiteral("Musisz wybrać prefiks kraju!");
    } else if (number.isEmpty()) {
        refusal = QStringLiteral("Nieprawidłowy numer!");
    } else if (contacts.FindContactByName(name)) {
        refusal = QStringLiteral("Taki kontakt już istnieje!");
    } else if (const TxdataNode* same = contacts.FindContactByNumber(country, number)) {
        refusal = QStringLiteral("Nie możesz dodać tego kontaktu ponieważ '") +
                  same->GetValue(kNazwa) + QStringLiteral("' ma taki sam numer telefonu!");
    }
    if (!refusal.isEmpty()) {
        MyWarning(refusal);
        // Finish still closes the profile and hands back kExitFailed as the exit status.
        return profile.Finish(kExitFailed);
    }
    // The new contact stores Nazwa and Numer as child values but Kraj as an attribute. Empty
    // Notatki and Grupy children and VIP set to 0 complete the record.
    TxdataNode* contact = contacts.NewContact();
    contact->AddChild(kNazwa)->SetNodeValue(name);
    contact->AddChild(kNumer)->SetNodeValue(number);
    contact->SetAttribute(kKraj, country);
    contact->AddChild(QStringLiteral("Notatki"));
    contact->AddChild(QStringLiteral("VIP"))->SetNodeValue(QStringLiteral("0"));
    contact->AddChild(QStringLiteral("Grupy"));
    cli.PrintLine(QStringLiteral("Kontakt został dodany."));
    return profile.Finish();
}

int ContactsDelete(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TContacts& contacts = *profile.Context().Contacts();
    TxdataNode* contact = contacts.FindContactByName(args.Arg(0));
    if (!contact) {
        MyWarning(QStringLiteral("Taki kontakt nie istnieje!"));
        return profile.Finish(kExitFailed);
    }
    contacts.DeleteContact(contact);
    cli.PrintLine(QStringLiteral("Kontakt został usunięty."));
    return profile.Finish();
}

int ContactsExport(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    const TxdataNode* contacts = profile.Context().Contacts()->ContactsRoot();
    const QString path = args.Arg(0);
    try {
        // The whole contact root is written as it is held. SaveToFile reports failure by throwing
        // EFileError, which is turned into an error message here.
        contacts->SaveToFile(path);
    } catch (const EFileError& e) {
        cli.Fail(QStringLiteral("Nie udało się zapisać pliku: ") + e.Message());
        // cli.Fail's own return value is not used, so the profile is still closed through Finish
        // with the failure status.
        return profile.Finish(kExitFailed);
    }
    // The printed count is the number of children of the root that was just written.
    cli.PrintLine(QStringLiteral("Wyeksportowano kontakty do %1 (kontaktów: %2).")
                      .arg(path)
                      .arg(contacts->ChildCount()));
    return profile.Finish();
}

int ContactsImport(TCliContext& cli, const TCliArgs& args) {
    const QString sourceName = args.Arg(0);
    const QString path = args.Arg(1);
    const QString groupsPath = args.Arg(2);
    const TContactImportOptions options{args.Has(kGroupsOption), args.Has(kOverwriteOption)};

    const TContactSourceInfo* source = FindContactSource(sourceName);
    if (!source) {
        // An unknown source gives two messages: the import code's own warning text, and then the
        // CLI error listing the valid source names.
        MyWarning(UnknownContactSourceText());
        return cli.Fail(QStringLiteral("Źródło \"%1\" nie istnieje; źródła to: %2.")
                            .arg(sourceName, SourceList()));
    }
    // A groups file is wanted only when the source has one and --groups is given. For a source
    // with a groups file, --groups with only two arguments fails the first check. The same source
    // without --groups but with three arguments fails the second check, with the
    // only-with---groups text.
    const bool needsGroupsFile = source->HasGroupsFile() && options.Groups;
    if (needsGroupsFile && groupsPath.isEmpty()) {
        return cli.UsageError(
            QStringLiteral("źródło \"%1\" z opcją --groups wymaga pliku grup GROUPSFILE")
                .arg(source->Name));
    }
    if (!needsGroupsFile && args.ArgCount() > 2) {
        return cli.UsageError(
            source->HasGroupsFile()
                ? QStringLiteral("GROUPSFILE jest czytany tylko z opcją --groups")
                : QStringLiteral("źródło \"%1\" nie ma pliku grup").arg(source->Name));
    }
    // Every file the import will read must exist as a regular file, so a directory path is
    // refused. This is checked before the profile is opened.
    for (const QString& file :
         needsGroupsFile ? QStringList{path, groupsPath} : QStringList{path}) {
        if (!QFileInfo(file).isFile())
            return cli.Fail(QStringLiteral("Plik %1 nie istnieje.").arg(file));
    }

    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    // Name clashes are put to the user as in the import window: --overwrite replaces without
    // asking, --yes answers the replace question "Tak".
    const TContactImportResult result =
        ImportContacts(*profile.Context().Contacts(), source->Source, path, groupsPath, options);
    // A bad line stops the import after the warning; contacts of the lines before it stay.
    if (!result.Ok)
        return profile.Finish(kExitFailed);
    cli.PrintLine(QStringLiteral("Kontakty zostały zaimportowane. Dodano: %1, odczytano: %2.")
                      .arg(result.Added)
                      .arg(result.Read));
    return profile.Finish();
}

int GroupsList(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    for (const QString& name : profile.Context().Contacts()->GroupNames())
        cli.PrintLine(ListField(name));
    return profile.Finish();
}

int GroupsAdd(TCliContext& cli, const TCliArgs& args) {
    const QString name = args.Arg(0);
    // An empty group name is refused before the profile is opened.
    if (name.isEmpty())
        return cli.Fail(QStringLiteral("Nazwa grupy nie może być pusta."));
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TContacts& contacts = *profile.Context().Contacts();
    // The duplicate check uses FindGroup. GroupByName, called next with a name now known to be
    // absent, is the call that adds the group here.
    if (contacts.FindGroup(name)) {
        MyWarning(QStringLiteral("Grupa o takiej nazwie już istnieje!"));
        return profile.Finish(kExitFailed);
    }
    contacts.GroupByName(name);
    cli.PrintLine(QStringLiteral("Dodano grupę %1.").arg(name));
    return profile.Finish();
}

int GroupsDelete(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    // Warns "Taka grupa nie istnieje!" itself.
    if (!profile.Context().Contacts()->DeleteGroup(args.Arg(0)))
        return profile.Finish(kExitFailed);
    cli.PrintLine(QStringLiteral("Usunięto grupę %1.").arg(args.Arg(0)));
    return profile.Finish();
}

}  // namespace

void RegisterContactCommands(TCliRegistry& registry) {
    const QString contacts = QStringLiteral("contacts");
    const QString groups = QStringLiteral("groups");
    const QString name = QStringLiteral("NAME");
    registry.Add({{contacts, QStringLiteral("list")},
                  {},
                  -1,
                  {},
                  QStringLiteral("kontakty książki adresowej, jeden na wiersz"),
                  QStringLiteral(
                      "Pola rozdzielone tabulatorami, w kolejności dodania: Nazwa, Kraj, Numer,\n"
                      "VIP, Podpis, DomyslnaBramka i nazwy grup kontaktu rozdzielone "
                      "przecinkami.\nPodział wiersza w wartości jest pokazany jako \\n, tabulator "
                      "jako \\t, a \\ jako \\\\.\n"),
                  ContactsList});
    registry.Add({{contacts, QStringLiteral("add")},
                  {name, QStringLiteral("KRAJ"), QStringLiteral("NUMER")},
                  -1,
                  {},
                  QStringLiteral("dodaje kontakt jak przycisk \"Dodaj\" okna kontaktów"),
                  QStringLiteral("Odmawia pustych pól, istniejącej nazwy i numeru, który ma już "
                                 "inny kontakt.\n"),
                  ContactsAdd});
    registry.Add({{contacts, QStringLiteral("delete")},
                  {name},
                  -1,
                  {},
                  QStringLiteral("usuwa kontakt o tej nazwie"),
                  QString(),
                  ContactsDelete});
    registry.Add({{contacts, QStringLiteral("export")},
                  {QStringLiteral("FILE")},
                  -1,
                  {},
                  QStringLiteral("zapisuje wszystkie kontakty do pliku XML (bez grup)"),
                  QStringLiteral("Plik można wczytać z powrotem źródłem \"Kurinos R2\".\n"),
                  ContactsExport});
    // The count field here is 2 while three argument names are given. ContactsImport checks for
    // itself whether GROUPSFILE was passed, through ArgCount. The help text calls SourceList when
    // the command is registered.
    registry.Add(
        {{contacts, QStringLiteral("import")},
         {QStringLiteral("SOURCE"), QStringLiteral("FILE"), QStringLiteral("GROUPSFILE")},
         2,
         {{kGroupsOption, {}, QStringLiteral("importuje też grupy (\"Importuj grupy\")")},
          {kOverwriteOption,
           {},
           QStringLiteral("zastępuje kontakty o tej samej nazwie bez pytania")}},
         QStringLiteral("dodaje kontakty z pliku innego programu albo eksportu"),
         QStringLiteral("SOURCE to nazwa źródła z okna importu: ") + SourceList() +
             QStringLiteral(".\nGROUPSFILE (plik grup) tylko dla \"Kurinos v3.20\" z --groups.\n"
                            "Bez --overwrite o kontakt o istniejącej nazwie program pyta (--yes: "
                            "zastąp).\n"),
         ContactsImport});
    registry.Add({{groups, QStringLiteral("list")},
                  {},
                  -1,
                  {},
                  QStringLiteral("nazwy grup, jedna na wiersz"),
                  QString(),
                  GroupsList});
    registry.Add({{groups, QStringLiteral("add")},
                  {name},
                  -1,
                  {},
                  QStringLiteral("dodaje grupę"),
                  QString(),
                  GroupsAdd});
    registry.Add({{groups, QStringLiteral("delete")},
                  {name},
                  -1,
                  {},
                  QStringLiteral("usuwa grupę (kontakty zachowują swoje przypisania)"),
                  QString(),
                  GroupsDelete});
}
