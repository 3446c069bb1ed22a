/*
 * Implements the window for writing one SMS or editing a queued one: the user gives a recipient by
 * number or contact, a gateway that the number's operator allows, an account and the gateway's
 * extra fields, and OkBtnClick stores the result through StoreComposedMessage. Changes flow one
 * way: the recipient decides the operator, the operator the gateway list and its default, and the
 * gateway which fields are enabled and how they are captioned; most changes end in updateCounters.
 * Guards on m_busy, set by TQuiet, stop the window's own changes to controls from re-running these
 * rules. The m_state node remembers the last operator, group and contact, so inputs that have not
 * changed are not reprocessed. Every open window is kept in a registry so that all of them can be
 * listed or closed, and a window lets go of contacts and queue records as their owners remove
 * them.
 */
#include "ui/ComposeWindow.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTime>

#include "messages/ComposedMessage.h"
#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reference/Accounts.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "rules/CharacterHint.h"
#include "rules/Counters.h"
#include "store/Configuration.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "ui/MultiRecipientWindow.h"
#include "ui/SeveralAccountsWindow.h"
#include "ui/TemplatesWindow.h"
#include "ui/UserInfoForm.h"
#include "ui/models/NodeListModel.h"
#include "ui/BannerArea.h"
#include "ui_ComposeWindow.h"
#include "xml/XmlNode.h"

