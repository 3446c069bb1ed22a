/*
 * Keeps the address book as two child lists of the configuration tree, "Kontakty" and "Grupy", and
 * works on those nodes directly. Load first merges the old separate files into the tree once and
 * then attaches; Attach and Shutdown set or clear the list pointers, and while they are null most
 * methods give null, false or nothing. Changes are announced by signals so views can read again:
 * ContactDeleted comes before a contact is freed, and WasReset comes after every switch of lists.
 * A contact belongs to a group through a copy of the group element under its own "Grupy", matched
 * by "Nazwa". Number lookups go through a cached hash that is rebuilt whenever the list's revision
 * moves.
 */
#include "messages/Contacts.h"

#include <QFileInfo>

#include "store/Configuration.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

const QString kContactsName = QStringLiteral("Kontakty");
const QString kGroupsName = QStringLiteral("Grupy");
const QString kContactName = QStringLiteral("Kontakt");
const QString kGroupName = QStringLiteral("Grupa");
const QString kNazwa = QStringLiteral("Nazwa");
const QString kKraj = QStringLiteral("Kraj");
const QString kNumer = QStringLiteral("Numer");

// Writes a value where the record keeps it: in its child element or its attribute, so that a
// contact made by an import (attributes) and one made by the contacts window (elements) both
// stay readable. A value the record does not have yet is written in the preferred form.
void WriteField(TxdataNode* node, const QString& name, const QString& value,
                bool attributeWhenNew) {
    // An existing child element wins, so a record that has both an element and an attribute of
    // that name gets only its element updated.
    if (TxdataNode* element = node->FindChild(name)) {
        element->SetNodeValue(value);
    } else if (node->HasAttribute(name) || attributeWhenNew) {
        node->SetAttribute(name, value);
    } else {
        node->AddChild(name)->SetNodeValue(value);
    }
}

}  // namespace

QString ShortenName(const QString& name, bool shorten, int limit) {
    // A negative limit counts as 0. For example, "Kalmir" with limit 3 gives "Kal..", and with
    // limit -2 and shortening on it gives "..".
    limit = qMax(0, limit);
    if (!shorten || name.size() <= limit)
        return name;
    return name.left(limit) + QStringLiteral("..");
}

TContacts::TContacts() = default;

TContacts::~TContacts() = default;

void TContacts::Load(TProfileContext& ctx) {
    // Both merges run before Attach, so GetOrAddChild there finds the merged lists instead of
    // creating empty ones.
    migrate(ctx, kContactsName, kOldContactsFileName);
    migrate(ctx, kGroupsName, kOldGroupsFileName);
    Attach(ctx.Configuration());
}

void TContacts::migrate(TProfileContext& ctx, const QString& listName, const char* fileName) {
    TxdataNode* root = ctx.Configuration().Root();
    // Once the list is in the saved configuration this returns at once, so each old file is merged
    // only one time.
    if (root->FindChild(listName))
        return;
    const QString file = QLatin1String(fileName);
    const QString path = ctx.Paths().DataFile(file);
    if (!QFileInfo::exists(path))
        return;

    // The tree is created with the list's name, so a load that fails halfway still leaves a named
    // node to merge.
    auto tree = TxdataNode::Create(listName);
    bool read = true;
    try {
        tree->LoadFromFile(path);
    } catch (const std::exception&) {
        // Whatever was read before the error is merged all the same.
        read = false;
    }
    // The file's own root name does not matter; the list is found by this one.
    tree->SetName(listName);
    // The warning to delete the file appears only after a complete read. A partial read is merged
    // without it.
    if (read) {
        MyWarning(QStringLiteral("Możesz usunąć plik ") + file +
                  QStringLiteral(".\r\nDane zostały przeniesione do nowego pliku "
                                 "konfiguracyjnego!"));
    }
    // The configuration is saved at once so the next start finds the list and does not read the
    // old file again. A failed save is only logged.
    root->AddChild(std::move(tree));
    QString error;
    if (!ctx.Configuration().SaveConfig(ctx.Paths().ConfigPath, ctx.Index(),
                                        ctx.Environment().Window, &error)) {
        LogMessage(QStringLiteral("Nie udało się zapisać konfiguracji: ") + error);
    }
}

