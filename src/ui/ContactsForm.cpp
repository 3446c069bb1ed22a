/*
 * A dialog for editing the address book held in TContacts, built around the name edit: each change
 * of its text selects the matching row in the contact list and loads that contact's number,
 * country, VIP flag, notes and group ticks into the editor, or resets the editor and switches the
 * buttons to adding. The list is a TContactListModel over the same book, drawn by a
 * TContactItemDelegate that shows each contact's operator logo, with rich-text tool tips built by
 * ContactHint and HintMarkup. The buttons act on the contact named in the edit, the context menus
 * act on the selected row or the current group, and the group list and contact count are rebuilt
 * from the book's and the model's signals. A banner area starts with zero height and, once it
 * reports a valid size, makes the dialog taller and moves it up.
 */
#include "ui/ContactsForm.h"

#include <QFileDialog>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QPalette>
#include <QStatusBar>

#include "messages/Contacts.h"
#include "messages/Statistics.h"
#include "reference/Numbers.h"
#include "reference/ReferenceData.h"
#include "store/Prompts.h"
#include "ui/GroupMembersForm.h"
#include "ui/ImportForm.h"
#include "ui/models/ContactItemDelegate.h"
#include "ui/models/ContactListModel.h"
#include "ui/BannerArea.h"
#include "ui_ContactsForm.h"
#include "xml/XmlNode.h"

namespace {

// Keys of a contact's values, read with GetValue and written with AddChild, SetAttribute or
// TContacts::SetContactValue.
const QString kNazwa = QStringLiteral("Nazwa");
const QString kKraj = QStringLiteral("Kraj");
const QString kNumer = QStringLiteral("Numer");
const QString kNotatki = QStringLiteral("Notatki");
const QString kVip = QStringLiteral("VIP");
const QString kDomyslnaBramka = QStringLiteral("DomyslnaBramka");
// The country the combo starts on, and returns to whenever the name edit names no contact.
const QString kStartCountry = QStringLiteral("48");

// The hint's own markup as a tool tip shows it: its line breaks and its red.
QString HintMarkup(QString hint) {
    // ContactHint joins its lines with "\r\n" and marks VIP names with "clred", so "Kontakt:
    // <b>A</b>\r\nDomyślny podpis: ..." comes out as "Kontakt: <b>A</b><br>Domyślny podpis: ...",
    // with the font colour set to "red".
    hint.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    hint.replace(QLatin1String("\"clred\""), QLatin1String("\"red\""));
    return hint;
}

}  // namespace