namespace {

// The first entry of the group list; fillContacts treats it as no group filter and stores the
// empty string as the last group.
const QString kAllGroups = QStringLiteral("[WSZYSCY]");

// Holds every compose window alive right now, in opening order. The constructor appends and the
// destructor removes, so a window is listed exactly while it exists.
QList<TSMSForm*>& Registry() {
    static QList<TSMSForm*> windows;
    return windows;
}

// A gateway setting counts as on only when its value is exactly "1"; an empty value or any other
// value is off.
bool Flag(const TxdataNode* gateway, const char* name) {
    return GatewayValue(gateway, QLatin1String(name)) == QLatin1String("1");
}

// Changes a control without running the window's rules on its change signals.
class TQuiet {
public:
    // A counter rather than a flag, so guards may nest: handlers that check m_busy stay quiet
    // until the outermost guard is destroyed. Copying is forbidden so that each guard decrements
    // exactly once.
    explicit TQuiet(int& busy) : m_busy(busy) { ++m_busy; }
    ~TQuiet() { --m_busy; }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;

private:
    int& m_busy;
};

// Disabling also clears the tick, so an option the gateway does not offer is never read as on;
// enabling leaves the tick as it was.
void SetEnabledUnchecked(QAbstractButton* box, bool enabled) {
    box->setEnabled(enabled);
    if (!enabled)
        box->setChecked(false);
}

// The memo's text with its line breaks as the edit control shows them.
QString ToEditorText(const QString& messageText) {
    // CRLF pairs are replaced first so each becomes a single line break, then any lone CR.
    // Example: "a\r\nb\rc" becomes "a\nb\nc".
    QString text = messageText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

}  // namespace

// The startSendRun callback is kept and run by OkBtnClick after a successful store that asks for a
// send run. The window flags give a window with only minimize and close buttons and, on Windows, a
// fixed-size frame.
TSMSForm::TSMSForm(TProfileContext& context, std::function<void()> startSendRun, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_context(context),
      m_startSendRun(std::move(startSendRun)),
      m_ui(std::make_unique<Ui::TSMSForm>()),
      m_state(TxdataNode::Create()) {
    // 1. Into the registry, with a fresh state; the gateway is not chosen by hand.
    Registry().append(this);
    // Closing deletes the window, and the destructor then takes it out of the registry.
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Kurinos R2 - Nowy SMS"));

    // Two status bars, each with a fixed 150-pixel panel on the left and a stretching one on the
    // right. The upper bar shows SMS count and remaining characters, the lower one operator and
    // real SMS count. updateCounters and doWieluClick write their texts.
    m_smsCount = new QLabel(m_ui->StatusBar);
    m_smsCount->setObjectName(QStringLiteral("StatusBarPanel0"));
    m_smsCount->setFixedWidth(150);
    m_remaining = new QLabel(m_ui->StatusBar);
    m_remaining->setObjectName(QStringLiteral("StatusBarPanel1"));
    m_ui->StatusBar->addWidget(m_smsCount);
    m_ui->StatusBar->addWidget(m_remaining, 1);
    m_operator = new QLabel(m_ui->StatusBar2);
    m_operator->setObjectName(QStringLiteral("StatusBar2Panel0"));
    m_operator->setFixedWidth(150);
    m_realSms = new QLabel(m_ui->StatusBar2);
    m_realSms->setObjectName(QStringLiteral("StatusBar2Panel1"));
    m_ui->StatusBar2->addWidget(m_operator);
    m_ui->StatusBar2->addWidget(m_realSms, 1);

    m_contacts = new TNodeListModel(this);
    // Each contact shows the logo of its number's operator.
    m_contacts->SetDecoration([this](const TxdataNode* contact) {
        const TReferenceData* reference = m_context.Reference();
        if (!reference)
            return QIcon();
        const TxdataNode* operatorNode = reference->FindOperator(reference->NumberOperator(
            contact->GetValue(QStringLiteral("Kraj")), contact->GetValue(QStringLiteral("Numer"))));
        return operatorNode ? picture(operatorNode->GetValue(QStringLiteral("Logo"))) : QIcon();
    });
    m_ui->KontaktyComboBox->setModel(m_contacts);
    if (auto* view = qobject_cast<QListView*>(m_ui->KontaktyComboBox->view()))
        view->setUniformItemSizes(true);
    // The due date always shows a four-digit year.
    QString dateFormat = LocaleFormats().ShortDate;
    if (!dateFormat.contains(QStringLiteral("yyyy")))
        dateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    m_ui->TerminDataEdit->setDisplayFormat(dateFormat);
    // The minimum width is taken after the format change, so the four-digit year fits.
    m_ui->TerminDataEdit->setMinimumWidth(m_ui->TerminDataEdit->sizeHint().width());
    // Wide enough for "00:00" in the edit's font, plus 16 pixels.
    m_ui->TerminGodzinaEdit->setMaximumWidth(
        m_ui->TerminGodzinaEdit->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 16);
    // Long gateway descriptions and contact names must not widen the window.
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        // Each combo's width comes from four characters plus an icon, not from its longest item.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(4);
    }
    // The filter catches Ctrl+P in the message text; see eventFilter.
    m_ui->TrescMemo->installEventFilter(this);
    m_ui->AnulujBtn->setShortcut(QKeySequence(Qt::Key_Escape));

    auto* ui = m_ui.get();
    // Typing into a drop-down never adds to its list.
    for (QComboBox* combo :
         {ui->KrajCombo, ui->GrupyCombo, ui->NadawcaEdit, ui->DodatkoweCombo, ui->UzytkownikCombo})
        combo->setInsertPolicy(QComboBox::NoInsert);
    // Each handler below checks m_busy first, so edits made by the window itself under a TQuiet do
    // not run the rules again; only the user's changes do.
    connect(ui->KrajCombo, &QComboBox::editTextChanged, this, [this] {
        if (!m_busy)
            recipientChanged();
    });
    connect(ui->NumerEdit, &QLineEdit::textChanged, this, [this] {
        if (!m_busy)
            recipientChanged();
    });
    connect(ui->GrupyCombo, &QComboBox::editTextChanged, this, [this] {
        if (!m_busy)
            fillContacts();
    });
    // activated fires on a user's choice, not when the window sets the index.
    connect(ui->KontaktyComboBox, &QComboBox::activated, this, [this](int row) {
        if (!m_busy)
            contactChosen(row);
    });
    // A gateway picked by the user is marked as chosen by hand. applyDefaultGateway then keeps it
    // when the operator changes, unless the configuration asks for the default always.
    connect(ui->BramkaCombo, &QComboBox::activated, this, [this](int) {
        if (m_busy)
            return;
        m_chosenByHand = true;
        gatewayChosen();
    });
    // Typing an account name shows or hides the account information button.
    connect(ui->UzytkownikCombo, &QComboBox::editTextChanged, this, [this] {
        if (!m_busy)
            updateUserInfoBtn();
    });
    connect(ui->UserInfoBtn, &QToolButton::clicked, this, [this] { userInfoClick(); });
    connect(ui->NadawcaEdit, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_busy)
            return;
        // The choice first: a sender may switch the gateway to a configuration with another
        // limit, and the counters are to show that one.
        applyConfigurationChoice(QStringLiteral("Nadawcy"), text);
        updateCounters();
    });
    connect(ui->DodatkoweCombo, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_busy)
            return;
        applyConfigurationChoice(QStringLiteral("Dodatkowe"), text);
        updateCounters();
    });
    // Every keystroke recounts. When updateCounters cuts the text, it rewrites it under a TQuiet,
    // so the rewrite does not recount itself.
    connect(ui->TrescMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_busy)
            updateCounters();
    });
    // clicked carries the new checked state and is sent only on user clicks, not on setChecked.
    connect(ui->DoWieluCheckBox, &QCheckBox::clicked, this, &TSMSForm::doWieluClick);
    connect(ui->PrzezWieluCheckBox, &QCheckBox::clicked, this, &TSMSForm::przezWieluClick);
    connect(ui->TerminCheckBox, &QCheckBox::clicked, this, &TSMSForm::terminClick);
    connect(ui->TerminBramka, &QRadioButton::clicked, this, [this] { terminRadioClick(true); });
    connect(ui->TerminTimer, &QRadioButton::clicked, this, [this] { terminRadioClick(false); });
    // These options change how the message is counted, so they only recount.
    for (QCheckBox* box : {ui->NumerujCheckBox, ui->FlashCheckBox, ui->KompresujCheckBox})
        connect(box, &QCheckBox::clicked, this, [this] { updateCounters(); });
    connect(ui->UnicodeCheckBox, &QCheckBox::clicked, this, [this] { unicodeClick(); });
    connect(ui->OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    // Cancel only closes; Escape was bound to it above.
    connect(ui->AnulujBtn, &QPushButton::clicked, this, [this] { close(); });
    connect(ui->TrescMemo, &QWidget::customContextMenuRequested, this, &TSMSForm::trescMenu);
    connect(ui->NadawcaEdit, &QWidget::customContextMenuRequested, this, &TSMSForm::nadawcaMenu);
    // The editable combo's line edit has its own context menu; making it custom lets nadawcaMenu
    // replace that menu too.
    if (ui->NadawcaEdit->lineEdit()) {
        ui->NadawcaEdit->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(ui->NadawcaEdit->lineEdit(), &QWidget::customContextMenuRequested, this,
                &TSMSForm::nadawcaMenu);
    }
    connect(ui->KontaktyComboBox, &QWidget::customContextMenuRequested, this,
            &TSMSForm::kontaktyMenu);

    // The window lets go of a contact before it is freed, and of the edited record before it
    // leaves the queue.
    if (TContacts* contacts = m_context.Contacts()) {
        // ContactDeleted drops the contact from the list model.
        connect(contacts, &TContacts::ContactDeleted, this, &TSMSForm::ContactDeleted);
        // After a reset of all contacts the model is emptied at once, so it holds no pointer into
        // the old tree. WymusKontakty makes fillContacts rebuild even though the group is
        // unchanged.
        connect(contacts, &TContacts::WasReset, this, [this] {
            m_state->SetValue(QStringLiteral("WymusKontakty"), QStringLiteral("1"));
            m_contacts->Reset({});
            fillContacts();
        });
    }
    if (TQueue* queue = m_context.Queue()) {
        connect(queue, &TQueue::MessageAboutToBeRemoved, this, [this](int, TxdataNode* message) {
            // Only the record being edited matters; the pointer is cleared before the window
            // closes.
            if (m_edited && message == m_edited) {
                m_edited = nullptr;
                close();
            }
        });
        // A reset of the whole queue takes any edited record with it, so that window closes too.
        connect(queue, &TQueue::AboutToBeReset, this, [this] {
            if (m_edited) {
                m_edited = nullptr;
                close();
            }
        });
    }

    // 2.-4. Groups, contacts, country codes.
    fillGroups();
    fillContacts();
    // Groups were filled before contacts because fillContacts filters by the group shown. Country
    // codes come before recipientChanged, which reads the country code.
    fillCountries();
    // 5. The operator of the (empty) number and the counters.
    recipientChanged();
    // 6. The options the user keeps in the configuration.
    TKonfiguracja& config = m_context.Configuration();
    ui->NumerujCheckBox->setChecked(config.ConfigBool(QStringLiteral("Numeruj")));
    ui->UzupelniajCheckBox->setChecked(config.ConfigBool(QStringLiteral("Uzupelniaj")));
    ui->KompresujCheckBox->setChecked(config.ConfigBool(QStringLiteral("Kompresuj")));
    // The archive box is the inverse of the KasujPoWyslaniu setting.
    ui->ArchiwizujCheckBox->setChecked(!config.ConfigBool(QStringLiteral("KasujPoWyslaniu")));
    // 7. Due now.
    ui->TerminDataEdit->setDate(CurrentClock().Now().date());
    // The time is written as "HH:mm", for example "09:05".
    ui->TerminGodzinaEdit->setText(CurrentClock().Now().time().toString(QStringLiteral("HH:mm")));
    // Recounts now that the options from the configuration are ticked.
    updateCounters();

    // Centres the window on the primary screen's available area: its top-left corner goes to that
    // area's centre minus half the window's size.
    resize(335, 525);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // 8. The side banner.
    m_ui->Browser->SetKind(TBannerKind::Skyscraper);
    // The banner column has zero width until a valid banner arrives, and a failed load sets it
    // back to zero. Without a vendor server Load requests nothing and the column stays at zero.
    m_ui->Browser->setFixedWidth(0);
    connect(m_ui->Browser, &TBannerArea::Finished, this, &TSMSForm::showBanner);
    connect(m_ui->Browser, &TBannerArea::Failed, this, [this] { m_ui->Browser->setFixedWidth(0); });
    m_ui->Browser->Load(config);
}