void TContacts::Attach(TKonfiguracja& config) {
    // The index is dropped before the switch, so pointers into the previous configuration's list
    // are never returned.
    forgetNumberIndex();
    m_config = &config;
    m_contacts = config.Root()->GetOrAddChild(kContactsName);
    m_groups = config.Root()->GetOrAddChild(kGroupsName);
    Q_EMIT WasReset();
}

void TContacts::Shutdown(TProfileContext&) {
    forgetNumberIndex();
    m_config = nullptr;
    m_contacts = nullptr;
    m_groups = nullptr;
    Q_EMIT WasReset();
}

int TContacts::ContactCount() const {
    return m_contacts ? m_contacts->ChildCount() : 0;
}

// A linear scan in list order, so of two contacts with the same name the first one is returned.
TxdataNode* TContacts::FindContactByName(const QString& name) const {
    if (!m_contacts)
        return nullptr;
    for (const auto& contact : m_contacts->Children()) {
        if (contact->GetValue(kNazwa) == name)
            return contact.get();
    }
    return nullptr;
}

TxdataNode* TContacts::FindContactByNumber(const QString& country, const QString& number) const {
    if (!m_contacts)
        return nullptr;
    // Any change below the list (a contact added, deleted, moved, or a field of one written by
    // whoever holds it) moves the list's revision.
    if (m_indexedList != m_contacts || m_indexedRevision != m_contacts->Revision()) {
        // A rebuild covers the whole list. For example, contacts A and B both with "Kraj" 48 and
        // "Numer" 601 leave the key (48, 601) pointing at A.
        m_byNumber.clear();
        m_byNumber.reserve(m_contacts->ChildCount());
        for (const auto& contact : m_contacts->Children()) {
            std::pair<QString, QString> key(contact->GetValue(kKraj), contact->GetValue(kNumer));
            // Of contacts sharing a number, the first in the list is the one found.
            if (!m_byNumber.contains(key))
                m_byNumber.insert(std::move(key), contact.get());
        }
        m_indexedList = m_contacts;
        m_indexedRevision = m_contacts->Revision();
    }
    // A pair that no contact has gives null.
    return m_byNumber.value(std::pair<QString, QString>(country, number), nullptr);
}

void TContacts::forgetNumberIndex() {
    m_byNumber.clear();
    m_indexedList = nullptr;
    m_indexedRevision = 0;
}

TxdataNode* TContacts::NewContact() {
    if (!m_contacts)
        return nullptr;
    // ContactAdded is sent while the contact is still empty, so listeners must expect a contact
    // without fields.
    TxdataNode* contact = m_contacts->AddChild(kContactName);
    Q_EMIT ContactAdded(contact);
    return contact;
}

TxdataNode* TContacts::AppendContact(std::unique_ptr<TxdataNode> contact) {
    if (!m_contacts || !contact)
        return nullptr;
    TxdataNode* added = m_contacts->AddChild(std::move(contact));
    Q_EMIT ContactAdded(added);
    return added;
}

void TContacts::NotifyContactChanged(TxdataNode* contact) {
    // Nodes of other lists, or ones already detached, send nothing.
    if (contact && m_contacts && contact->Parent() == m_contacts)
        Q_EMIT ContactChanged(contact);
}

void TContacts::SetContactValue(TxdataNode* contact, const QString& name, const QString& value) {
    if (!contact)
        return;
    // The names compare without regard to case, so "kraj" also becomes an attribute when the
    // contact has no such field yet.
    const bool attribute = name.compare(kKraj, Qt::CaseInsensitive) == 0 ||
                           name.compare(QLatin1String("DomyslnaBramka"), Qt::CaseInsensitive) == 0;
    WriteField(contact, name, value, attribute);
}

