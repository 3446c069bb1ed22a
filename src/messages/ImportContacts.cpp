/*
 * Puts contact records read from an import source into the address book. ImportContacts reads the
 * files through ReadContactFiles. It then applies every record it got, even when reading stopped
 * at a bad line, and only after that warns about the failure. A record that carries an element is
 * cloned whole. Any other record goes through AddContact, with an optional VIP flag and group
 * assignment. A name that already exists is replaced when Overwrite is set; otherwise the user is
 * asked whether to replace it or to give a new name.
 */
#include "messages/ImportContacts.h"

#include <memory>

#include "messages/Contacts.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

// The key is built once, on the first call, and shared by all later calls.
const QString& NameKey() {
    static const QString key = QStringLiteral("Nazwa");
    return key;
}

// Sets the name where the element keeps it: its child element, else its attribute.
void SetContactName(TxdataNode& contact, const QString& name) {
    // Used on a cloned contact when the user gives it a new name instead of replacing the existing
    // contact.
    if (TxdataNode* child = contact.FindChild(NameKey()))
        child->SetNodeValue(name);
    else
        contact.SetAttribute(NameKey(), name);
}

// Afterwards target holds exactly the copy's text, attributes and child elements; it stays the
// same element, so whoever holds it keeps a valid reference.
void ReplaceContents(TxdataNode& target, std::unique_ptr<TxdataNode> copy) {
    // Attributes are removed one at a time by the name before '=' in each entry, or by the whole
    // entry when there is no '='. The guard limits this to the starting count, so the loop ends
    // even if an entry cannot be removed.
    for (int guard = target.AttributeCount(); guard > 0 && target.AttributeCount() > 0; --guard) {
        const QString entry = target.AttributeEntry(0);
        const qsizetype eq = entry.indexOf(u'=');
        target.SetAttribute(eq < 0 ? entry : entry.left(eq), QString());
    }
    target.Clear();
    for (int i = 0; i < copy->AttributeCount(); ++i)
        target.AddAttributeEntry(copy->AttributeEntry(i));
    target.SetNodeValue(copy->Value());
    std::vector<std::unique_ptr<TxdataNode>> children;
    // Children are detached from the last one back to the first and then added in reverse. For
    // example, a, b, c are detached as c, b, a and added back as a, b, c, which keeps their order.
    while (copy->ChildCount() > 0)
        children.push_back(copy->Child(copy->ChildCount())->Detach());
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        target.AddChild(std::move(*it));
}

// If cloning throws ExmlParseException, the result is null and the caller skips the record without
// a warning.
std::unique_ptr<TxdataNode> CloneElement(const TxdataNode& element) {
    try {
        return element.Clone();
    } catch (const ExmlParseException&) {
        return nullptr;
    }
}

// A replaced contact is changed in place and is not counted in Added. If the user cancels the
// new-name prompt, the record is skipped. A renamed copy is appended and counted. With Groups on,
// every group the contact names is looked up through GroupByName.
void ApplyOwnExportRecord(TContacts& contacts, const TContactRecord& record,
                          const TContactImportOptions& options, TContactImportResult& result) {
    std::unique_ptr<TxdataNode> copy = CloneElement(*record.Element);
    if (!copy)
        return;
    TxdataNode* target = nullptr;
    if (TxdataNode* existing = contacts.FindContactByName(record.Nazwa)) {
        const QString question = QStringLiteral("Kontakt ") + record.Nazwa +
                                 QStringLiteral(" już istnieje. Czy chcesz go zastąpić?");
        if (options.Overwrite || MyQuestion(question, QStringLiteral("Potwierdzenie"))) {
            ReplaceContents(*existing, std::move(copy));
            target = existing;
            contacts.NotifyContactChanged(existing);
        } else {
            const TMyInputResult answer =
                MyInputBox(QStringLiteral("Nowa nazwa"),
                           QStringLiteral("Podaj nową nazwę dodawanego kontaktu:"), record.Nazwa);
            if (!answer.IsOk())
                return;
            SetContactName(*copy, answer.Text);
        }
    }
    if (!target) {
        target = contacts.AppendContact(std::move(copy));
        ++result.Added;
    }
    if (options.Groups) {
        for (const QString& group : TContacts::ContactGroupNames(target))
            contacts.GroupByName(group);
    }
}

}  // namespace

void ApplyContactRecords(TContacts& contacts, const std::vector<TContactRecord>& records,
                         const TContactImportOptions& options, TContactImportResult& result) {
    // Without both roots, nothing is applied and the result stays unchanged.
    if (!contacts.ContactsRoot() || !contacts.GroupsRoot())
        return;
    for (const TContactRecord& record : records) {
        if (record.Element) {
            ApplyOwnExportRecord(contacts, record, options, result);
            continue;
        }
        TxdataNode* contact =
            contacts.AddContact(record.Kraj, record.Nazwa, record.Numer, options.Overwrite);
        if (contact) {
            ++result.Added;
            // The VIP field is written only when the record holds a value: "1" or "0".
            if (record.Vip) {
                contact->SetValue(QStringLiteral("VIP"),
                                  *record.Vip ? QStringLiteral("1") : QStringLiteral("0"));
                contacts.NotifyContactChanged(contact);
            }
        }
        // Named groups are created even when the line added no contact.
        if (contact) {
            contacts.AssignGroups(contact, record.Grupy);
        } else {
            for (const QString& group : record.Grupy)
                contacts.GroupByName(group);
        }
    }
}

TContactImportResult ImportContacts(TContacts& contacts, TContactSource source, const QString& path,
                                    const QString& groupsPath,
                                    const TContactImportOptions& options) {
    TContactImportResult result;
    // For this source, with groups on and no groups file chosen, nothing is read and no warning is
    // shown; only Cancelled reports it.
    if (source == TContactSource::KurinosV320 && options.Groups && groupsPath.isEmpty()) {
        result.Ok = false;
        result.Cancelled = true;
        return result;
    }
    const TContactReadResult read = ReadContactFiles(source, path, groupsPath, options.Groups);
    // Read counts every record the source gave, including records before a bad line, which are
    // still applied.
    result.Read = int(read.Records.size());
    ApplyContactRecords(contacts, read.Records, options, result);
    if (!read.Ok()) {
        result.Ok = false;
        result.Error = read.Error;
        result.ErrorLine = read.ErrorLine;
        MyWarning(read.Error);
    }
    return result;
}

TContactImportResult ImportContacts(TContacts& contacts, const QString& sourceName,
                                    const QString& path, const QString& groupsPath,
                                    const TContactImportOptions& options) {
    const TContactSourceInfo* info = FindContactSource(sourceName);
    // An unknown source name reads nothing and returns the warning text as the error.
    if (!info) {
        TContactImportResult result;
        result.Ok = false;
        result.Error = UnknownContactSourceText();
        MyWarning(result.Error);
        return result;
    }
    return ImportContacts(contacts, info->Source, path, groupsPath, options);
}