// A valid banner widens the window by the banner's width and sets the window's height from the
// banner plus both status bars and the progress bar. KeepOnScreen then pulls back whatever still
// sticks out.
void TSMSForm::showBanner(const TBannerCheck& check) {
    TBannerArea* area = m_ui->Browser;
    if (!check.Valid) {
        area->setFixedWidth(0);
        return;
    }
    // The window first moves left by half the banner width, but never past x = 0. Example: at x =
    // 100 a 160-pixel banner gives a shift of min(80, 100) = 80, so the window moves to x = 20 and
    // grows by 160; at x = -10 the shift is 0.
    const int shift = qMin(check.Width / 2, qMax(0, x()));
    move(x() - shift, y());
    area->setFixedWidth(check.Width);
    resize(width() + check.Width, check.Height + m_ui->StatusBar->height() +
                                      m_ui->StatusBar2->height() + m_ui->Progress->height());
    TBannerArea::KeepOnScreen(this);
}

TSMSForm::~TSMSForm() {
    Registry().removeAll(this);
}

QList<TSMSForm*> TSMSForm::OpenWindows() {
    return Registry();
}

void TSMSForm::CloseAll() {
    // The registry is copied first, so windows leaving it while the loop runs do not disturb the
    // loop. Each window lets go of its edited record before it closes.
    const QList<TSMSForm*> windows = Registry();
    for (TSMSForm* window : windows) {
        window->m_edited = nullptr;
        window->close();
    }
}

void TSMSForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // 9. Only the first showing moves the focus to the contacts.
    if (!m_shown && m_context.Configuration().ConfigBool(QStringLiteral("DoOdbiorcy")))
        m_ui->KontaktyComboBox->setFocus();
    // m_shown stays set, so showing the window again later leaves the focus alone.
    m_shown = true;
}

// Only Ctrl+P with no other modifier counts. Returning true keeps the key out of the text; every
// other event goes on to the default handling.
bool TSMSForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->TrescMemo && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_P && key->modifiers() == Qt::ControlModifier) {
            appendAccountSignature();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Icons are cached by file name, null ones included, so a missing file is tried only once per
// window. An empty name gives an empty icon and is not cached.
QIcon TSMSForm::picture(const QString& fileName) {
    if (fileName.isEmpty())
        return QIcon();
    const auto found = m_pictures.constFind(fileName);
    if (found != m_pictures.constEnd())
        return *found;
    const QPixmap pixmap(m_context.Paths().PictureDir + fileName);
    const QIcon icon = pixmap.isNull() ? QIcon() : QIcon(pixmap);
    m_pictures.insert(fileName, icon);
    return icon;
}

// Each gateway item carries the gateway's name as its data. The node is looked up in the reference
// data on every call, and is null when nothing is selected or there is no reference data.
TxdataNode* TSMSForm::selectedGateway() const {
    const TReferenceData* reference = m_context.Reference();
    if (!reference || m_ui->BramkaCombo->currentIndex() < 0)
        return nullptr;
    return reference->FindGateway(m_ui->BramkaCombo->currentData().toString());
}

TxdataNode* TSMSForm::selectedContact() const {
    return m_contacts->Node(m_ui->KontaktyComboBox->currentIndex());
}

// ReadGatewayLimits reads the limits through two accessors bound to this gateway: one for a
// setting's value and one for a child element.
TGatewayLimits TSMSForm::limitsOf(const TxdataNode* gateway) const {
    return ReadGatewayLimits([gateway](const QString& name) { return GatewayValue(gateway, name); },
                             [gateway](const QString& name) -> const TxdataNode* {
                                 return GatewayElement(gateway, name);
                             });
}

TMessageOptions TSMSForm::messageOptions() const {
    TMessageOptions message;
    // The editor's line breaks are turned back into message form by ToMessageText before counting.
    message.Text = ToMessageText(m_ui->TrescMemo->toPlainText());
    message.Sender = m_ui->NadawcaEdit->currentText();
    message.Numbering = m_ui->NumerujCheckBox->isChecked();
    message.FillUp = m_ui->UzupelniajCheckBox->isChecked();
    message.Compression = m_ui->KompresujCheckBox->isChecked();
    message.Flash = m_ui->FlashCheckBox->isChecked();
    message.Unicode = m_ui->UnicodeCheckBox->isChecked();
    return message;
}

// Group names are sorted case-insensitively behind the all-groups entry. That entry is selected,
// so a freshly filled list shows every contact.
void TSMSForm::fillGroups() {
    TQuiet quiet(m_busy);
    m_ui->GrupyCombo->clear();
    m_ui->GrupyCombo->addItem(kAllGroups);
    if (const TContacts* contacts = m_context.Contacts()) {
        QStringList names = contacts->GroupNames();
        names.sort(Qt::CaseInsensitive);
        m_ui->GrupyCombo->addItems(names);
    }
    m_ui->GrupyCombo->setCurrentIndex(0);
}

// The list is rebuilt only when it was never filled, when the group differs from the one last
// used, or when WymusKontakty is "1". Example: picking the same group again returns at once and
// keeps the user's selection.
void TSMSForm::fillContacts() {
    const TContacts* contacts = m_context.Contacts();
    QString group = m_ui->GrupyCombo->currentText();
    if (group == kAllGroups)
        group.clear();
    if (m_contactsFilled && m_state->GetValue(QStringLiteral("OstatniaGrupa")) == group &&
        m_state->GetValue(QStringLiteral("WymusKontakty")) != QLatin1String("1")) {
        return;
    }
    std::vector<TNodeListModel::TEntry> entries;
    // Each entry holds the contact node, its name and whether its VIP value is "1"; contacts keep
    // the tree's order.
    if (contacts && contacts->ContactsRoot()) {
        const TxdataNode* root = contacts->ContactsRoot();
        entries.reserve(size_t(root->ChildCount()));
        for (const auto& contact : root->Children()) {
            if (!group.isEmpty() && !TContacts::InGroup(contact.get(), group))
                continue;
            entries.push_back({contact.get(), contact->GetValue(QStringLiteral("Nazwa")),
                               contact->GetValue(QStringLiteral("VIP")) == QLatin1String("1")});
        }
    }
    {
        // The rebuild and the cleared selection happen under a guard, so no contact handler runs
        // for them.
        TQuiet quiet(m_busy);
        m_contacts->Reset(std::move(entries));
        m_ui->KontaktyComboBox->setCurrentIndex(-1);
    }
    // The all-groups choice is stored as the empty string, matching the comparison above, and the
    // forced rebuild is reset to "0".
    m_state->SetValue(QStringLiteral("OstatniaGrupa"), group);
    m_state->SetValue(QStringLiteral("WymusKontakty"), QStringLiteral("0"));
    m_contactsFilled = true;
}

// Codes from the reference data are appended. An empty edit text then gets "48": chosen from the
// list when it is there, typed in otherwise.
void TSMSForm::fillCountries() {
    TQuiet quiet(m_busy);
    if (const TReferenceData* reference = m_context.Reference())
        m_ui->KrajCombo->addItems(reference->CountryCodes());
    if (m_ui->KrajCombo->currentText().isEmpty()) {
        const int at = m_ui->KrajCombo->findText(QStringLiteral("48"));
        if (at >= 0)
            m_ui->KrajCombo->setCurrentIndex(at);
        else
            m_ui->KrajCombo->setEditText(QStringLiteral("48"));
    }
}

// The gateway list and default are redone only when the number's operator differs from the one in
// m_state. On the first call no operator is stored yet, so even an empty operator fills the list.
// Example: if "601" and "6012" map to one operator, typing the fourth digit only recounts.
// Afterwards the contact with this number is selected quietly and its signature applied.
void TSMSForm::recipientChanged() {
    const TReferenceData* reference = m_context.Reference();
    if (!reference)
        return;
    const QString kraj = m_ui->KrajCombo->currentText();
    const QString numer = m_ui->NumerEdit->text();
    const QString op = reference->NumberOperator(kraj, numer);
    if (!m_state->FindChild(QStringLiteral("OstatniOperator")) ||
        op != m_state->GetValue(QStringLiteral("OstatniOperator"))) {
        const TxdataNode* operatorNode = reference->FindOperator(op);
        // The status bar shows the operator's description, or the raw operator value when the
        // reference data has no such operator.
        m_operator->setText(QStringLiteral("Operator: ") +
                            (operatorNode ? operatorNode->GetValue(QStringLiteral("Opis")) : op));
        fillGateways(operatorNode);
        applyDefaultGateway(operatorNode);
        m_state->SetValue(QStringLiteral("OstatniOperator"), op);
    }
    updateCounters();
    if (const TContacts* contacts = m_context.Contacts()) {
        TQuiet quiet(m_busy);
        m_ui->KontaktyComboBox->setCurrentIndex(
            m_contacts->RowOf(contacts->FindContactByNumber(kraj, numer)));
    }
    signatureFromContact();
}

void TSMSForm::fillGateways(const TxdataNode* operatorNode) {
    const TReferenceData* reference = m_context.Reference();
    const TAccounts* accounts = m_context.Accounts();
    // The gateway selected before is remembered by name, so it stays selected if the new operator
    // offers it too; otherwise the list ends with no selection.
    const QString previous = m_ui->BramkaCombo->currentIndex() >= 0
                                 ? m_ui->BramkaCombo->currentData().toString()
                                 : QString();
    const TKonfiguracja& config = m_context.Configuration();
    struct TItem {
        QString Opis;
        QString Id;
        QString Logo;
    };
    std::vector<TItem> items;
    if (reference && operatorNode) {
        const TAccountBook book =
            accounts ? accounts->Book() : TAccountBook(reference->Bramki(), nullptr);
        for (const TxdataNode* gateway : OperatorGateways(operatorNode, reference->Bramki())) {
            // Gateways blocked in the configuration or disabled are left out. So is a gateway that
            // needs an account when the book holds none for it.
            if (config.IsGatewayBlocked(gateway->Name()) || IsGatewayDisabled(gateway))
                continue;
            if (Flag(gateway, "WymaganyUzytkownik") && book.AccountList(gateway).empty())
                continue;
            items.push_back({gateway->GetValue(QStringLiteral("Opis")), gateway->Name(),
                             gateway->GetValue(QStringLiteral("Logo"))});
        }
    }
    // A stable sort, so gateways with equal descriptions keep the catalogue's order.
    std::stable_sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) {
        return a.Opis.compare(b.Opis, Qt::CaseInsensitive) < 0;
    });
    TQuiet quiet(m_busy);
    m_ui->BramkaCombo->clear();
    for (const TItem& item : items)
        m_ui->BramkaCombo->addItem(picture(item.Logo), item.Opis, item.Id);
    m_ui->BramkaCombo->setCurrentIndex(
        previous.isEmpty()
            ? -1
            : m_ui->BramkaCombo->findData(previous, Qt::UserRole, Qt::MatchFixedString));
}