TxdataNode* TContacts::AddContact(const QString& country, const QString& name,
                                  const QString& number, bool replaceWithoutAsking) {
    if (!m_contacts)
        return nullptr;
    QString wanted = name;
    // Each pass checks the fields again, because a name typed at the prompt below may be empty,
    // which ends with null.
    for (;;) {
        if (country.isEmpty() || wanted.isEmpty() || number.isEmpty())
            return nullptr;
        TxdataNode* existing = FindContactByName(wanted);
        if (!existing)
            break;
        if (replaceWithoutAsking ||
            MyQuestion(QStringLiteral("Kontakt ") + wanted +
                           QStringLiteral(" już istnieje. Czy chcesz go zastąpić?"),
                       QStringLiteral("Potwierdzenie"))) {
            // Notes, signature and groups of the existing contact stay.
            WriteField(existing, kKraj, country, true);
            WriteField(existing, kNazwa, wanted, true);
            WriteField(existing, kNumer, number, true);
            Q_EMIT ContactChanged(existing);
            // The replaced contact was announced through ContactChanged, but the caller still gets
            // null.
            return nullptr;
        }
        const TMyInputResult answer =
            MyInputBox(QStringLiteral("Nowa nazwa"),
                       QStringLiteral("Podaj nową nazwę dodawanego kontaktu:"), wanted);
        if (!answer.IsOk())
            return nullptr;
        wanted = answer.Text;
    }
    // NewContact cannot give null here, because m_contacts was checked at the start.
    TxdataNode* contact = NewContact();
    contact->SetAttribute(kKraj, country);
    contact->SetAttribute(kNazwa, wanted);
    contact->SetAttribute(kNumer, number);
    // The attributes are set after ContactAdded, so this signal is what brings the filled fields
    // to the listeners.
    Q_EMIT ContactChanged(contact);
    return contact;
}

bool TContacts::AskNewContact() {
    if (!m_contacts)
        return false;
    const QString title = QStringLiteral("Nowy kontakt");
    // Each answer is checked before the next question: an empty name needs no country code.
    const TMyInputResult name =
        MyInputBox(title, QStringLiteral("Podaj nazwę kontaktu (np. Kalmir):"), QString());
    if (!name.IsOk())
        return false;
    if (name.Text.isEmpty()) {
        MyWarning(QStringLiteral("Nazwa nie może by pusta!"));
        return false;
    }
    const TMyInputResult country =
        MyInputBox(title, QStringLiteral("Podaj kraj kontaktu (np. 48):"), QString());
    if (!country.IsOk())
        return false;
    if (country.Text.isEmpty()) {
        MyWarning(QStringLiteral("Pole kraj nie może by puste!"));
        return false;
    }
    const TMyInputResult number =
        MyInputBox(title, QStringLiteral("Podaj numer kontaktu (np. 601234567):"), QString());
    if (!number.IsOk())
        return false;
    if (number.Text.isEmpty()) {
        MyWarning(QStringLiteral("Pole numer nie może by puste!"));
        return false;
    }
    // A clash that ends in replacing the existing contact gives false too, because AddContact
    // returns null for it.
    return AddContact(country.Text, name.Text, number.Text, false) != nullptr;
}

bool TContacts::AssignContactSignature(const QString& name) {
    TxdataNode* contact = FindContactByName(name);
    if (!contact) {
        MyWarning(QStringLiteral("Taki kontakt nie istnieje!"));
        return false;
    }
    const TMyInputResult answer =
        MyInputBox(QStringLiteral("Podpis"),
                   QStringLiteral("Podaj domyślny podpis dla kontaktu ") + name + u':',
                   contact->GetValue(QStringLiteral("Podpis")));
    if (!answer.IsOk())
        return false;
    // When the contact has no signature yet, it gets one as a child element.
    WriteField(contact, QStringLiteral("Podpis"), answer.Text, false);
    Q_EMIT ContactChanged(contact);
    return true;
}

