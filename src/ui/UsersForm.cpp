/*
 * Manages, per gateway, the accounts kept in the profile's account book. The user picks a gateway
 * from a collated, logo-decorated combo box, sees its accounts in a grid whose columns come from
 * that gateway's field definitions, and adds, edits, deletes, signs or marks one as default
 * through two context menus. Each action takes a fresh TAccountBook from book(), and most end in
 * refreshGrid, which rebuilds both the grid and m_rowAccounts, the row-to-account map that
 * SelectedAccount reads. The default account is stored as the value of its key field under
 * "Wybrany" on the gateway's container, so editing or deleting that account also updates or clears
 * it.
 */
#include "ui/UsersForm.h"

#include <algorithm>

#include <QCollator>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidgetItem>
#include <QUrl>

#include "reference/Accounts.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "store/Prompts.h"
#include "ui_UsersForm.h"
#include "xml/XmlNode.h"

namespace {

const QString kNazwa = QStringLiteral("Nazwa");
const QString kOpis = QStringLiteral("Opis");
const QString kTyp = QStringLiteral("Typ");
const QString kZrodlo = QStringLiteral("Zrodlo");
const QString kWybrany = QStringLiteral("Wybrany");
const QString kPodpis = QStringLiteral("Podpis");
const QString kUzytkownicy = QStringLiteral("Uzytkownicy");
const QString kPlainText = QStringLiteral("tekst");
const QString kPassword = QStringLiteral("haslo");

// Written with CRLF line breaks; the constructor copies it and turns them into plain newlines
// before putting it in the label.
const QString kHelp = QStringLiteral(
    "Jak skonfigurować bramkę:\r\n1. Wybierz bramkę z listy\r\n2. Jeżeli bramka wymaga "
    "rejestracji, kliknij na\r\n    'WWW..' i załóż konto na stronie bramki\r\n    (kliknij "
    "'Szczegóły' po więcej informacji)\r\n3. Z menu listy użytkowników (prawy przycisk "
    "myszy)\r\n    wybierz 'Dodaj użytkownika..'\r\n4. Wypełnij wymagane pola");

// A gateway is listed when it is not withdrawn and keeps its own accounts.
bool KeepsOwnAccounts(const TxdataNode* gateway) {
    // A gateway without an account definition, one that is disabled, or one whose definition has a
    // non-empty Zrodlo is not listed.
    const TxdataNode* definition = TAccountBook::AccountDefinition(gateway);
    return definition && !IsGatewayDisabled(gateway) && definition->GetValue(kZrodlo).isEmpty();
}

// A gateway of the drop-down list: its logo at the left edge, its name beside it.
class TGatewayItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the whole row by hand: highlight or base background depending on selection, the 16x16
    // logo one pixel below the row's top-left corner, and the text 18 pixels in, leaving a 2-pixel
    // gap after the icon.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // save/restore keeps the pen set below from leaking into whatever the combo paints next.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect,
                          option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        const QIcon logo = index.data(Qt::DecorationRole).value<QIcon>();
        if (!logo.isNull())
            logo.paint(painter, QRect(option.rect.left(), option.rect.top() + 1, 16, 16));
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(option.rect.adjusted(18, 2, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    // Width is the 18-pixel logo column plus the text plus 4 pixels of margin; height is at least
    // 18 so the 1-pixel-offset 16-pixel logo fits, e.g. a font 13 pixels high gives max(18, 16) =
    // 18.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(option.font);
        return {18 + metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 4,
                qMax(18, metrics.height() + 3)};
    }
};

// Builds the input-box prompt from the field's Nazwa and, after a space, its Opis only when that
// is non-empty; Nazwa "Login" with Opis "(e-mail)" gives "Podaj wartość dla pola Login (e-mail):",
// and the colon is always added.
QString FieldPrompt(const TxdataNode* field) {
    QString prompt = QStringLiteral("Podaj wartość dla pola ") + field->GetValue(kNazwa);
    const QString hint = field->GetValue(kOpis);
    if (!hint.isEmpty())
        prompt += u' ' + hint;
    return prompt + u':';
}

}  // namespace