// The current gateway stays when the window edits a record or the user picked the gateway, one is
// selected, and ZawszeDomyslna is off. Otherwise the selected contact's default gateway is tried
// first, then the operator's. With neither, the list stays as fillGateways left it and nothing is
// refreshed. A candidate missing from the list leaves no selection.
void TSMSForm::applyDefaultGateway(const TxdataNode* operatorNode) {
    const TReferenceData* reference = m_context.Reference();
    if (!reference)
        return;
    if ((m_edited || m_chosenByHand) && m_ui->BramkaCombo->currentIndex() >= 0 &&
        !m_context.Configuration().ConfigBool(QStringLiteral("ZawszeDomyslna"))) {
        return;
    }
    const TxdataNode* candidate = nullptr;
    if (const TxdataNode* contact = selectedContact())
        candidate = TContacts::ContactDefaultGateway(contact, reference->Bramki());
    if (!candidate)
        candidate = reference->OperatorDefaultGateway(operatorNode);
    if (!candidate)
        return;
    {
        TQuiet quiet(m_busy);
        m_ui->BramkaCombo->setCurrentIndex(
            m_ui->BramkaCombo->findData(candidate->Name(), Qt::UserRole, Qt::MatchFixedString));
    }
    refreshGatewayFields();
    fillAccounts();
}

// The order matters: the gateway's fields are enabled before the counters read them, the signature
// needs an enabled sender field, and the accounts come last.
void TSMSForm::gatewayChosen() {
    refreshGatewayFields();
    updateCounters();
    signatureFromContact();
    fillAccounts();
}

// The active configuration is reset and then chosen again from the sender and additional texts, so
// it follows the current entries before layoutFields enables the fields. The sender list then
// becomes the gateway's Nadawcy names plus the saved signatures, without empty entries or
// duplicates, sorted, with the typed text kept.
void TSMSForm::refreshGatewayFields() {
    TxdataNode* gateway = selectedGateway();
    if (!gateway)
        return;
    SetActiveConfiguration(gateway, QString());
    ApplyFieldConfigurationChoice(gateway, QStringLiteral("Nadawcy"),
                                  m_ui->NadawcaEdit->currentText());
    ApplyFieldConfigurationChoice(gateway, QStringLiteral("Dodatkowe"),
                                  m_ui->DodatkoweCombo->currentText());
    layoutFields(gateway);

    TQuiet quiet(m_busy);
    if (m_ui->NadawcaEdit->isEnabled()) {
        const QString text = m_ui->NadawcaEdit->currentText();
        m_ui->NadawcaEdit->clear();
        QStringList names;
        if (const TxdataNode* list = GatewayElement(gateway, QStringLiteral("Nadawcy"))) {
            for (const auto& entry : list->Children())
                names.append(entry->GetValue(QStringLiteral("Nazwa")));
        }
        names += m_context.Configuration().Signatures();
        names.removeAll(QString());
        names.removeDuplicates();
        names.sort(Qt::CaseInsensitive);
        m_ui->NadawcaEdit->addItems(names);
        m_ui->NadawcaEdit->setEditText(text);
    }
    if (m_ui->DodatkoweCombo->isEnabled()) {
        const QString text = m_ui->DodatkoweCombo->currentText();
        m_ui->DodatkoweCombo->clear();
        QStringList names;
        const TxdataNode* list = GatewayElement(gateway, QStringLiteral("Dodatkowe"));
        if (list) {
            for (const auto& entry : list->Children()) {
                if (!entry->GetValue(QStringLiteral("Nazwa")).isEmpty())
                    names.append(entry->GetValue(QStringLiteral("Nazwa")));
            }
        }
        names.sort(Qt::CaseInsensitive);
        m_ui->DodatkoweCombo->addItems(names);
        const QString preset = list ? list->GetValue(QStringLiteral("Domyslnie")) : QString();
        // The typed additional value stays when it is in the list or the gateway gives no preset;
        // otherwise the preset replaces it. Example: with text "x", list "a", "b" and preset "a",
        // the field shows "a".
        m_ui->DodatkoweCombo->setEditText(names.contains(text) || preset.isEmpty() ? text : preset);
    }
    // Applied again, because the value may just have become the preset.
    applyConfigurationChoice(QStringLiteral("Dodatkowe"), m_ui->DodatkoweCombo->currentText());
}