TxdataNode* TContacts::ContactDefaultGateway(const TxdataNode* contact,
                                             const TxdataNode* catalogue) {
    if (!contact || !catalogue)
        return nullptr;
    // The value is compared against the catalogue children's element names, not against any of
    // their fields.
    const QString id = contact->GetValue(QStringLiteral("DomyslnaBramka"));
    if (id.isEmpty())
        return nullptr;
    // Identifiers compare without regard to case, as every catalogue lookup does.
    for (const auto& gateway : catalogue->Children()) {
        if (gateway->Name().compare(id, Qt::CaseInsensitive) == 0)
            return gateway.get();
    }
    return nullptr;
}

QString TContacts::ShortContactName(const QString& name) const {
    if (!m_config)
        return name;
    // Both settings are read on every call, so a change in the configuration takes effect on the
    // next display.
    return ShortenName(name, m_config->ConfigBool(QStringLiteral("KrotkiKontakt")),
                       m_config->ConfigInt(QStringLiteral("KrotkiKontaktLimit")));
}

bool TContacts::RenameContact(TxdataNode* contact, const QString& newName) {
    if (!contact || !m_contacts || contact->Parent() != m_contacts)
        return false;
    // FindContactByName also finds the contact itself, so giving it its current name returns
    // false.
    if (newName.isEmpty() || FindContactByName(newName))
        return false;
    WriteField(contact, kNazwa, newName, false);
    Q_EMIT ContactChanged(contact);
    return true;
}

bool TContacts::AskRenameContact(TxdataNode* contact) {
    if (!contact || !m_contacts || contact->Parent() != m_contacts)
        return false;
    TMyInputResult answer =
        MyInputBox(QStringLiteral("Zmień nazwę"), QStringLiteral("Podaj nową nazwę kontaktu:"),
                   contact->GetValue(kNazwa));
    for (;;) {
        // An empty answer ends the loop as a cancel would, without any warning.
        if (!answer.IsOk() || answer.Text.isEmpty())
            return false;
        // The contact's own current name counts as taken too.
        if (!FindContactByName(answer.Text))
            break;
        answer = MyInputBox(QStringLiteral("Kontakt istnieje"),
                            QStringLiteral("Kontakt o podanej nazwie już istnieje. Podaj inną "
                                           "nazwę:"),
                            answer.Text);
    }
    return RenameContact(contact, answer.Text);
}

bool TContacts::DeleteContact(TxdataNode* contact) {
    if (!contact || !m_contacts || contact->Parent() != m_contacts)
        return false;
    // The signal comes while the node still exists, so listeners can compare pointers and let go
    // of it before Delete frees it.
    Q_EMIT ContactDeleted(contact);
    contact->Delete();
    return true;
}

int TContacts::DeleteAllContacts() {
    int deleted = 0;
    while (ContactCount() > 0) {
        // Each pass deletes the child at index ContactCount(), and each deletion lowers the count
        // until it reaches zero.
        DeleteContact(m_contacts->Child(ContactCount()));
        ++deleted;
    }
    return deleted;
}

// Groups are matched by the value of their "Nazwa", and the first match in "Grupy" order is
// returned.
TxdataNode* TContacts::FindGroup(const QString& name) const {
    if (!m_groups)
        return nullptr;
    for (const auto& group : m_groups->Children()) {
        if (group->GetValue(kNazwa) == name)
            return group.get();
    }
    return nullptr;
}

TxdataNode* TContacts::GroupByName(const QString& name) {
    if (TxdataNode* group = FindGroup(name))
        return group;
    TxdataNode* group = NewGroup();
    if (group) {
        // The name is stored as a child element. GroupsChanged is sent once by NewGroup for the
        // empty group and again here after it is named.
        group->AddChild(kNazwa)->SetNodeValue(name);
        Q_EMIT GroupsChanged();
    }
    return group;
}

TxdataNode* TContacts::NewGroup() {
    if (!m_groups)
        return nullptr;
    TxdataNode* group = m_groups->AddChild(kGroupName);
    Q_EMIT GroupsChanged();
    return group;
}