// m_contacts is bound to the object that context.Contacts() points to, so that pointer must not be
// null when the form is built.
TKontaktyForm::TKontaktyForm(TProfileContext& context, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TKontaktyForm>()),
      m_context(context),
      m_contacts(*context.Contacts()),
      m_logos(context.Paths().PictureDir) {
    // Runs first, because every later step reaches its widgets through m_ui.
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The starting fixed size; showBanner later grows it by the banner's height and, if needed,
    // its width.
    setFixedSize(489, 438);

    // Base is the background role of editable and list widgets, so this one grey is applied to all
    // six controls below.
    QPalette grey = palette();
    grey.setColor(QPalette::Base, ContactListBackground());
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->KontaktyListBox, m_ui->GrupyCheckListBox, m_ui->NazwaEdit, m_ui->KrajCombo,
             m_ui->NumerEdit, m_ui->NotatkiMemo}) {
        control->setPalette(grey);
    }

    // The model and the delegate have this form as their parent, so Qt deletes them with it. Row
    // tool tips use the same markup as showHintOf.
    m_model = new TContactListModel(m_contacts, this);
    m_model->SetHintFunction(
        [this](const TxdataNode* contact) { return HintMarkup(ContactHint(contact)); });
    // The delegate asks for each row's logo through operatorLogo, which returns an empty pixmap
    // when the operator or the reference data is unknown.
    m_delegate = new TContactItemDelegate(
        [this](const TxdataNode* contact) { return operatorLogo(contact); }, this);
    m_ui->KontaktyListBox->setModel(m_model);
    m_ui->KontaktyListBox->setItemDelegate(m_delegate);
    // With single selection, the first selected index that SelectedContact reads is the only one.
    m_ui->KontaktyListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    // Names are never edited in place; ZmienNazweClick renames a contact through the book.
    m_ui->KontaktyListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The count panel keeps at least 120 pixels; the result panel gets stretch 1, so it takes the
    // rest of the status bar.
    m_countPanel = new QLabel(this);
    m_countPanel->setObjectName(QStringLiteral("StatusPanel0"));
    m_countPanel->setMinimumWidth(120);
    m_resultPanel = new QLabel(this);
    m_resultPanel->setObjectName(QStringLiteral("StatusPanel1"));
    m_ui->Status->addWidget(m_countPanel);
    m_ui->Status->addWidget(m_resultPanel, 1);
    m_ui->Browser->SetKind(TBannerKind::Line);
    // Zero height keeps the banner hidden until Finished brings a valid check, and Failed hides it
    // again.
    m_ui->Browser->setFixedHeight(0);
    connect(m_ui->Browser, &TBannerArea::Finished, this, &TKontaktyForm::showBanner);
    connect(m_ui->Browser, &TBannerArea::Failed, this,
            [this] { m_ui->Browser->setFixedHeight(0); });

    buildMenus();
    m_ui->ZamknijBtn->setDefault(false);
    // Closing goes through reject, so exec returns Rejected.
    connect(m_ui->ZamknijBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Fires on typing and on every setText or clear in code, which is how KontaktyListBoxClick,
    // DodajBtnClick and ZmienNazweClick reload the editor.
    connect(m_ui->NazwaEdit, &QLineEdit::textChanged, this, &TKontaktyForm::NazwaEditChange);
    connect(m_ui->KontaktyListBox, &QListView::clicked, this, &TKontaktyForm::KontaktyListBoxClick);
    // Only the current group is followed here; ticking a box does not change the current item and
    // is read later by tickedGroups.
    connect(m_ui->GrupyCheckListBox, &QListWidget::currentItemChanged, this,
            &TKontaktyForm::GrupyCheckListBoxClick);
    connect(m_ui->DodajBtn, &QPushButton::clicked, this, &TKontaktyForm::DodajBtnClick);
    connect(m_ui->ZmienBtn, &QPushButton::clicked, this, &TKontaktyForm::ZmienBtnClick);
    connect(m_ui->UsunBtn, &QPushButton::clicked, this, &TKontaktyForm::UsunBtnClick);
    connect(m_ui->ImportBtn, &QPushButton::clicked, this, &TKontaktyForm::ImportBtnClick);
    connect(m_ui->EksportBtn, &QPushButton::clicked, this, &TKontaktyForm::EksportBtnClick);
    // Lists shown elsewhere change with the address book; so do these.
    connect(&m_contacts, &TContacts::GroupsChanged, this, [this] {
        // fillGroups rebuilds every item unticked, so NazwaEditChange must follow to tick the
        // groups of the contact in the edit again.
        fillGroups();
        NazwaEditChange();
    });
    // These three signals cover every way the model's row count can change.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TKontaktyForm::showCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TKontaktyForm::showCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TKontaktyForm::showCount);

    // Countries and groups are filled before NazwaEditChange, which looks up the start country in
    // the combo and ticks groups in the list.
    fillCountries();
    fillGroups();
    showCount();
    NazwaEditChange();
    // Loading starts last, once Finished and Failed are already connected.
    m_ui->Browser->Load(context.Configuration());
}

TKontaktyForm::~TKontaktyForm() = default;