// Only a gateway that has the named list is affected. The fields are laid out again only when the
// choice really changed the active configuration.
void TSMSForm::applyConfigurationChoice(const QString& listName, const QString& text) {
    TxdataNode* gateway = selectedGateway();
    if (!gateway || !GatewayElement(gateway, listName))
        return;
    const QString before = ActiveConfiguration(gateway);
    ApplyFieldConfigurationChoice(gateway, listName, text);
    if (ActiveConfiguration(gateway) != before)
        layoutFields(gateway);
}

// Each field follows its gateway flag, and a disabled field is emptied so an old value cannot go
// with the message. The whole layout runs under a guard.
void TSMSForm::layoutFields(TxdataNode* gateway) {
    TQuiet quiet(m_busy);
    auto* ui = m_ui.get();
    if (Flag(gateway, "PoleNadawcy")) {
        ui->NadawcaEdit->setEnabled(true);
    } else {
        ui->NadawcaEdit->clear();
        ui->NadawcaEdit->setEditText(QString());
        ui->NadawcaEdit->setEnabled(false);
    }
    if (Flag(gateway, "PoleDodatkowe")) {
        ui->DodatkoweCombo->setEnabled(true);
    } else {
        ui->DodatkoweCombo->setEnabled(false);
        ui->DodatkoweCombo->clear();
        ui->DodatkoweCombo->setEditText(QString());
    }
    // Unticking by code sends no clicked signal, so terminClick is called directly to clear the
    // radio buttons and the once-only box.
    if (!Flag(gateway, "PoleTerminu") && ui->TerminCheckBox->isChecked()) {
        ui->TerminCheckBox->setChecked(false);
        terminClick(false);
    }
    ui->TerminCheckBox->setEnabled(Flag(gateway, "PoleTerminu"));
    SetEnabledUnchecked(ui->TerminBramka, Flag(gateway, "TerminBramka"));
    SetEnabledUnchecked(ui->FlashCheckBox, Flag(gateway, "PoleFlash"));
    SetEnabledUnchecked(ui->UnicodeCheckBox, Flag(gateway, "PoleUnicode"));
    if (Flag(gateway, "PoleUzytkownika")) {
        ui->UzytkownikCombo->setEnabled(true);
    } else {
        ui->UzytkownikCombo->setEditText(QString());
        ui->UzytkownikCombo->setEnabled(false);
    }
    // With Unicode on, a gateway may forbid the sender even when PoleNadawcy allows it. This check
    // comes after that flag, so it takes precedence.
    if (ui->UnicodeCheckBox->isChecked() && Flag(gateway, "UnicodeWykluczaPoleNadawcy")) {
        ui->NadawcaEdit->clear();
        ui->NadawcaEdit->setEditText(QString());
        ui->NadawcaEdit->setEnabled(false);
    }
    ui->ArchiwizujBCheckBox->setEnabled(Flag(gateway, "PoleArchiwizujNaBramce"));

    // A positive DlPolaNadawcy caps the sender's length and cuts a longer text. Zero, or a missing
    // or non-numeric value, gives QLineEdit's default limit of 32767. Example: a limit of 11 cuts
    // "ABCDEFGHIJKLM" to "ABCDEFGHIJK".
    const int senderMax = GatewayValue(gateway, QStringLiteral("DlPolaNadawcy")).toInt();
    if (QLineEdit* edit = ui->NadawcaEdit->lineEdit()) {
        edit->setMaxLength(senderMax > 0 ? senderMax : 32767);
        if (senderMax > 0 && edit->text().size() > senderMax)
            edit->setText(edit->text().left(senderMax));
    }
    // A caption comes from the gateway when it sets one, else from the default given here; the
    // additional field has no default caption.
    auto caption = [gateway](const char* name, const QString& standard) {
        const QString text = GatewayValue(gateway, QLatin1String(name));
        return text.isEmpty() ? standard : text;
    };
    ui->NumerLabel->setText(caption("NumerLabel", QStringLiteral("Numer:      +")));
    ui->NadawcaLabel->setText(caption("NadawcaLabel", QStringLiteral("Nadawca:")));
    ui->UzytkownikLabel->setText(caption("UzytkownikLabel", QStringLiteral("Użytkownik:")));
    ui->DodatkoweLabel->setText(caption("DodatkoweLabel", QString()));
    ui->TrescLabel->setText(caption("TrescLabel", QStringLiteral("Treść:")));
    // Archiving on the gateway follows the edited record when there is one, else the gateway's
    // default.
    ui->ArchiwizujBCheckBox->setChecked(
        m_edited ? m_edited->GetValue(QStringLiteral("ArchiwizujNaBramce")) == QLatin1String("1")
                 : Flag(gateway, "ArchiwizujNaBramce"));
}

// Accounts are listed only for a gateway with an account definition. A gateway that does not
// require an account gets an empty first entry, meaning none. Wybrany names the last chosen
// account: when empty the first row is taken, and when not found nothing is selected and the text
// is emptied.
void TSMSForm::fillAccounts() {
    TQuiet quiet(m_busy);
    QComboBox* list = m_ui->UzytkownikCombo;
    list->clear();
    list->setEditText(QString());
    const TxdataNode* gateway = selectedGateway();
    const TAccounts* accounts = m_context.Accounts();
    if (gateway && accounts && TAccountBook::AccountDefinition(gateway)) {
        const TAccountBook book = accounts->Book();
        if (!Flag(gateway, "WymaganyUzytkownik"))
            list->addItem(QString());
        book.EnsureAccountContainer(gateway, false);
        const TxdataNode* container = book.AccountContainer(gateway);
        if (container && container->ChildCount() > 0) {
            const QString keyField = book.AccountKeyField(gateway);
            for (const TxdataNode* account : book.AccountList(gateway))
                list->addItem(account->GetValue(keyField));
            const QString chosen = container->GetValue(QStringLiteral("Wybrany"));
            list->setCurrentIndex(chosen.isEmpty() ? 0 : list->findText(chosen));
        }
        if (list->currentIndex() < 0)
            list->setEditText(QString());
    }
    updateUserInfoBtn();
}

// The button shows only when the account field is enabled and names an account of this gateway
// that has a non-empty Info element.
void TSMSForm::updateUserInfoBtn() {
    bool visible = false;
    const TxdataNode* gateway = selectedGateway();
    const TAccounts* accounts = m_context.Accounts();
    const QString name = m_ui->UzytkownikCombo->currentText();
    if (gateway && accounts && m_ui->UzytkownikCombo->isEnabled() && !name.isEmpty()) {
        const TxdataNode* account = accounts->Book().FindAccount(name, gateway);
        const TxdataNode* info = account ? account->FindChild(QStringLiteral("Info")) : nullptr;
        visible = info && info->ChildCount() > 0;
    }
    m_ui->UserInfoBtn->setVisible(visible);
}