TxdataNode* TContacts::AskAddGroup() {
    if (!m_groups)
        return nullptr;
    const TMyInputResult answer = MyInputBox(QStringLiteral("Dodaj grupę"),
                                             QStringLiteral("Podaj nazwę nowej grupy:"), QString());
    if (!answer.IsOk() || answer.Text.isEmpty())
        return nullptr;
    // The check comes first because GroupByName would quietly return the existing group instead of
    // refusing.
    if (FindGroup(answer.Text)) {
        MyWarning(QStringLiteral("Grupa o takiej nazwie już istnieje!"));
        return nullptr;
    }
    return GroupByName(answer.Text);
}

bool TContacts::DeleteGroup(const QString& name) {
    TxdataNode* group = FindGroup(name);
    if (!group) {
        MyWarning(QStringLiteral("Taka grupa nie istnieje!"));
        return false;
    }
    // The contacts' copies are left in place, so ContactsInGroup still lists members of a group
    // that no longer exists.
    group->Delete();
    Q_EMIT GroupsChanged();
    return true;
}

QStringList TContacts::GroupNames() const {
    QStringList names;
    if (!m_groups)
        return names;
    for (const auto& group : m_groups->Children())
        names << group->GetValue(kNazwa);
    return names;
}

QList<TxdataNode*> TContacts::ContactsInGroup(const QString& name) const {
    QList<TxdataNode*> members;
    if (!m_contacts)
        return members;
    for (const auto& contact : m_contacts->Children()) {
        if (InGroup(contact.get(), name))
            members << contact.get();
    }
    return members;
}

void TContacts::AddToGroup(TxdataNode* contact, const TxdataNode* group) {
    if (!contact || !group)
        return;
    const QString name = group->GetValue(kNazwa);
    if (InGroup(contact, name))
        return;
    // The copy holds the whole group element, "Nazwa" included. SetName makes sure it is called
    // "Grupa", and GetOrAddChild creates the contact's "Grupy" on its first membership.
    std::unique_ptr<TxdataNode> copy = group->Clone();
    copy->SetName(kGroupName);
    contact->GetOrAddChild(kGroupsName)->AddChild(std::move(copy));
}

void TContacts::RemoveFromGroup(TxdataNode* contact, const TxdataNode* group) {
    if (!contact || !group)
        return;
    const TxdataNode* list = contact->FindChild(kGroupsName);
    if (!list)
        return;
    const QString name = group->GetValue(kNazwa);
    // Only the first copy with that name is removed, so a duplicate copy keeps the contact in the
    // group.
    for (const auto& copy : list->Children()) {
        if (copy->GetValue(kNazwa) == name) {
            copy->Delete();
            return;
        }
    }
}

bool TContacts::InGroup(const TxdataNode* contact, const QString& groupName) {
    // A null contact is in no group.
    return contact && ContactGroupNames(contact).contains(groupName);
}

QStringList TContacts::ContactGroupNames(const TxdataNode* contact) {
    QStringList names;
    const TxdataNode* list = contact ? contact->FindChild(kGroupsName) : nullptr;
    if (!list)
        return names;
    for (const auto& copy : list->Children())
        names << copy->GetValue(kNazwa);
    return names;
}

void TContacts::AssignGroups(TxdataNode* contact, const QStringList& groupNames) {
    if (!contact)
        return;
    for (const QString& name : groupNames)
        AddToGroup(contact, GroupByName(name));
    Q_EMIT ContactChanged(contact);
}

void TContacts::SetContactGroups(TxdataNode* contact, const QStringList& groupNames) {
    if (!contact)
        return;
    // The old memberships are deleted first and a fresh list is built. For example, ["A","B","A"]
    // gives copies A and B. Names are not added to "Grupy" of the configuration.
    if (TxdataNode* old = contact->FindChild(kGroupsName))
        old->Delete();
    TxdataNode* list = contact->AddChild(kGroupsName);
    for (const QString& name : groupNames) {
        bool present = false;
        for (const auto& copy : list->Children())
            present |= copy->GetValue(kNazwa) == name;
        if (!present)
            list->AddChild(kGroupName)->AddChild(kNazwa)->SetNodeValue(name);
    }
    Q_EMIT ContactChanged(contact);
}