// Takes the banner's size, not the widget's: an invalid check keeps the area at zero height.
void TKontaktyForm::showBanner(const TBannerCheck& check) {
    TBannerArea* area = m_ui->Browser;
    if (!check.Valid) {
        area->setFixedHeight(0);
        return;
    }
    // Moves the dialog up by half the banner's height, but never above the top of the screen. For
    // example, with Height 60, y 200 moves up by 30, and y 20 moves up by 20 to 0; a negative y
    // does not move.
    const int shift = qMin(check.Height / 2, qMax(0, y()));
    move(x(), y() - shift);
    area->setFixedHeight(check.Height);
    // Never narrower than the controls need.
    setFixedSize(qMax(check.Width, layout()->minimumSize().width()), height() + check.Height);
    // The growth can push the dialog past the screen's edge, so its position is checked once it
    // has its final size.
    TBannerArea::KeepOnScreen(this);
}

// The object name lets each action be found by name with findChild; the handler is connected to
// the triggered signal.
QAction* TKontaktyForm::addMenuAction(QMenu* menu, const char* name, const QString& text,
                                      void (TKontaktyForm::*handler)()) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

// The group menu acts on the current group and the contact menu acts on the selected contact row;
// neither has items disabled when nothing is chosen, so each handler checks for that itself.
void TKontaktyForm::buildMenus() {
    m_groupMenu = new QMenu(this);
    m_groupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    addMenuAction(m_groupMenu, "DodajGrupeItem", QStringLiteral("Dodaj grupę..."),
                  &TKontaktyForm::DodajGrupeClick);
    addMenuAction(m_groupMenu, "PrzypisaneKontaktyItem", QStringLiteral("Przypisane kontakty.."),
                  &TKontaktyForm::PrzypisaneKontaktyClick);
    addMenuAction(m_groupMenu, "UsunGrupeItem", QStringLiteral("Usuń grupę"),
                  &TKontaktyForm::UsunGrupeClick);
    m_contactMenu = new QMenu(this);
    m_contactMenu->setObjectName(QStringLiteral("PopupMenu2"));
    addMenuAction(m_contactMenu, "PrzypiszPodpisItem", QStringLiteral("Przypisz podpis.."),
                  &TKontaktyForm::PrzypiszPodpisClick);
    addMenuAction(m_contactMenu, "UstawDomyslnaBramkeItem",
                  QStringLiteral("Ustaw domyślną bramkę.."),
                  &TKontaktyForm::UstawDomyslnaBramkeClick);
    addMenuAction(m_contactMenu, "UsunDomyslnaBramkeItem", QStringLiteral("Usuń domyślną bramkę"),
                  &TKontaktyForm::UsunDomyslnaBramkeClick);
    addMenuAction(m_contactMenu, "UsunKontaktItem", QStringLiteral("Usuń kontakt"),
                  &TKontaktyForm::UsunKontaktClick);
    addMenuAction(m_contactMenu, "UsunWszystkieKontaktyItem",
                  QStringLiteral("Usuń wszystkie kontakty.."),
                  &TKontaktyForm::UsunWszystkieKontaktyClick);
    addMenuAction(m_contactMenu, "ZmienNazweItem", QStringLiteral("Zmień nazwę.."),
                  &TKontaktyForm::ZmienNazweClick);
    // For a scroll area the position of a context menu request is in viewport coordinates, so it
    // is mapped to the screen through the viewport.
    connect(m_ui->KontaktyListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                m_contactMenu->popup(m_ui->KontaktyListBox->viewport()->mapToGlobal(at));
            });
    connect(m_ui->GrupyCheckListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                m_groupMenu->popup(m_ui->GrupyCheckListBox->viewport()->mapToGlobal(at));
            });
}