void TSMSForm::userInfoClick() {
    const TxdataNode* gateway = selectedGateway();
    const TAccounts* accounts = m_context.Accounts();
    const QString name = m_ui->UzytkownikCombo->currentText();
    const TxdataNode* account =
        gateway && accounts ? accounts->Book().FindAccount(name, gateway) : nullptr;
    // The account information window shows nothing for an account without "Info".
    TUserInfoForm::ShowAccount(account, this);
}

// The signature comes from the contact with the typed number, and only when the sender field is
// enabled and the signature is not empty. A gateway with PustyDomyslnyPodpis gets an empty sender
// instead. Otherwise the signature fills only an empty sender, so a typed one stays.
void TSMSForm::signatureFromContact() {
    const TContacts* contacts = m_context.Contacts();
    if (!contacts || !m_ui->NadawcaEdit->isEnabled())
        return;
    const TxdataNode* contact =
        contacts->FindContactByNumber(m_ui->KrajCombo->currentText(), m_ui->NumerEdit->text());
    const QString signature = contact ? contact->GetValue(QStringLiteral("Podpis")) : QString();
    if (signature.isEmpty())
        return;
    const TxdataNode* gateway = selectedGateway();
    {
        TQuiet quiet(m_busy);
        if (gateway && Flag(gateway, "PustyDomyslnyPodpis"))
            m_ui->NadawcaEdit->setEditText(QString());
        else if (m_ui->NadawcaEdit->currentText().isEmpty())
            m_ui->NadawcaEdit->setEditText(signature);
    }
    updateCounters();
}

// UpdateCounters compares against values it keeps in m_state and reports Changed only when the
// labels need new text. Without a gateway it counts with no limits. When the text is too long it
// returns the cut text, which replaces the editor's text under a guard with the cursor at the end.
// The hint then checks the cut text.
void TSMSForm::updateCounters() {
    const TxdataNode* gateway = selectedGateway();
    const TGatewayLimits limits = gateway ? limitsOf(gateway) : TGatewayLimits();
    TCounterInput input;
    input.Gateway = gateway ? &limits : nullptr;
    input.Message = messageOptions();
    input.ManyRecipients = m_ui->DoWieluCheckBox->isChecked();
    input.EditMode = m_edited != nullptr;
    const TCounters counters = UpdateCounters(input, *m_state);
    if (counters.TextCut) {
        TQuiet quiet(m_busy);
        m_ui->TrescMemo->setPlainText(ToEditorText(counters.CutText));
        m_ui->TrescMemo->moveCursor(QTextCursor::End);
        input.Message.Text = counters.CutText;
    }
    if (counters.Changed) {
        m_smsCount->setText(counters.SmsCount);
        m_remaining->setText(counters.Remaining);
        // The real SMS count and the progress bar change only when there were gateway counters;
        // otherwise they keep their last values.
        if (counters.HasGatewayCounters) {
            m_realSms->setText(counters.RealSms);
            m_ui->Progress->setMaximum(counters.ProgressMaximum);
            m_ui->Progress->setValue(counters.ProgressPosition);
        }
    }
    // The hint tells what the counters cannot: why the message cannot be stored, or which
    // character will not arrive as typed.
    QString hint;
    // Only for one recipient with a gateway. A problem from the counters takes precedence over the
    // character hint.
    if (!input.ManyRecipients && gateway) {
        hint = counters.Problem.isEmpty() ? CharacterHint(limits, input.Message) : counters.Problem;
    }
    // The label is touched only when the hint changes, and it hides when empty.
    if (hint != m_ui->ZnakiLabel->text()) {
        m_ui->ZnakiLabel->setText(hint);
        m_ui->ZnakiLabel->setVisible(!hint.isEmpty());
    }
}

// Picking the contact that was picked last does nothing, so choosing it again does not overwrite a
// number the user has changed since. Country and number are set quietly, and recipientChanged then
// runs once for both.
void TSMSForm::contactChosen(int row) {
    TxdataNode* contact = m_contacts->Node(row);
    if (!contact)
        return;
    const QString name = contact->GetValue(QStringLiteral("Nazwa"));
    if (name == m_state->GetValue(QStringLiteral("OstatniKontakt")))
        return;
    {
        TQuiet quiet(m_busy);
        m_ui->KrajCombo->setEditText(contact->GetValue(QStringLiteral("Kraj")));
        m_ui->NumerEdit->setText(contact->GetValue(QStringLiteral("Numer")));
    }
    recipientChanged();
    // The contact's notes become the list's tooltip.
    m_ui->KontaktyComboBox->setToolTip(contact->GetValue(QStringLiteral("Notatki")));
    signatureFromContact();
    m_state->SetValue(QStringLiteral("OstatniKontakt"), name);
}

void TSMSForm::ContactDeleted(TxdataNode* contact) {
    TQuiet quiet(m_busy);
    // Whether the removed contact was selected is read before removal, since afterwards the
    // selected row may hold another contact. Clearing OstatniKontakt lets a contact of the same
    // name be picked again.
    const bool wasChosen = contact && selectedContact() == contact;
    m_contacts->Remove(contact);
    // The list would otherwise show a neighbour as if the user had chosen it.
    if (wasChosen) {
        m_ui->KontaktyComboBox->setCurrentIndex(-1);
        m_state->SetValue(QStringLiteral("OstatniKontakt"), QString());
    }
}

// With many recipients, the recipient and gateway controls are disabled and emptied. The sender
// and option boxes are enabled, since no single gateway limits them.
void TSMSForm::doWieluClick(bool checked) {
    auto* ui = m_ui.get();
    for (QWidget* control :
         {static_cast<QWidget*>(ui->BramkaCombo), static_cast<QWidget*>(ui->NumerEdit),
          static_cast<QWidget*>(ui->KrajCombo), static_cast<QWidget*>(ui->GrupyCombo),
          static_cast<QWidget*>(ui->KontaktyComboBox)}) {
        control->setEnabled(!checked);
    }
    if (checked) {
        {
            TQuiet quiet(m_busy);
            ui->NumerEdit->clear();
            ui->KrajCombo->setEditText(QString());
            ui->KontaktyComboBox->setCurrentIndex(-1);
            ui->BramkaCombo->setCurrentIndex(-1);
            ui->NadawcaEdit->setEnabled(true);
            ui->NadawcaLabel->setText(QStringLiteral("Nadawca:"));
            ui->UzytkownikCombo->setEnabled(false);
            ui->UzytkownikCombo->setCurrentIndex(-1);
            ui->UzytkownikCombo->setEditText(QString());
            ui->DodatkoweCombo->setEditText(QString());
            for (QCheckBox* box : {ui->FlashCheckBox, ui->UnicodeCheckBox, ui->TerminCheckBox,
                                   ui->ArchiwizujBCheckBox}) {
                box->setEnabled(true);
            }
        }
        m_smsCount->setText(QStringLiteral("Ilość SMS: różna :)"));
        m_remaining->setText(QStringLiteral("Pozostało znaków: dużo :)"));
        m_operator->setText(QStringLiteral("Wielu operatorów"));
        m_realSms->setText(QStringLiteral("Rzeczywiste SMSy: brak danych"));
        ui->Progress->setMaximum(1);
        ui->Progress->setValue(1);
        // Clearing m_state drops the last operator, group and contact and whatever UpdateCounters
        // keeps there. Together with the reset m_contactsFilled, this makes the next recipient
        // change and group refresh rebuild everything.
        m_state->Clear();
        m_contactsFilled = false;
        ui->ZnakiLabel->clear();
        ui->ZnakiLabel->setVisible(false);
    } else {
        // refreshGatewayFields and updateCounters run again for whatever gateway is selected. The
        // account field stays off while many accounts are ticked.
        refreshGatewayFields();
        updateCounters();
        if (ui->PrzezWieluCheckBox->isChecked())
            ui->UzytkownikCombo->setEnabled(false);
    }
    updateUserInfoBtn();
}