TUzytkownicyForm::TUzytkownicyForm(TProfileContext& context, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TUzytkownicyForm>()),
      m_context(context),
      m_logos(context.Paths().PictureDir) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Copied because kHelp is const and QString::replace changes the string in place.
    QString help = kHelp;
    m_ui->PomocLabel->setText(help.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    m_ui->UzytkownicyGrid->verticalHeader()->hide();
    m_ui->UzytkownicyGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_ui->UzytkownicyGrid->horizontalHeader()->setHighlightSections(false);
    m_ui->BramkaCombo->setIconSize(QSize(16, 16));
    // The combo is the delegate's parent, so it owns and deletes it.
    m_ui->BramkaCombo->setItemDelegate(new TGatewayItemDelegate(m_ui->BramkaCombo));
    buildMenus();
    connect(m_ui->BramkaCombo, &QComboBox::currentIndexChanged, this,
            &TUzytkownicyForm::BramkaComboChange);
    connect(m_ui->SzczegolyBtn, &QPushButton::clicked, this, &TUzytkownicyForm::SzczegolyBtnClick);
    connect(m_ui->WWWBtn, &QPushButton::clicked, this, &TUzytkownicyForm::WWWBtnClick);
    connect(m_ui->ZamknijBtn, &QPushButton::clicked, this, &QDialog::accept);
    // fillGateways blocks the combo's signals and leaves nothing selected, so this explicit
    // refreshGrid is what first disables both buttons and clears the status line.
    fillGateways();
    refreshGrid();
}

TUzytkownicyForm::~TUzytkownicyForm() = default;

TAccountBook TUzytkownicyForm::book() const {
    return m_context.Accounts()->Book();
}

// Gives the action an object name and ties its triggered signal to a member handler of this form;
// the returned action is not used by buildMenus.
QAction* TUzytkownicyForm::addMenuAction(QMenu* menu, const char* name, const QString& text,
                                         void (TUzytkownicyForm::*handler)()) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TUzytkownicyForm::buildMenus() {
    m_gridMenu = new QMenu(this);
    m_gridMenu->setObjectName(QStringLiteral("PopupMenu1"));
    addMenuAction(m_gridMenu, "DodajUzytkownikaItem", QStringLiteral("Dodaj użytkownika.."),
                  &TUzytkownicyForm::DodajUzytkownikaClick);
    addMenuAction(m_gridMenu, "EdytujUzytkownikaItem", QStringLiteral("Edytuj tego użytkownika.."),
                  &TUzytkownicyForm::EdytujUzytkownikaClick);
    m_gridMenu->addSeparator();
    addMenuAction(m_gridMenu, "UstawDomyslnegoItem",
                  QStringLiteral("Ustaw jako domyślnego użytkownika"),
                  &TUzytkownicyForm::UstawDomyslnegoClick);
    addMenuAction(m_gridMenu, "UstawBrakDomyslnegoItem",
                  QStringLiteral("Ustaw brak domyślnego użytkownika"),
                  &TUzytkownicyForm::UstawBrakDomyslnegoClick);
    m_gridMenu->addSeparator();
    addMenuAction(m_gridMenu, "ZmienPodpisUzytkownikaItem",
                  QStringLiteral("Zmień podpis użytkownika.."),
                  &TUzytkownicyForm::ZmienPodpisUzytkownikaClick);
    m_gridMenu->addSeparator();
    addMenuAction(m_gridMenu, "UsunUzytkownikaItem", QStringLiteral("Usuń tego użytkownika"),
                  &TUzytkownicyForm::UsunUzytkownikaClick);
    m_gatewayMenu = new QMenu(this);
    m_gatewayMenu->setObjectName(QStringLiteral("PopupMenu2"));
    addMenuAction(m_gatewayMenu, "ZmienPodpisBramkiItem",
                  QStringLiteral("Zmień podpis użytkowników bramki.."),
                  &TUzytkownicyForm::ZmienPodpisBramkiClick);
    connect(m_ui->UzytkownicyGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                // For a table, the requested position is in viewport coordinates, so the viewport,
                // not the table itself, maps it to the screen.
                m_gridMenu->popup(m_ui->UzytkownicyGrid->viewport()->mapToGlobal(at));
            });
    connect(m_ui->BramkaCombo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_gatewayMenu->popup(m_ui->BramkaCombo->mapToGlobal(at)); });
}