// With no reference data, null is passed to CountryCodes and CountryLogo. A code without a logo
// gets an empty icon rather than a null pixmap.
void TKontaktyForm::fillCountries() {
    const TxdataNode* prefiksy =
        m_context.Reference() ? m_context.Reference()->Prefiksy() : nullptr;
    m_ui->KrajCombo->clear();
    for (const QString& code : CountryCodes(prefiksy)) {
        const QPixmap logo = m_logos.Logo(CountryLogo(prefiksy, code));
        m_ui->KrajCombo->addItem(logo.isNull() ? QIcon() : QIcon(logo), code);
    }
    // If the start code is not in the list, findText gives -1 and no row is selected, and
    // setEditText still writes the code as text.
    m_ui->KrajCombo->setCurrentIndex(m_ui->KrajCombo->findText(kStartCountry));
    m_ui->KrajCombo->setEditText(kStartCountry);
}

void TKontaktyForm::fillGroups() {
    // The current group is remembered by name, since clearing the list deletes its items.
    const QString current = m_ui->GrupyCheckListBox->currentItem()
                                ? m_ui->GrupyCheckListBox->currentItem()->text()
                                : QString();
    // Blocks currentItemChanged while rebuilding, so GrupyCheckListBoxClick does not run for each
    // item.
    QSignalBlocker blocker(m_ui->GrupyCheckListBox);
    m_ui->GrupyCheckListBox->clear();
    for (const QString& name : m_contacts.GroupNames()) {
        auto* item = new QListWidgetItem(name, m_ui->GrupyCheckListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // If names repeat, the last matching item ends up current.
        if (name == current)
            m_ui->GrupyCheckListBox->setCurrentItem(item);
    }
    // Because signals were blocked, the delegate is told directly when the remembered group no
    // longer exists.
    if (!m_ui->GrupyCheckListBox->currentItem())
        m_delegate->SetGroup(QString());
    m_ui->KontaktyListBox->viewport()->update();
}

void TKontaktyForm::showCount() {
    // The list's rows: a contact being deleted has left the list before it leaves the book.
    m_countPanel->setText(QStringLiteral("Kontaktów: ") + QString::number(m_model->rowCount()));
}

void TKontaktyForm::setResult(const QString& text) {
    m_resultPanel->setText(text);
}

// Adding is offered only for a name the book does not have, and changing or deleting only for one
// it has.
void TKontaktyForm::setEditMode(bool edit) {
    m_ui->DodajBtn->setEnabled(!edit);
    m_ui->ZmienBtn->setEnabled(edit);
    m_ui->UsunBtn->setEnabled(edit);
}

void TKontaktyForm::clearGroupTicks() {
    for (int i = 0; i < m_ui->GrupyCheckListBox->count(); ++i)
        m_ui->GrupyCheckListBox->item(i)->setCheckState(Qt::Unchecked);
}

QStringList TKontaktyForm::tickedGroups() const {
    // In the group list's order, as the user sees them.
    QStringList names;
    for (int i = 0; i < m_ui->GrupyCheckListBox->count(); ++i) {
        const QListWidgetItem* item = m_ui->GrupyCheckListBox->item(i);
        if (item->checkState() == Qt::Checked)
            names << item->text();
    }
    return names;
}

// contact must not be null. Country and number pick the operator through NumberOperator, and that
// operator's "Logo" value picks the pixmap from m_logos.
QPixmap TKontaktyForm::operatorLogo(const TxdataNode* contact) const {
    const TReferenceData* reference = m_context.Reference();
    if (!reference)
        return {};
    const TxdataNode* op = reference->FindOperator(
        reference->NumberOperator(contact->GetValue(kKraj), contact->GetValue(kNumer)));
    return op ? m_logos.Logo(op->GetValue(QStringLiteral("Logo"))) : QPixmap();
}

// Returns raw markup with "\r\n" breaks and the "clred" colour; callers pass it through HintMarkup
// before showing it. Without statistics the count is 0 and the last message is "b/d", and with no
// gateway or an empty description the gateway shows "brak".
QString TKontaktyForm::ContactHint(const TxdataNode* contact) const {
    if (!contact)
        return {};
    QString name = contact->GetValue(kNazwa);
    if (contact->GetValue(kVip) == QLatin1String("1"))
        name = QStringLiteral("<font color=\"clred\">") + name + QStringLiteral("</font>");
    const QString country = contact->GetValue(kKraj);
    const QString number = contact->GetValue(kNumer);
    const TStatistics* stats = m_context.Statistics();
    const TxdataNode* gateway = TContacts::ContactDefaultGateway(
        contact, m_context.Reference() ? m_context.Reference()->Bramki() : nullptr);
    const QString gatewayName = gateway ? gateway->GetValue(QStringLiteral("Opis")) : QString();
    const QStringList lines{
        QStringLiteral("Kontakt: <b>") + name + QStringLiteral("</b>"),
        QStringLiteral("Domyślny podpis: <b>") + contact->GetValue(QStringLiteral("Podpis")) +
            QStringLiteral("</b>"),
        QStringLiteral("Wysłane wiadomości: <b>") +
            QString::number(stats ? stats->SentToCount(country, number) : 0) +
            QStringLiteral("</b>"),
        QStringLiteral("Ostatnia wiadomość: <b>") +
            (stats ? stats->LastSentTo(country, number) : QStringLiteral("b/d")) +
            QStringLiteral("</b>"),
        QStringLiteral("Domyślna bramka: <b>") +
            (gatewayName.isEmpty() ? QStringLiteral("brak") : gatewayName) +
            QStringLiteral("</b>")};
    return lines.join(QStringLiteral("\r\n"));
}

TxdataNode* TKontaktyForm::SelectedContact() const {
    const QModelIndexList selected = m_ui->KontaktyListBox->selectionModel()->selectedIndexes();
    // Null when nothing is selected, for example after NazwaEditChange has cleared the selection
    // for an unknown name.
    return selected.isEmpty() ? nullptr : m_model->Contact(selected.first());
}

void TKontaktyForm::showHintOf(const TxdataNode* contact) {
    // Sets the tool tip of the list widget as a whole; null clears it.
    m_ui->KontaktyListBox->setToolTip(contact ? HintMarkup(ContactHint(contact)) : QString());
}

void TKontaktyForm::NazwaEditChange() {
    // Empties the result panel, so callers that report a result call setResult after this.
    setResult(QString());
    const QString name = m_ui->NazwaEdit->text();
    // The row is found through the model, and the contact through the book. For example, typing
    // "Ala" selects and scrolls to her row, enables the change and delete buttons, and fills the
    // fields; "Alx" clears the selection and resets the fields.
    const int row = m_model->RowNamed(name);
    if (row >= 0) {
        const QModelIndex at = m_model->index(row);
        m_ui->KontaktyListBox->setCurrentIndex(at);
        m_ui->KontaktyListBox->scrollTo(at);
    } else {
        m_ui->KontaktyListBox->clearSelection();
    }
    const TxdataNode* contact = m_contacts.FindContactByName(name);
    setEditMode(contact != nullptr);
    // Clears every tick first, so ticks from the previously named contact never stay on.
    clearGroupTicks();
    if (!contact) {
        m_ui->KrajCombo->setCurrentIndex(m_ui->KrajCombo->findText(kStartCountry));
        m_ui->KrajCombo->setEditText(kStartCountry);
        m_ui->NumerEdit->clear();
        m_ui->VIPCheckBox->setChecked(false);
        m_ui->NotatkiMemo->clear();
        return;
    }
    m_ui->NumerEdit->setText(contact->GetValue(kNumer));
    const QString country = contact->GetValue(kKraj);
    // MatchFixedString compares case-insensitively. The row's own text is then shown, so a stored
    // code is shown in the list's case.
    const int countryRow = m_ui->KrajCombo->findText(country, Qt::MatchFixedString);
    m_ui->KrajCombo->setCurrentIndex(countryRow);
    // A code the prefix list does not know is shown as it is stored.
    m_ui->KrajCombo->setEditText(countryRow >= 0 ? m_ui->KrajCombo->itemText(countryRow) : country);
    m_ui->VIPCheckBox->setChecked(contact->GetValue(kVip) == QLatin1String("1"));
    m_ui->NotatkiMemo->setPlainText(contact->GetValue(kNotatki));
    const QStringList groups = TContacts::ContactGroupNames(contact);
    for (int i = 0; i < m_ui->GrupyCheckListBox->count(); ++i) {
        QListWidgetItem* item = m_ui->GrupyCheckListBox->item(i);
        if (groups.contains(item->text()))
            item->setCheckState(Qt::Checked);
    }
}

// Setting the name fires NazwaEditChange, which loads the editor; the hint is then set for the
// clicked contact.
void TKontaktyForm::KontaktyListBoxClick(const QModelIndex& index) {
    const TxdataNode* contact = m_model->Contact(index);
    if (!contact)
        return;
    m_ui->NazwaEdit->setText(contact->GetValue(kNazwa));
    showHintOf(contact);
}

void TKontaktyForm::GrupyCheckListBoxClick() {
    const QListWidgetItem* item = m_ui->GrupyCheckListBox->currentItem();
    m_delegate->SetGroup(item ? item->text() : QString());
    // Repaints the list so the delegate draws its rows with the new group.
    m_ui->KontaktyListBox->viewport()->update();
}

// The checks run in order, and the first one that fails warns and stops. The country is taken as
// typed, unlike ZmienBtnClick. A name already in the book, or the same country and number as
// another contact, is refused.
void TKontaktyForm::DodajBtnClick() {
    const QString name = m_ui->NazwaEdit->text();
    const QString country = m_ui->KrajCombo->currentText();
    const QString number = m_ui->NumerEdit->text();
    if (name.isEmpty()) {
        MyWarning(QStringLiteral("Nie możesz dodać kontaktu o pustej nazwie!"));
        return;
    }
    if (country.isEmpty()) {
        MyWarning(QStringLiteral("Musisz wybrać prefiks kraju!"));
        return;
    }
    if (number.isEmpty()) {
        MyWarning(QStringLiteral("Nieprawidłowy numer!"));
        return;
    }
    if (m_contacts.FindContactByName(name)) {
        MyWarning(QStringLiteral("Taki kontakt już istnieje!"));
        return;
    }
    if (const TxdataNode* same = m_contacts.FindContactByNumber(country, number)) {
        MyWarning(QStringLiteral("Nie możesz dodać tego kontaktu ponieważ '") +
                  same->GetValue(kNazwa) + QStringLiteral("' ma taki sam numer telefonu!"));
        return;
    }
    const QStringList groups = tickedGroups();
    TxdataNode* contact = m_contacts.NewContact();
    // If the book cannot create a contact, nothing is added and no message is shown.
    if (!contact)
        return;
    contact->AddChild(kNazwa)->SetNodeValue(name);
    contact->AddChild(kNumer)->SetNodeValue(number);
    contact->SetAttribute(kKraj, country);
    contact->AddChild(kNotatki)->SetNodeValue(m_ui->NotatkiMemo->toPlainText());
    contact->AddChild(kVip)->SetNodeValue(m_ui->VIPCheckBox->isChecked() ? QStringLiteral("1")
                                                                         : QStringLiteral("0"));
    // Announces the finished contact.
    m_contacts.SetContactGroups(contact, groups);
    // Clearing the name fires NazwaEditChange, which resets the editor to adding.
    m_ui->NazwaEdit->clear();
    // After the name is cleared, which empties the result panel.
    setResult(QStringLiteral("Kontakt został dodany."));
}

// The contact is found by the name in the edit, and its name is not changed here; ZmienNazweClick
// does renaming.
void TKontaktyForm::ZmienBtnClick() {
    TxdataNode* contact = m_contacts.FindContactByName(m_ui->NazwaEdit->text());
    if (!contact) {
        MyWarning(QStringLiteral("Taki kontakt nie istnieje!"));
        return;
    }
    // Only a country of the list is taken here, not a code typed by hand.
    const int countryRow =
        m_ui->KrajCombo->findText(m_ui->KrajCombo->currentText(), Qt::MatchFixedString);
    if (countryRow < 0) {
        MyWarning(QStringLiteral("Musisz wybrać prefiks kraju!"));
        return;
    }
    if (m_ui->NumerEdit->text().isEmpty()) {
        MyWarning(QStringLiteral("Nieprawidłowy numer!"));
        return;
    }
    TContacts::SetContactValue(contact, kNumer, m_ui->NumerEdit->text());
    // Stores the list's text for the row, so "48" typed in another case is stored as the list
    // writes it.
    TContacts::SetContactValue(contact, kKraj, m_ui->KrajCombo->itemText(countryRow));
    TContacts::SetContactValue(contact, kNotatki, m_ui->NotatkiMemo->toPlainText());
    TContacts::SetContactValue(
        contact, kVip, m_ui->VIPCheckBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Announces the change.
    m_contacts.SetContactGroups(contact, tickedGroups());
    setResult(QStringLiteral("Kontakt został zmieniony."));
    // The list is repainted and the hint refreshed, since the row's data and the hint's values
    // have changed.
    m_ui->KontaktyListBox->viewport()->update();
    showHintOf(contact);
}

void TKontaktyForm::UsunBtnClick() {
    TxdataNode* contact = m_contacts.FindContactByName(m_ui->NazwaEdit->text());
    if (!contact) {
        MyWarning(QStringLiteral("Taki kontakt nie istnieje!"));
        return;
    }
    // Deleted before the hint is cleared and the name reset.
    m_contacts.DeleteContact(contact);
    showHintOf(nullptr);
    m_ui->NazwaEdit->clear();
    // clear emits textChanged only if the text was not already empty, so NazwaEditChange is also
    // called directly to make sure the editor is resynced.
    NazwaEditChange();
    setResult(QStringLiteral("Kontakt został usunięty."));
}

void TKontaktyForm::ImportBtnClick() {
    // A modal dialog; on anything but acceptance nothing is refreshed.
    TImportForm form(m_context, this);
    if (form.exec() != QDialog::Accepted)
        return;
    // The contact list follows the address book by itself; groups and the count are read again.
    fillGroups();
    showCount();
    NazwaEditChange();
    setResult(QStringLiteral("Kontakty zostały zaimportowane."));
}

void TKontaktyForm::EksportBtnClick() {
    // Starts in the program's directory with the file name kontakty.xml, and adds .xml when the
    // typed name has no suffix.
    QFileDialog dialog(this, QString(), m_context.Environment().ProgramDir,
                       QStringLiteral("Plik kontaktów Kurinos R2 (*.xml)"));
    dialog.setObjectName(QStringLiteral("EksportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.selectFile(QStringLiteral("kontakty.xml"));
    // Our own dialog, so that it looks and behaves the same everywhere (and tests can fill it).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // The whole contacts root is written. Only EFileError is caught here and shown with its
    // message.
    try {
        m_contacts.ContactsRoot()->SaveToFile(path);
    } catch (const EFileError& e) {
        MyWarning(QStringLiteral("Nie udało się zapisać pliku: ") + e.Message());
    }
}

// Assigns by the contact's name, then reads the selection again so the tool tip shows the new
// signature.
void TKontaktyForm::PrzypiszPodpisClick() {
    const TxdataNode* contact = SelectedContact();
    if (!contact)
        return;
    m_contacts.AssignContactSignature(contact->GetValue(kNazwa));
    showHintOf(SelectedContact());
}

void TKontaktyForm::UstawDomyslnaBramkeClick() {
    TxdataNode* contact = SelectedContact();
    const TReferenceData* reference = m_context.Reference();
    if (!contact || !reference)
        return;
    // Besides the full list, the choice box is given the gateways listed under the contact's
    // operator, when an operator is found, and it starts on the contact's current default gateway.
    const TxdataNode* op = reference->FindOperator(
        reference->NumberOperator(contact->GetValue(kKraj), contact->GetValue(kNumer)));
    const TxdataNode* gateways = op ? op->FindChild(QStringLiteral("Bramki")) : nullptr;
    const TMyInputResult chosen =
        MyChoiceBox(QStringLiteral("Wybór bramki"),
                    QStringLiteral("Wybierz bramkę dla ") + contact->GetValue(kNazwa) + u':',
                    QString(), TContacts::ContactDefaultGateway(contact, reference->Bramki()), 1,
                    QStringLiteral("Opis"), reference->Bramki(), gateways);
    // The returned text becomes the DomyslnaBramka value, and NotifyContactChanged lets views of
    // the book redraw the contact.
    TContacts::SetContactValue(contact, kDomyslnaBramka, chosen.Text);
    m_contacts.NotifyContactChanged(contact);
}

void TKontaktyForm::UsunDomyslnaBramkeClick() {
    TxdataNode* contact = SelectedContact();
    if (!contact)
        return;
    // An empty DomyslnaBramka value is stored in place of the chosen gateway.
    TContacts::SetContactValue(contact, kDomyslnaBramka, QString());
    m_contacts.NotifyContactChanged(contact);
}

void TKontaktyForm::UsunKontaktClick() {
    TxdataNode* contact = SelectedContact();
    if (!contact)
        return;
    if (MyQuestion(QStringLiteral("Czy na pewno chcesz usunąć wybrany kontakt?"),
                   QStringLiteral("Potwierdzenie"))) {
        // The hint is cleared before the contact's node is deleted.
        showHintOf(nullptr);
        m_contacts.DeleteContact(contact);
    }
    // Runs whether or not the user confirmed, so the editor, selection and buttons match the book.
    NazwaEditChange();
}

void TKontaktyForm::UsunWszystkieKontaktyClick() {
    if (!MyQuestion(QStringLiteral("Czy na pewno chcesz usunąć WSZYSTKIE kontakty?"),
                    QStringLiteral("Potwierdzenie")))
        return;
    // The list's tool tip is cleared before every contact goes.
    showHintOf(nullptr);
    m_contacts.DeleteAllContacts();
    NazwaEditChange();
}

void TKontaktyForm::ZmienNazweClick() {
    TxdataNode* contact = SelectedContact();
    // Stops when nothing is selected or the rename is refused.
    if (!contact || !m_contacts.AskRenameContact(contact))
        return;
    // Putting the new name in the edit fires NazwaEditChange, which reloads the editor and clears
    // the result panel, so the result is set after it.
    m_ui->NazwaEdit->setText(contact->GetValue(kNazwa));
    setResult(QStringLiteral("Nazwa została zmieniona."));
}

void TKontaktyForm::DodajGrupeClick() {
    // The group list follows the address book's signal.
    m_contacts.AskAddGroup();
}

// Needs a current group. Afterwards NazwaEditChange ticks the groups again for the contact in the
// edit, since the assignment may have changed them.
void TKontaktyForm::PrzypisaneKontaktyClick() {
    const QListWidgetItem* item = m_ui->GrupyCheckListBox->currentItem();
    if (!item)
        return;
    TPrzypiszKDoGForm::Assign(m_contacts, item->text(), this);
    NazwaEditChange();
}

void TKontaktyForm::UsunGrupeClick() {
    const QListWidgetItem* item = m_ui->GrupyCheckListBox->currentItem();
    // With no current group, an empty name is passed.
    m_contacts.DeleteGroup(item ? item->text() : QString());
}