void TSMSForm::przezWieluClick(bool checked) {
    // The account field is usable only when neither many accounts nor many recipients is ticked.
    m_ui->UzytkownikCombo->setEnabled(!checked && !m_ui->DoWieluCheckBox->isChecked());
    updateUserInfoBtn();
}

// Ticking the due date with no way chosen picks the timer. Unticking clears both ways and the
// once-only box. Once-only is offered only with the timer.
void TSMSForm::terminClick(bool checked) {
    auto* ui = m_ui.get();
    ui->TerminGroup->setEnabled(checked);
    if (checked) {
        if (!ui->TerminBramka->isChecked() && !ui->TerminTimer->isChecked())
            ui->TerminTimer->setChecked(true);
    } else {
        ui->TerminBramka->setChecked(false);
        ui->TerminTimer->setChecked(false);
        ui->TylkoRazCheckbox->setChecked(false);
    }
    ui->TylkoRazCheckbox->setEnabled(ui->TerminTimer->isChecked());
}

void TSMSForm::terminRadioClick(bool gateway) {
    auto* ui = m_ui.get();
    // The two buttons are exclusive, and a click never clears the one clicked.
    ui->TerminBramka->setChecked(gateway);
    ui->TerminTimer->setChecked(!gateway);
    if (gateway)
        ui->TylkoRazCheckbox->setChecked(false);
    ui->TylkoRazCheckbox->setEnabled(!gateway);
}

// Counters first, then the fields, where layoutFields may disable the sender because Unicode is
// on.
void TSMSForm::unicodeClick() {
    updateCounters();
    refreshGatewayFields();
}

// Text always goes to the end, whatever the cursor position, with its line breaks converted; the
// cursor is left at the end.
void TSMSForm::appendToText(const QString& text) {
    QPlainTextEdit* memo = m_ui->TrescMemo;
    memo->moveCursor(QTextCursor::End);
    memo->insertPlainText(ToEditorText(text));
    memo->moveCursor(QTextCursor::End);
}

// The account named in the account field gives the signature; without one, the gateway's own
// container in the accounts tree is tried. Nothing is added when neither has a signature, and a
// found one is followed by a line break.
void TSMSForm::appendAccountSignature() {
    const TxdataNode* gateway = selectedGateway();
    const TAccounts* accounts = m_context.Accounts();
    if (!gateway || !accounts)
        return;
    const TAccountBook book = accounts->Book();
    const TxdataNode* account = book.FindAccount(m_ui->UzytkownikCombo->currentText(), gateway);
    QString signature = account ? account->GetValue(QStringLiteral("Podpis")) : QString();
    if (signature.isEmpty() && book.Accounts()) {
        if (const TxdataNode* container = book.Accounts()->FindChild(gateway->Name()))
            signature = container->GetValue(QStringLiteral("Podpis"));
    }
    if (!signature.isEmpty())
        appendToText(signature + QStringLiteral("\r\n"));
}

void TSMSForm::trescMenu(const QPoint& at) {
    QPlainTextEdit* memo = m_ui->TrescMemo;
    QMenu menu(this);
    // Copy does nothing without a selection. The menu opens at the click point mapped to screen
    // coordinates.
    menu.addAction(QStringLiteral("&Kopiuj"), memo, [memo] {
        if (memo->textCursor().hasSelection())
            memo->copy();
    });
    menu.addAction(QStringLiteral("&Wklej"), memo, [memo] { memo->paste(); });
    menu.addAction(QStringLiteral("Wstaw scieżkę do pliku.."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this);
        if (!path.isEmpty())
            appendToText(path);
    });
    menu.addAction(QStringLiteral("Wstaw szablon.."), this, [this] { insertTemplate(); });
    menu.exec(memo->mapToGlobal(at));
}

void TSMSForm::insertTemplate() {
    QString text;
    // Choose fills the text and returns true only when a template was picked.
    if (TSzablonyForm::Choose(m_context.Configuration(), &text, this))
        appendToText(text);
}

void TSMSForm::nadawcaMenu(const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Wstaw scieżkę do pliku.."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this);
        if (!path.isEmpty())
            m_ui->NadawcaEdit->setEditText(path);
    });
    menu.addAction(QStringLiteral("Wyczyść ostatnie podpisy"), this, [this] {
        // After the saved signatures are cleared, the sender list is emptied but the typed text is
        // kept. The gateway's names return at the next refreshGatewayFields.
        m_context.Configuration().ClearSignatures();
        TQuiet quiet(m_busy);
        const QString text = m_ui->NadawcaEdit->currentText();
        m_ui->NadawcaEdit->clear();
        m_ui->NadawcaEdit->setEditText(text);
    });
    menu.exec(m_ui->NadawcaEdit->mapToGlobal(at));
}

void TSMSForm::kontaktyMenu(const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Dodaj kontakt.."), this, [this] {
        TContacts* contacts = m_context.Contacts();
        // A contact added here forces the contact list to be rebuilt for the current group.
        if (contacts && contacts->AskNewContact()) {
            m_state->SetValue(QStringLiteral("WymusKontakty"), QStringLiteral("1"));
            fillContacts();
        }
    });
    menu.exec(m_ui->KontaktyComboBox->mapToGlobal(at));
}