void TUzytkownicyForm::fillGateways() {
    // Without reference data, or without a gateway catalogue, the combo ends up empty.
    const TxdataNode* catalogue = m_context.Reference() ? m_context.Reference()->Bramki() : nullptr;
    std::vector<const TxdataNode*> listed;
    if (catalogue) {
        for (const auto& gateway : catalogue->Children()) {
            if (KeepsOwnAccounts(gateway.get()))
                listed.push_back(gateway.get());
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted by the visible Opis text with case-insensitive collation; stable_sort keeps catalogue
    // order for gateways with equal descriptions.
    std::stable_sort(listed.begin(), listed.end(),
                     [&collator](const TxdataNode* a, const TxdataNode* b) {
                         return collator.compare(a->GetValue(kOpis), b->GetValue(kOpis)) < 0;
                     });
    // Keeps clear, addItem and the final setCurrentIndex(-1) from firing BramkaComboChange while
    // the list is rebuilt; the blocker is released when the function returns.
    QSignalBlocker blocker(m_ui->BramkaCombo);
    m_ui->BramkaCombo->clear();
    for (const TxdataNode* gateway : listed) {
        const QPixmap logo = m_logos.Logo(gateway->GetValue(QStringLiteral("Logo")));
        // The item's data is the gateway's Name, which SelectedGateway and SelectGateway look up
        // later.
        m_ui->BramkaCombo->addItem(logo.isNull() ? QIcon() : QIcon(logo), gateway->GetValue(kOpis),
                                   gateway->Name());
    }
    m_ui->BramkaCombo->setCurrentIndex(-1);
}

TxdataNode* TUzytkownicyForm::SelectedGateway() const {
    // With no current item the data is empty, so no gateway is looked up.
    const QString id = m_ui->BramkaCombo->currentData().toString();
    if (id.isEmpty() || !m_context.Reference())
        return nullptr;
    return FindGateway(m_context.Reference()->Bramki(), id);
}

TxdataNode* TUzytkownicyForm::SelectedAccount() const {
    const int row = m_ui->UzytkownicyGrid->currentRow();
    // The placeholder row of an account-less gateway maps to nullptr, so it also yields null here
    // and account actions on it do nothing.
    if (row < 0 || row >= static_cast<int>(m_rowAccounts.size()))
        return nullptr;
    return m_rowAccounts[static_cast<size_t>(row)];
}

bool TUzytkownicyForm::SelectGateway(const QString& id) {
    // Returns false when the id is not among the listed gateways, e.g. a disabled one; otherwise
    // the index change fires BramkaComboChange and the grid is rebuilt.
    const int index = m_ui->BramkaCombo->findData(id);
    if (index < 0)
        return false;
    m_ui->BramkaCombo->setCurrentIndex(index);
    return true;
}

void TUzytkownicyForm::BramkaComboChange() {
    refreshGrid();
}

void TUzytkownicyForm::refreshGrid() {
    QTableWidget* grid = m_ui->UzytkownicyGrid;
    // Taken before the grid is cleared, so the cursor row survives a rebuild as long as that row
    // still exists.
    const int keptRow = grid->currentRow();
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(0);
    m_rowAccounts.clear();
    const TxdataNode* gateway = SelectedGateway();
    // Each button is enabled only when the selected gateway has a non-empty Adres or Szczegoly,
    // respectively.
    m_ui->WWWBtn->setEnabled(gateway && !gateway->GetValue(QStringLiteral("Adres")).isEmpty());
    m_ui->SzczegolyBtn->setEnabled(gateway &&
                                   !gateway->GetValue(QStringLiteral("Szczegoly")).isEmpty());
    if (!gateway) {
        m_ui->Status->clear();
        return;
    }
    const TAccountBook accounts = book();
    const TxdataNode* definition = TAccountBook::AccountDefinition(gateway);
    const QString id = definition ? definition->GetValue(QStringLiteral("ID")) : QString();
    const std::vector<const TxdataNode*> fields = accounts.FieldDefinitions(gateway);
    QStringList titles;
    for (const TxdataNode* field : fields) {
        const QString name = field->GetValue(kNazwa);
        // The column of the field named by the definition's ID gets a trailing star: with ID
        // "login" and fields "login" and "haslo", the titles are "login*" and "haslo".
        titles << (name == id ? name + u'*' : name);
    }
    grid->setColumnCount(static_cast<int>(fields.size()));
    grid->setHorizontalHeaderLabels(titles);

    const TxdataNode* container = accounts.EnsureAccountContainer(gateway, true);
    m_rowAccounts = accounts.AccountList(gateway);
    // A gateway with no accounts still gets one row of empty cells, mapped to nullptr, so its
    // columns stay visible.
    if (m_rowAccounts.empty())
        m_rowAccounts.push_back(nullptr);
    grid->setRowCount(static_cast<int>(m_rowAccounts.size()));
    for (int row = 0; row < static_cast<int>(m_rowAccounts.size()); ++row) {
        const TxdataNode* account = m_rowAccounts[static_cast<size_t>(row)];
        for (int column = 0; column < static_cast<int>(fields.size()); ++column) {
            const TxdataNode* field = fields[static_cast<size_t>(column)];
            const QString type = field->GetValue(kTyp);
            QString text;
            // Plain-text fields show the stored value under the field's Zrodlo, password fields a
            // fixed mask; any other type, and every cell of the placeholder row, stays empty.
            if (account && type == kPlainText)
                text = accounts.AccountValue(account, gateway, field->GetValue(kZrodlo));
            else if (account && type == kPassword)
                text = QStringLiteral("[nie pokazywane]");
            grid->setItem(row, column, new QTableWidgetItem(text));
        }
    }
    // Each column as wide as its widest text, its title included.
    const QFontMetrics cells(grid->font());
    const QFontMetrics header(grid->horizontalHeader()->font());
    for (int column = 0; column < grid->columnCount(); ++column) {
        // Indexing titles by column holds because the column count was set from fields, the same
        // list the titles were built from.
        int width = header.horizontalAdvance(titles[column]);
        for (int row = 0; row < grid->rowCount(); ++row)
            width = qMax(width, cells.horizontalAdvance(grid->item(row, column)->text()));
        // For example a 40-pixel title, a widest cell of 60 pixels and a header margin of 3 give
        // 60 + 5 + 6 = 71; the floor of 10 only matters for a column whose title and cells are all
        // empty.
        grid->setColumnWidth(
            column, qMax(10, width + 5 + 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin)));
    }
    if (keptRow >= 0 && keptRow < grid->rowCount())
        grid->setCurrentCell(keptRow, 0);

    // Without a container, or with an empty "Wybrany", the status says no default account is
    // chosen yet.
    const QString chosen = container ? container->GetValue(kWybrany) : QString();
    m_ui->Status->setText(
        chosen.isEmpty() ? QStringLiteral("Nie wybrano jeszcze domyślnego użytkownika tej bramki")
                         : QStringLiteral("Domyślny użytkownik: ") + chosen);
}

// Asks one input box per field definition, in order, and writes each answer straight into the
// account, so on a cancel it returns false at once with the earlier answers already stored. With
// prefill the current stored value is offered; the last argument is true for every field whose
// type is not plain text.
bool TUzytkownicyForm::askFields(TxdataNode* account, const TxdataNode* gateway,
                                 const QString& title, bool prefill) {
    const TAccountBook accounts = book();
    for (const TxdataNode* field : accounts.FieldDefinitions(gateway)) {
        const QString source = field->GetValue(kZrodlo);
        const TMyInputResult answer =
            MyInputBox(title, FieldPrompt(field),
                       prefill ? accounts.AccountValue(account, gateway, source) : QString(), {},
                       {}, false, field->GetValue(kTyp) != kPlainText);
        if (!answer.IsOk())
            return false;
        accounts.SetAccountValue(account, gateway, source, answer.Text);
    }
    return true;
}

void TUzytkownicyForm::DodajUzytkownikaClick() {
    const TxdataNode* gateway = SelectedGateway();
    if (!gateway)
        return;
    const TAccountBook accounts = book();
    // Filled aside and appended only when every field was answered.
    std::unique_ptr<TxdataNode> account = TAccountBook::NewAccount();
    // On a cancel the new account is never appended and is freed when the unique_ptr goes out of
    // scope.
    if (askFields(account.get(), gateway, QStringLiteral("Nowy użytkownik"), false)) {
        TxdataNode* container = accounts.EnsureAccountContainer(gateway, true);
        TxdataNode* added = container->GetOrAddChild(kUzytkownicy)->AddChild(std::move(account));
        // A size of 1 right after the append means this is the gateway's first account, so it
        // becomes the default, provided the gateway has a key field.
        if (accounts.AccountList(gateway).size() == 1) {
            const QString key = accounts.AccountKeyField(gateway);
            if (!key.isEmpty())
                container->SetValue(kWybrany, accounts.AccountValue(added, gateway, key));
        }
    }
    refreshGrid();
}

void TUzytkownicyForm::EdytujUzytkownikaClick() {
    const TxdataNode* gateway = SelectedGateway();
    TxdataNode* account = SelectedAccount();
    if (!gateway || !account)
        return;
    const TAccountBook accounts = book();
    const QString keyField = accounts.AccountKeyField(gateway);
    TxdataNode* container = accounts.EnsureAccountContainer(gateway, true);
    const QString chosen = container->GetValue(kWybrany);
    // Computed before the questions, because the answers may change the very key value that
    // "Wybrany" is compared against.
    const bool wasDefault = !keyField.isEmpty() && !chosen.isEmpty() &&
                            accounts.AccountValue(account, gateway, keyField) == chosen;
    // Answers stay stored up to the field where the user cancelled.
    askFields(account, gateway, QStringLiteral("Edycja użytkownika"), true);
    // The default account keeps being the default under its new key, instead of the default
    // naming an account that no longer exists.
    if (wasDefault)
        container->SetValue(kWybrany, accounts.AccountValue(account, gateway, keyField));
    refreshGrid();
}

void TUzytkownicyForm::UstawDomyslnegoClick() {
    const TxdataNode* gateway = SelectedGateway();
    const TxdataNode* account = SelectedAccount();
    if (!gateway || !account)
        return;
    const TAccountBook accounts = book();
    const QString key = accounts.AccountKeyField(gateway);
    // A gateway without a key field has no way to name a default, so nothing is stored.
    if (key.isEmpty())
        return;
    accounts.EnsureAccountContainer(gateway, true)
        ->SetValue(kWybrany, accounts.AccountValue(account, gateway, key));
    refreshGrid();
}

void TUzytkownicyForm::UstawBrakDomyslnegoClick() {
    const TxdataNode* gateway = SelectedGateway();
    if (!gateway)
        return;
    // An empty "Wybrany" is what refreshGrid reports as no default account.
    book().EnsureAccountContainer(gateway, true)->SetValue(kWybrany, QString());
    refreshGrid();
}

void TUzytkownicyForm::UsunUzytkownikaClick() {
    const TxdataNode* gateway = SelectedGateway();
    TxdataNode* account = SelectedAccount();
    if (!gateway || !account)
        return;
    if (!MyQuestion(QStringLiteral("Czy na pewno chcesz usunąć tego użytkownika?"),
                    QStringLiteral("Potwierdzenie")))
        return;
    const TAccountBook accounts = book();
    TxdataNode* container = accounts.EnsureAccountContainer(gateway, true);
    const QString key = accounts.AccountKeyField(gateway);
    // Deleting the default account clears "Wybrany" first, so it names no account that no longer
    // exists.
    if (!key.isEmpty() && !container->GetValue(kWybrany).isEmpty() &&
        accounts.AccountValue(account, gateway, key) == container->GetValue(kWybrany)) {
        container->SetValue(kWybrany, QString());
    }
    // Emptied before Delete so the form holds no pointer to the removed node; refreshGrid rebuilds
    // the map from the book.
    m_rowAccounts.clear();
    account->Delete();
    refreshGrid();
}

void TUzytkownicyForm::ZmienPodpisUzytkownikaClick() {
    TxdataNode* account = SelectedAccount();
    if (!SelectedGateway() || !account)
        return;
    const TMyInputResult answer =
        MyInputBox(QStringLiteral("Zmień podpis użytkownika"), QStringLiteral("Podaj nowy podpis:"),
                   account->GetValue(kPodpis));
    if (answer.IsOk())
        account->SetValue(kPodpis, answer.Text);
}

void TUzytkownicyForm::ZmienPodpisBramkiClick() {
    const TxdataNode* gateway = SelectedGateway();
    if (!gateway)
        return;
    TxdataNode* container = book().EnsureAccountContainer(gateway, true);
    const TMyInputResult answer =
        MyInputBox(QStringLiteral("Zmień podpis użytkowników bramki"),
                   QStringLiteral("Podaj nowy podpis:"), container->GetValue(kPodpis));
    if (answer.IsOk())
        container->SetValue(kPodpis, answer.Text);
}

void TUzytkownicyForm::SzczegolyBtnClick() {
    const TxdataNode* gateway = SelectedGateway();
    if (gateway) {
        // Reached only with a non-empty Szczegoly, since refreshGrid disables the button
        // otherwise.
        MyMessage(gateway->GetValue(QStringLiteral("Szczegoly")),
                  QStringLiteral("Szczegóły rejestracji"));
    }
}

void TUzytkownicyForm::WWWBtnClick() {
    const TxdataNode* gateway = SelectedGateway();
    if (!gateway)
        return;
    // Only a web page: an address from a gateway file never starts a program or opens a file.
    const QUrl address(gateway->GetValue(QStringLiteral("Adres")), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(address);
}

void TUzytkownicyForm::keyPressEvent(QKeyEvent* event) {
    // Only a bare Delete key deletes the selected account, still after the confirmation question;
    // with any modifier the key goes on to the default handling.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        UsunUzytkownikaClick();
        return;
    }
    QDialog::keyPressEvent(event);
}