// Fills the window from a queued record in the order the rules need. The recipient comes first, so
// the gateway list for its operator exists; then the record's gateway, chosen quietly; then the
// account list for that gateway; then the fields. The window counts as editing and the gateway as
// chosen by hand, so later recipient changes keep it.
void TSMSForm::EditRecord(TxdataNode* record) {
    if (!record)
        return;
    auto* ui = m_ui.get();
    m_edited = record;
    m_chosenByHand = true;
    setWindowTitle(QStringLiteral("Kurinos R2 - Edycja SMSa"));
    {
        TQuiet quiet(m_busy);
        ui->KrajCombo->setEditText(record->GetValue(QStringLiteral("Kraj")));
        ui->NumerEdit->setText(record->GetValue(QStringLiteral("Numer")));
    }
    // recipientChanged may select a default gateway here while none is selected; the record's own
    // gateway replaces it next.
    recipientChanged();
    {
        TQuiet quiet(m_busy);
        const TxdataNode* gateway =
            m_context.Reference()
                ? m_context.Reference()->FindGateway(record->GetValue(QStringLiteral("Bramka")))
                : nullptr;
        // A gateway that the reference data lacks, or one the operator's list does not offer,
        // leaves no selection.
        ui->BramkaCombo->setCurrentIndex(
            gateway ? ui->BramkaCombo->findData(gateway->Name(), Qt::UserRole, Qt::MatchFixedString)
                    : -1);
    }
    fillAccounts();
    {
        TQuiet quiet(m_busy);
        const QString account = record->GetValue(QStringLiteral("Uzytkownik"));
        // The record's account is selected when it is listed. A record with no Uzytkownik element
        // at all takes the first row; any other miss leaves the field empty.
        int at = ui->UzytkownikCombo->findText(account);
        if (at < 0 && ui->UzytkownikCombo->count() > 0 &&
            !record->FindChild(QStringLiteral("Uzytkownik"))) {
            at = 0;
        }
        ui->UzytkownikCombo->setCurrentIndex(at);
        if (at < 0)
            ui->UzytkownikCombo->setEditText(QString());
        ui->NadawcaEdit->setEditText(record->GetValue(QStringLiteral("Nadawca")));
        ui->DodatkoweCombo->setEditText(record->GetValue(QStringLiteral("Dodatkowe")));
    }
    // Numbering, many recipients and many accounts cannot be changed while editing one record.
    ui->NumerujCheckBox->setEnabled(false);
    ui->DoWieluCheckBox->setEnabled(false);
    ui->PrzezWieluCheckBox->setEnabled(false);
    auto flag = [record](const char* name) {
        return record->GetValue(QLatin1String(name)) == QLatin1String("1");
    };
    ui->FlashCheckBox->setChecked(flag("Flash"));
    ui->UnicodeCheckBox->setChecked(flag("Unicode"));
    ui->NieWysylajCheckBox->setChecked(flag("NieWysylaj"));
    ui->ArchiwizujCheckBox->setChecked(flag("Archiwizuj"));
    ui->TerminCheckBox->setChecked(flag("Termin"));
    if (flag("Termin")) {
        ui->TerminBramka->setChecked(flag("TerminBramka"));
        ui->TerminTimer->setChecked(flag("TerminTimer"));
        // A date that cannot be read leaves today's.
        const QDate date = ParseDate(record->GetValue(QStringLiteral("TerminData")));
        if (date.isValid())
            ui->TerminDataEdit->setDate(date);
        ui->TerminGodzinaEdit->setText(record->GetValue(QStringLiteral("TerminGodzina")));
        ui->TylkoRazCheckbox->setChecked(flag("TylkoRaz"));
    }
    // The due-date group and the once-only box are enabled directly, since setChecked sent no
    // clicked signal.
    ui->TerminGroup->setEnabled(ui->TerminCheckBox->isChecked());
    ui->TylkoRazCheckbox->setEnabled(ui->TerminTimer->isChecked());
    {
        TQuiet quiet(m_busy);
        ui->TrescMemo->setPlainText(ToEditorText(record->GetValue(QStringLiteral("Tresc"))));
    }
    // With every field set, the gateway fields and the counters run once.
    refreshGatewayFields();
    updateCounters();
}

// Gathers the window's values into the input for StoreComposedMessage and stores it. For many
// recipients the recipients are chosen first, and a cancel stores nothing; the account chooser is
// passed along to be asked per gateway. For one recipient, the current account text is the only
// account.
void TSMSForm::OkBtnClick() {
    auto* ui = m_ui.get();
    TComposeInput input;
    input.Kraj = ui->KrajCombo->currentText();
    input.Numer = ui->NumerEdit->text();
    const TxdataNode* gateway = selectedGateway();
    input.Bramka = gateway ? gateway->Name() : QString();
    input.SendToMany = ui->DoWieluCheckBox->isChecked();
    input.UseManyAccounts = ui->PrzezWieluCheckBox->isChecked();
    input.Nadawca = ui->NadawcaEdit->currentText();
    input.Dodatkowe = ui->DodatkoweCombo->currentText();
    input.Tresc = ToMessageText(ui->TrescMemo->toPlainText());
    input.Termin = ui->TerminCheckBox->isChecked();
    input.TerminBramka = ui->TerminBramka->isChecked();
    input.TerminTimer = ui->TerminTimer->isChecked();
    input.TerminData = ui->TerminDataEdit->date();
    input.TerminGodzina = ui->TerminGodzinaEdit->text();
    input.TylkoRaz = ui->TylkoRazCheckbox->isChecked();
    input.Flash = ui->FlashCheckBox->isChecked();
    input.Unicode = ui->UnicodeCheckBox->isChecked();
    input.Archiwizuj = ui->ArchiwizujCheckBox->isChecked();
    input.ArchiwizujNaBramce = ui->ArchiwizujBCheckBox->isChecked();
    input.Zablokuj = ui->NieWysylajCheckBox->isChecked();
    input.Numeruj = ui->NumerujCheckBox->isChecked();
    input.Uzupelniaj = ui->UzupelniajCheckBox->isChecked();
    input.Kompresuj = ui->KompresujCheckBox->isChecked();
    input.EditedRecord = m_edited;

    const TAccounts* accounts = m_context.Accounts();
    auto chooseAccounts = [this, accounts](const TxdataNode* forGateway) {
        return accounts ? TPrzezWieluForm::ChooseAccounts(accounts->Book(), forGateway, this)
                        : QStringList();
    };
    if (input.SendToMany) {
        if (!m_context.Contacts() ||
            !TDoWieluForm::Choose(*m_context.Contacts(), &input.Recipients, this)) {
            return;
        }
        input.ChooseManyAccounts = chooseAccounts;
    } else if (input.UseManyAccounts) {
        // The several-accounts window comes after the checks that need no answer.
        if (!gateway || input.Kraj.isEmpty()) {
            input.UseManyAccounts = false;
        } else {
            input.Uzytkownicy = chooseAccounts(gateway);
        }
    } else {
        input.Uzytkownicy = QStringList{ui->UzytkownikCombo->currentText()};
    }

    const TComposeResult result = StoreComposedMessage(m_context, input);
    // On failure the window stays open. The field named by the failure gets the focus when it is
    // enabled and visible; other failures leave the focus where it was.
    if (!result.Ok) {
        QWidget* focus = nullptr;
        switch (result.Failure) {
            case TComposeFailure::SenderMissing:
                focus = ui->NadawcaEdit;
                break;
            case TComposeFailure::AccountMissing:
                focus = ui->UzytkownikCombo;
                break;
            case TComposeFailure::AdditionalMissing:
                focus = ui->DodatkoweCombo;
                break;
            default:
                break;
        }
        if (focus && focus->isEnabled() && focus->isVisible())
            focus->setFocus();
        return;
    }
    // The send-run callback is copied out and the edited record let go before closing, so starting
    // the run relies on nothing the closed window holds.
    std::function<void()> startSendRun;
    if (result.StartSendRun)
        startSendRun = m_startSendRun;
    m_edited = nullptr;
    close();
    if (startSendRun)
        startSendRun();
}
