/*
 * Shows the program's settings as a modal dialog of tabs and writes each change into the open
 * profile's configuration as soon as the user makes it. The configuration file is saved once, when
 * the dialog finishes. Check boxes and proxy edits carry their configuration key in a "ConfigKey"
 * property, and loadControls binds them through it. The main window's hot key is unregistered
 * while the dialog is open so the shortcut box can receive the combination. done() saves,
 * registers the hot key again and refreshes the queue list. THotKeyEdit is a read-only line edit
 * that turns a pressed combination into a code through TGlobalHotKey.
 */
#include "ui/ConfigForm.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "messages/QueueColumns.h"
#include "messages/Statistics.h"
#include "platform/Autostart.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "store/Configuration.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "ui/GlobalHotKey.h"
#include "ui/MainForm.h"
#include "ui/ProfilePage.h"
#include "ui/QueueList.h"
#include "ui/UpdaterForm.h"
#include "ui/UsersForm.h"
#include "ui/models/LogoListModel.h"
#include "xml/XmlNode.h"

namespace {

// Upper bound of both column width spin boxes, whose range runs from 0 to this value.
constexpr int kMaxWidth = 100000;

// Multi-line texts are kept with CR LF in the configuration.
QString ToStored(QString text) {
    // Turns each LF into CR LF. For example, "a\nb" (3 characters) is stored as "a\r\nb" (4
    // characters).
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

// Undoes ToStored for the editor: "a\r\nb" becomes "a\nb". A lone CR is left as it is.
QString FromStored(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Explanatory text under the controls. Word wrap lets long Polish notes fit the tab's width, and
// the parent owns the label.
QLabel* NoteLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Read-only, so typing never edits the text directly, and without a context menu, so paste and cut
// are not offered. It starts at code 0, showing whatever Describe gives for 0.
THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    SetCode(0);
}

// Does not emit CodeChanged. Only keyPressEvent emits it, so loading a code from the configuration
// does not write it back.
void THotKeyEdit::SetCode(int code) {
    m_code = code;
    setText(TGlobalHotKey::Describe(code));
}

// Ctrl+Tab and Alt+Tab are sent straight to keyPressEvent and reported as handled. The base event
// handling therefore never treats them as focus keys.
bool THotKeyEdit::event(QEvent* event) {
    // Tab with Ctrl or Alt is a combination; Tab and Shift+Tab alone still move the focus, so
    // the box never traps the keyboard.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl or Alt make a Tab press a combination; Shift alone does not.
        const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (chord && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

// Esc alone is passed on, and Backspace or Delete alone clears the code to 0. Any other key is
// combined with the held Shift, Ctrl, Alt and Meta flags (plus the keypad flag) and turned into a
// code. A code of 0 leaves the current one unchanged.
void THotKeyEdit::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers();
    const Qt::KeyboardModifiers chord =
        held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Esc alone closes the window, as everywhere else.
    if (event->key() == Qt::Key_Escape && chord == Qt::NoModifier) {
        // Ignoring the event lets it reach the dialog, whose Esc handling rejects it and so runs
        // done().
        event->ignore();
        return;
    }
    // Accepted before the checks below, so that a key that yields no code is still not passed to
    // the parent.
    event->accept();
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) &&
        chord == Qt::NoModifier) {
        SetCode(0);
        Q_EMIT CodeChanged(0);
        return;
    }
    // The keypad flag is carried over from the held modifiers; other flags are dropped.
    const Qt::KeyboardModifiers modifiers = chord | (held & Qt::KeypadModifier);
    const int code = TGlobalHotKey::CodeOfKey(QKeyCombination(modifiers, Qt::Key(event->key())));
    // No usable code: the box keeps its previous code and nothing is emitted.
    if (code == 0)
        return;
    SetCode(code);
    Q_EMIT CodeChanged(code);
}

// m_logos is built from the profile's picture folder and is shared by every logo list delegate.
// All tabs are built before loadControls, because it finds the check boxes among the dialog's
// children and needs m_proxyFields, m_skrot and the models to exist.
TKonfiguracjaForm::TKonfiguracjaForm(TMainForm& main, QWidget* parent)
    : QDialog(parent), m_main(main), m_logos(main.Context()->Paths().PictureDir) {
    setObjectName(QStringLiteral("KonfiguracjaForm"));
    setWindowTitle(QStringLiteral("Kurinos R2 - Konfiguracja"));
    setModal(true);

    // The combination must reach the shortcut box instead of firing.
    if (m_main.HotKey())
        m_main.HotKey()->Unregister();

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(m_tabs);
    m_tabs->addTab(buildGeneralTab(), QStringLiteral("Ogólne"));
    m_tabs->addTab(buildGatewaysTab(), QStringLiteral("Bramki"));
    m_tabs->addTab(buildHintsTab(), QStringLiteral("Dymki"));
    m_tabs->addTab(buildColumnsTab(), QStringLiteral("Kolumny"));
    m_tabs->addTab(buildProxyTab(), QStringLiteral("Proxy"));
    // The profile page is wrapped in a plain widget so that it gets its own layout and margins
    // inside the tab.
    auto* profiles = new QWidget(m_tabs);
    profiles->setObjectName(QStringLiteral("ProfileTab"));
    auto* profilesLayout = new QVBoxLayout(profiles);
    auto* profilePage = new TProfilePage(m_main, profiles);
    profilesLayout->addWidget(profilePage);
    m_tabs->addTab(profiles, QStringLiteral("Profile"));
    m_tabs->addTab(buildPrefixesTab(), QStringLiteral("Prefiksy"));
    m_tabs->addTab(buildOperatorsTab(), QStringLiteral("Operatorzy"));
    m_tabs->addTab(buildUpdatesTab(), QStringLiteral("Uaktualnienia"));
    // Clearing first drops the elements of the closed profile from every list before the dialog
    // goes away. close() then ends in done(), which saves only while the main window still has a
    // context.
    connect(profilePage, &TProfilePage::CloseRequested, this, [this] {
        // The elements shown belonged to the profile that was closed.
        clearLists();
        close();
    });

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* zamknij = new QPushButton(QStringLiteral("Zamknij"), this);
    zamknij->setObjectName(QStringLiteral("ZamknijBtn"));
    // Without auto-default, Enter in a field does not press Zamknij and close the dialog.
    zamknij->setAutoDefault(false);
    connect(zamknij, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(zamknij);
    layout->addLayout(buttons);

    // Fills every control from the configuration and connects their change handlers.
    loadControls();
    // Wide enough for every tab's caption to show.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    // At least 620 by 520, or larger when the contents need it.
    resize(std::max(sizeHint().width(), 620), std::max(sizeHint().height(), 520));
}

TKonfiguracjaForm::~TKonfiguracjaForm() = default;

// Dereferences the main window's context, so it may only be called while a profile is open. done()
// checks for this before using it.
TProfileContext& TKonfiguracjaForm::context() const {
    return *m_main.Context();
}

TKonfiguracja& TKonfiguracjaForm::config() const {
    return m_main.Context()->Configuration();
}

// The key gives both the object name and the binding. For example, "Proxy" yields the object name
// "ProxyCheckBox" and ConfigKey "Proxy", which loadControls reads. The caller places the box in a
// layout.
QCheckBox* TKonfiguracjaForm::flagBox(const char* key, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    const QString name = QLatin1String(key);
    box->setObjectName(name + QStringLiteral("CheckBox"));
    box->setProperty("ConfigKey", name);
    return box;
}

// The list draws its rows with a delegate that takes pictures from m_logos. It is not editable,
// allows one selected row and uses uniform item sizes, so Qt need not measure every row.
QListView* TKonfiguracjaForm::logoList(const char* name, TLogoListModel* model, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setObjectName(QLatin1String(name));
    list->setModel(model);
    list->setItemDelegate(new TLogoItemDelegate(m_logos, list));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    return list;
}

// Most boxes here are bound only through their key. m_statystyki and m_autostart are kept in
// members so loadControls can give them their own handlers.
QWidget* TKonfiguracjaForm::buildGeneralTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("OgolneTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(
        flagBox("AutoWysylanie", QStringLiteral("Automatyczne wysyłanie SMSów"), tab));
    layout->addWidget(
        flagBox("KasujPoWyslaniu", QStringLiteral("Kasuj SMSy po wysłaniu (nie archiwizuj)"), tab));
    layout->addWidget(flagBox("LogujPolaczenia", QStringLiteral("Loguj połączenia"), tab));
    layout->addWidget(flagBox("PokazCzasWysylania", QStringLiteral("Pokaż czas wysyłania"), tab));
    m_statystyki = flagBox("Statystyki", QStringLiteral("Prowadź statystyki"), tab);
    layout->addWidget(m_statystyki);
    auto* hotKeyRow = new QHBoxLayout();
    hotKeyRow->addWidget(flagBox("HotKey", QStringLiteral("Przywołuj program skrótem"), tab));
    // Holds the code stored under "Skrot"; loadControls writes it back on each CodeChanged.
    m_skrot = new THotKeyEdit(tab);
    m_skrot->setObjectName(QStringLiteral("Skrot"));
    m_skrot->setMinimumWidth(160);
    hotKeyRow->addWidget(m_skrot);
    hotKeyRow->addStretch();
    layout->addLayout(hotKeyRow);
    layout->addWidget(flagBox(
        "WysylajStat", QStringLiteral("Wysyłaj informacje o ilości wysłanych wiadomości"), tab));
    auto* note = NoteLabel(QStringLiteral("(zaznacz, jeżeli chcesz aby ilość wysłanych przez "
                                          "Ciebie wiadomości była uwzględniana na liście top10,\n"
                                          "najbardziej aktywnych użytkowników)"),
                           tab);
    note->setObjectName(QStringLiteral("WysylajStatLabel"));
    note->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(note);
    layout->addWidget(
        flagBox("TimerWszystkie",
                QStringLiteral("Wysyłaj wszystkie SMSy w czasie automatycznego wysyłania"), tab));
    layout->addWidget(flagBox("SaveChecksum", QStringLiteral("Zapamiętuj hasła z obrazków"), tab));
    layout->addWidget(
        flagBox("ZawszeZPodpis", QStringLiteral("Zawsze zapamiętuj podpis jako domyślny"), tab));
    m_autostart = flagBox("Autostart", QStringLiteral("Uruchamiaj przy starcie systemu"), tab);
    layout->addWidget(m_autostart);

    auto* tloRow = new QHBoxLayout();
    auto* tloLabel = new QLabel(QStringLiteral("Tło listy wiadomości:"), tab);
    tloRow->addWidget(tloLabel);
    // Saved under "Tlo" on every text change, whether typed or set by ZmienBtnClick.
    m_tlo = new QLineEdit(tab);
    m_tlo->setObjectName(QStringLiteral("TloEdit"));
    tloLabel->setBuddy(m_tlo);
    tloRow->addWidget(m_tlo, 1);
    auto* zmien = new QPushButton(QStringLiteral("Zmień.."), tab);
    zmien->setObjectName(QStringLiteral("ZmienBtn"));
    zmien->setToolTip(QStringLiteral("Zmień tło listy wiadomości"));
    zmien->setAutoDefault(false);
    connect(zmien, &QPushButton::clicked, this, &TKonfiguracjaForm::ZmienBtnClick);
    tloRow->addWidget(zmien);
    layout->addLayout(tloRow);

    // The defaults group nests its boxes one level deeper. loadControls still binds them, because
    // findChildren searches all descendants.
    auto* defaults = new QGroupBox(QStringLiteral("Wartości domyślne"), tab);
    defaults->setObjectName(QStringLiteral("DomyslneGroupBox"));
    auto* defaultsLayout = new QVBoxLayout(defaults);
    defaultsLayout->addWidget(flagBox("Kompresuj", QStringLiteral("Kompresuj treść"), defaults));
    defaultsLayout->addWidget(flagBox("Numeruj", QStringLiteral("Numeruj SMSy"), defaults));
    defaultsLayout->addWidget(flagBox(
        "DoOdbiorcy", QStringLiteral("Przy redagowaniu wiadomości przejdź od razu do kontaktów"),
        defaults));
    defaultsLayout->addWidget(
        flagBox("Uzupelniaj", QStringLiteral("Uzupełniaj treść SMSów "), defaults));
    defaultsLayout->addWidget(
        flagBox("ZawszeDomyslna", QStringLiteral("Zawsze zmieniaj bramkę na domyślną"), defaults));
    layout->addWidget(defaults);
    layout->addStretch();
    return tab;
}

// "Wszystkie" and "Zablokowane" each get their own model. A selection change in the first list
// shows the gateway's details in the info group. A double click in either list goes to its own
// handler.
QWidget* TKonfiguracjaForm::buildGatewaysTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("BramkiTab"));
    auto* layout = new QGridLayout(tab);
    m_wszystkie = new TLogoListModel(this);
    m_zablokowane = new TLogoListModel(this);
    layout->addWidget(new QLabel(QStringLiteral("Wszystkie bramki:"), tab), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Nie pokazywane bramki:"), tab), 0, 1);
    m_wszystkieList = logoList("WszystkieList", m_wszystkie, tab);
    m_zablokowaneList = logoList("ZablokowaneList", m_zablokowane, tab);
    layout->addWidget(m_wszystkieList, 1, 0);
    layout->addWidget(m_zablokowaneList, 1, 1);
    layout->addWidget(NoteLabel(QStringLiteral("Kliknij dwukrotnie bramkę, aby przestała lub "
                                               "znów zaczęła być pokazywana."),
                                tab),
                      2, 0, 1, 2);
    // Connected after setModel, because setModel creates the selection model that this signal
    // comes from.
    connect(m_wszystkieList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TKonfiguracjaForm::WszystkieListClick);
    connect(m_wszystkieList, &QAbstractItemView::doubleClicked, this,
            &TKonfiguracjaForm::WszystkieListDblClick);
    connect(m_zablokowaneList, &QAbstractItemView::doubleClicked, this,
            &TKonfiguracjaForm::ZablokowaneListDblClick);

    auto* info = new QGroupBox(QStringLiteral("Informacje o bramce"), tab);
    info->setObjectName(QStringLiteral("InformacjeGroupBox"));
    auto* form = new QFormLayout(info);
    m_nazwa = new QLabel(info);
    m_nazwa->setObjectName(QStringLiteral("NazwaLabel"));
    m_platna = new QLabel(info);
    m_platna->setObjectName(QStringLiteral("PlatnaLabel"));
    m_adres = new QLabel(info);
    m_adres->setObjectName(QStringLiteral("AdresLabel"));
    // The filter turns a mouse release on the address label into AdresLabelClick. Giving the label
    // the link colour makes it look clickable.
    m_adres->installEventFilter(this);
    QPalette link = m_adres->palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Link));
    m_adres->setPalette(link);
    m_szczegoly = new QPlainTextEdit(info);
    m_szczegoly->setObjectName(QStringLiteral("SzczegolyMemo"));
    m_szczegoly->setReadOnly(true);
    m_szczegoly->setMaximumHeight(80);
    form->addRow(QStringLiteral("Nazwa:"), m_nazwa);
    form->addRow(QStringLiteral("Darmowa/Płatna:"), m_platna);
    form->addRow(QStringLiteral("Adres WWW:"), m_adres);
    form->addRow(QStringLiteral("Szczegóły:"), m_szczegoly);
    layout->addWidget(info, 3, 0, 1, 2);

    auto* users = new QPushButton(QStringLiteral("Użytkownicy bramek.."), tab);
    users->setObjectName(QStringLiteral("UzytkownicyBtn"));
    users->setAutoDefault(false);
    connect(users, &QPushButton::clicked, this, &TKonfiguracjaForm::UzytkownicyBtnClick);
    layout->addWidget(users, 4, 0, Qt::AlignLeft);
    return tab;
}

// The template is shown as plain multi-line text, and the help label next to it lists the tokens
// it may use.
QWidget* TKonfiguracjaForm::buildHintsTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("DymkiTab"));
    auto* layout = new QGridLayout(tab);
    layout->addWidget(flagBox("PokazujDymki", QStringLiteral("Pokazuj SMSy w dymkach"), tab), 0, 0,
                      1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Szablon dymków:"), tab), 1, 0);
    m_dymki = new QPlainTextEdit(tab);
    m_dymki->setObjectName(QStringLiteral("DymkiMemo"));
    layout->addWidget(m_dymki, 2, 0);
    auto* help = new QLabel(
        QStringLiteral("Dostępne tokeny:\n%b - bramka\n%lb - index loga bramki (do użycia np. w "
                       "<img>)\n%N - nadawca\n%n - numer odbiorcy\n%o - odbiorca (numer lub "
                       "nazwa)\n%pr - scieżka do katalogu aktualnego profilu\n%t - treść\n%u - "
                       "użytkownik\n%w - wysłany"),
        tab);
    help->setObjectName(QStringLiteral("TokenyLabel"));
    // Plain text, so the "<img>" in the token list is shown literally instead of being read as a
    // tag.
    help->setTextFormat(Qt::PlainText);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(help, 2, 1);
    auto* linkRow = new QHBoxLayout();
    linkRow->addWidget(new QLabel(QStringLiteral("oraz tagi HTML opisane w pliku"), tab));
    auto* minihtml = new QLabel(QStringLiteral("<a href=\"minihtml.htm\">minihtml.htm</a>"), tab);
    minihtml->setObjectName(QStringLiteral("MinihtmlLabel"));
    minihtml->setToolTip(QStringLiteral("Kliknij aby otworzyć plik minihtml.htm"));
    minihtml->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external links off, a click emits linkActivated, and MinihtmlLabelClick resolves the
    // file in the program folder instead of using the relative href.
    minihtml->setOpenExternalLinks(false);
    connect(minihtml, &QLabel::linkActivated, this, &TKonfiguracjaForm::MinihtmlLabelClick);
    linkRow->addWidget(minihtml);
    linkRow->addStretch();
    layout->addLayout(linkRow, 3, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    return tab;
}

// Both column lists use plain views without the logo delegate. The filter on m_wybraneList adds
// Alt+Up and Alt+Down for moving the chosen column.
QWidget* TKonfiguracjaForm::buildColumnsTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("KolumnyTab"));
    auto* layout = new QGridLayout(tab);
    m_dostepne = new TLogoListModel(this);
    m_wybrane = new TLogoListModel(this);
    layout->addWidget(new QLabel(QStringLiteral("Dostępne kolumny:"), tab), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Wybrane kolumny:"), tab), 0, 2);
    m_dostepneList = new QListView(tab);
    m_dostepneList->setObjectName(QStringLiteral("DostepneList"));
    m_dostepneList->setModel(m_dostepne);
    m_dostepneList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_wybraneList = new QListView(tab);
    m_wybraneList->setObjectName(QStringLiteral("WybraneList"));
    m_wybraneList->setModel(m_wybrane);
    m_wybraneList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_wybraneList->installEventFilter(this);
    layout->addWidget(m_dostepneList, 1, 0);
    layout->addWidget(m_wybraneList, 1, 2);
    connect(m_dostepneList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TKonfiguracjaForm::DostepneListClick);
    connect(m_wybraneList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TKonfiguracjaForm::WybraneListClick);

    // Captures tab by reference, which is valid because the lambda is only used inside this
    // function. The tooltip doubles as the accessible name, because an arrow button has no text.
    auto arrow = [&](const char* name, Qt::ArrowType type, const QString& hint,
                     void (TKonfiguracjaForm::*slot)()) {
        auto* button = new QToolButton(tab);
        button->setObjectName(QLatin1String(name));
        button->setArrowType(type);
        button->setToolTip(hint);
        button->setAccessibleName(hint);
        connect(button, &QToolButton::clicked, this, slot);
        return button;
    };
    auto* middle = new QVBoxLayout();
    middle->addStretch();
    middle->addWidget(arrow("DodajBtn", Qt::RightArrow, QStringLiteral("Dodaj kolumnę"),
                            &TKonfiguracjaForm::DodajBtnClick));
    middle->addWidget(arrow("UsunBtn", Qt::LeftArrow, QStringLiteral("Usuń kolumnę"),
                            &TKonfiguracjaForm::UsunBtnClick));
    middle->addStretch();
    layout->addLayout(middle, 1, 1);
    auto* right = new QVBoxLayout();
    right->addStretch();
    right->addWidget(arrow("GoraBtn", Qt::UpArrow, QStringLiteral("Przesuń w górę"),
                           &TKonfiguracjaForm::GoraBtnClick));
    right->addWidget(arrow("DolBtn", Qt::DownArrow, QStringLiteral("Przesuń w dół"),
                           &TKonfiguracjaForm::DolBtnClick));
    right->addStretch();
    layout->addLayout(right, 1, 3);

    auto* left = new QFormLayout();
    m_format = new QComboBox(tab);
    m_format->setObjectName(QStringLiteral("FormatCombo"));
    m_format->setEditable(true);
    m_szerokosc = new QSpinBox(tab);
    m_szerokosc->setObjectName(QStringLiteral("SzerokoscEdit"));
    m_szerokosc->setRange(0, kMaxWidth);
    left->addRow(QStringLiteral("Format:"), m_format);
    left->addRow(QStringLiteral("Szerokość:"), m_szerokosc);
    layout->addLayout(left, 2, 0);
    auto* chosen = new QFormLayout();
    m_szerokosc2 = new QSpinBox(tab);
    m_szerokosc2->setObjectName(QStringLiteral("Szerokosc2Edit"));
    m_szerokosc2->setRange(0, kMaxWidth);
    chosen->addRow(QStringLiteral("Szerokość:"), m_szerokosc2);
    // valueChanged fires on every change, including values set by code, so Szerokosc2EditChange
    // runs then too.
    connect(m_szerokosc2, &QSpinBox::valueChanged, this, &TKonfiguracjaForm::Szerokosc2EditChange);
    layout->addLayout(chosen, 2, 2);
    layout->addWidget(NoteLabel(QStringLiteral("Alt+Strzałka w górę / w dół przesuwa wybraną "
                                               "kolumnę."),
                                tab),
                      3, 0, 1, 4);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
    return tab;
}

// Each field's key doubles as the object name and the ConfigKey that loadControls binds. The
// password field hides what is typed.
QWidget* TKonfiguracjaForm::buildProxyTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("ProxyTab"));
    auto* layout = new QVBoxLayout(tab);
    m_proxy = flagBox("Proxy", QStringLiteral("Łącz przez serwer proxy HTTP"), tab);
    layout->addWidget(m_proxy);
    auto* form = new QFormLayout();
    const struct {
        const char* key;
        const char* caption;
        bool password;
    } fields[] = {
        {"ProxyHost", "Adres serwera proxy:", false},
        {"ProxyPort", "Port:", false},
        {"ProxyUser", "Nazwa użytkownika:", false},
        {"ProxyPass", "Hasło:", true},
    };
    for (const auto& field : fields) {
        auto* label = new QLabel(QString::fromUtf8(field.caption), tab);
        auto* edit = new QLineEdit(tab);
        edit->setObjectName(QLatin1String(field.key));
        edit->setProperty("ConfigKey", QLatin1String(field.key));
        if (field.password)
            edit->setEchoMode(QLineEdit::Password);
        label->setBuddy(edit);
        form->addRow(label, edit);
        // Labels and edits are both kept, so ProxyCheckBoxClick shows or hides whole rows.
        // loadControls uses qobject_cast to skip the labels.
        m_proxyFields << label << edit;
    }
    layout->addLayout(form);
    layout->addStretch();
    return tab;
}

// Selecting a country and then a prefix drives KrajeListClick and PrefiksyListClick, which fill
// the operator label.
QWidget* TKonfiguracjaForm::buildPrefixesTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("PrefiksyTab"));
    auto* layout = new QGridLayout(tab);
    m_kraje = new TLogoListModel(this);
    m_prefiksy = new TLogoListModel(this);
    layout->addWidget(new QLabel(QStringLiteral("Kraje:"), tab), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Prefiksy:"), tab), 0, 1);
    m_krajeList = logoList("KrajeList", m_kraje, tab);
    m_prefiksyList = logoList("PrefiksyList", m_prefiksy, tab);
    layout->addWidget(m_krajeList, 1, 0);
    layout->addWidget(m_prefiksyList, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Operator:"), tab), 2, 0);
    m_operator = new QLabel(tab);
    m_operator->setObjectName(QStringLiteral("OperatorLabel"));
    layout->addWidget(m_operator, 2, 1);
    connect(m_krajeList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TKonfiguracjaForm::KrajeListClick);
    connect(m_prefiksyList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TKonfiguracjaForm::PrefiksyListClick);
    return tab;
}

// The operator gateways list gets a context menu whose single action, "Ustaw jako domyślną", runs
// UstawDomyslnaClick.
QWidget* TKonfiguracjaForm::buildOperatorsTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("OperatorzyTab"));
    auto* layout = new QGridLayout(tab);
    m_operatorzy = new TLogoListModel(this);
    m_bramkiOperatora = new TLogoListModel(this);
    layout->addWidget(new QLabel(QStringLiteral("Operatorzy:"), tab), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Bramki operatora:"), tab), 0, 1);
    m_operatorzyList = logoList("OperatorzyList", m_operatorzy, tab);
    m_bramkiOperatoraList = logoList("BramkiOperatoraList", m_bramkiOperatora, tab);
    layout->addWidget(m_operatorzyList, 1, 0);
    layout->addWidget(m_bramkiOperatoraList, 1, 1);
    layout->addWidget(NoteLabel(QStringLiteral("Przekreślenie oznacza, że bramka nie jest "
                                               "pokazywana. Możesz to zmienić w zakładce "
                                               "'Bramki'."),
                                tab),
                      2, 0, 1, 2);
    connect(m_operatorzyList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TKonfiguracjaForm::OperatorzyListClick);
    m_bramkiOperatoraMenu = new QMenu(this);
    m_bramkiOperatoraMenu->setObjectName(QStringLiteral("BramkiOperatoraMenu"));
    QAction* setDefault = m_bramkiOperatoraMenu->addAction(QStringLiteral("Ustaw jako domyślną"));
    setDefault->setObjectName(QStringLiteral("UstawDomyslna"));
    connect(setDefault, &QAction::triggered, this, &TKonfiguracjaForm::UstawDomyslnaClick);
    m_bramkiOperatoraList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_bramkiOperatoraList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                // customContextMenuRequested on an item view gives the point in viewport
                // coordinates, so it is mapped from the viewport, not from the list.
                m_bramkiOperatoraMenu->popup(m_bramkiOperatoraList->viewport()->mapToGlobal(at));
            });
    return tab;
}

// Both version check boxes are bound through their keys like the other flags. The button opens the
// updater on request.
QWidget* TKonfiguracjaForm::buildUpdatesTab() {
    auto* tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("UaktualnieniaTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(
        flagBox("SprawdzajWersje", QStringLiteral("Sprawdzaj wersję przy starcie"), tab));
    layout->addWidget(
        flagBox("SprawdzajWersjePo", QStringLiteral("Sprawdzaj wersję po wysłaniu SMSów"), tab));
    auto* update = new QPushButton(QStringLiteral("Uaktualnij program.."), tab);
    update->setObjectName(QStringLiteral("UaktualnijBtn"));
    update->setAutoDefault(false);
    connect(update, &QPushButton::clicked, this, &TKonfiguracjaForm::UaktualnijBtnClick);
    layout->addWidget(update, 0, Qt::AlignLeft);
    layout->addWidget(NoteLabel(QStringLiteral("(w przypadku braku nowych plików, okno modułu "
                                               "aktualizacji jest automatycznie zamykane)"),
                                tab));
    layout->addStretch();
    return tab;
}

// The order matters. Handlers are connected before the boxes are set, so setChecked(true) emits
// toggled: "Proxy" then shows its fields and "Autostart" writes its system entry again. Text
// fields are filled before being connected, so loading writes nothing back.
void TKonfiguracjaForm::loadControls() {
    // Check boxes: a box set while loading acts as if clicked (so "Autostart" writes its entry
    // again and "Proxy" shows its fields); a box left unchecked runs nothing.
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        const QString key = box->property("ConfigKey").toString();
        if (key.isEmpty())
            continue;
        // Statistics get their own handler only. It writes the configuration itself or leaves that
        // to the statistics object.
        if (box == m_statystyki) {
            connect(box, &QCheckBox::toggled, this, &TKonfiguracjaForm::StatystykiCheckBoxClick);
        } else {
            connect(box, &QCheckBox::toggled, this,
                    [this, key](bool checked) { config().SetConfigBool(key, checked); });
            if (box == m_autostart)
                connect(box, &QCheckBox::toggled, this, &TKonfiguracjaForm::AutostartCheckBoxClick);
            else if (box == m_proxy)
                connect(box, &QCheckBox::toggled, this, &TKonfiguracjaForm::ProxyCheckBoxClick);
        }
    }
    // Hides the proxy rows first. A "Proxy" box that stays unchecked emits no toggled and would
    // otherwise leave them visible.
    ProxyCheckBoxClick(false);
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        const QString key = box->property("ConfigKey").toString();
        // For example, a stored "Proxy" of true makes setChecked emit toggled(true). That writes
        // true again and shows the four proxy rows.
        if (!key.isEmpty())
            box->setChecked(config().ConfigBool(key));
    }

    m_skrot->SetCode(config().ConfigInt(QStringLiteral("Skrot")));
    connect(m_skrot, &THotKeyEdit::CodeChanged, this,
            [this](int code) { config().SetConfigInt(QStringLiteral("Skrot"), code); });
    m_tlo->setText(config().ConfigString(QStringLiteral("Tlo")));
    connect(m_tlo, &QLineEdit::textChanged, this,
            [this](const QString& text) { config().SetConfigString(QStringLiteral("Tlo"), text); });
    // The editor works with LF line ends, and each edit is stored again with CR LF.
    m_dymki->setPlainText(FromStored(config().ConfigString(QStringLiteral("SzablonDymkow"))));
    connect(m_dymki, &QPlainTextEdit::textChanged, this, [this] {
        config().SetConfigString(QStringLiteral("SzablonDymkow"), ToStored(m_dymki->toPlainText()));
    });
    // Each proxy edit is filled before it is connected, for the same reason as the other texts.
    for (QWidget* field : std::as_const(m_proxyFields)) {
        auto* edit = qobject_cast<QLineEdit*>(field);
        if (!edit)
            continue;
        const QString key = edit->property("ConfigKey").toString();
        edit->setText(config().ConfigString(key));
        connect(edit, &QLineEdit::textChanged, this,
                [this, key](const QString& text) { config().SetConfigString(key, text); });
    }

    // The reference, column and gateway lists are filled after the simple controls.
    fillReferenceLists();
    refillColumns();
    refillGateways();
    refillBlocked();
}

// --- Ogólne, Dymki, Proxy -----------------------------------------------------------------

void TKonfiguracjaForm::StatystykiCheckBoxClick(bool checked) {
    // With a statistics object, SetCollecting returns the state actually reached, which may differ
    // from the request. Without one, the flag is written to the configuration directly. For
    // example, unchecking when SetCollecting(false) returns true puts the box back to checked.
    TStatistics* statistics = context().Statistics();
    bool collecting = checked;
    if (statistics)
        collecting = statistics->SetCollecting(checked);
    else
        config().SetConfigBool(QStringLiteral("Statystyki"), checked);
    if (collecting != checked) {
        // "Nie": the box stays checked and nothing else changes.
        const QSignalBlocker blocker(m_statystyki);
        m_statystyki->setChecked(collecting);
    }
}

void TKonfiguracjaForm::AutostartCheckBoxClick(bool checked) {
    QString error;
    // Enabling registers the running executable's own path. Either way a failure only goes to the
    // log, and the box keeps the state the user gave it.
    const bool done = checked ? Autostart::Enable(QCoreApplication::applicationFilePath(), &error)
                              : Autostart::Disable(&error);
    if (!done)
        LogMessage(error);
}

// Shows or hides labels and edits together, so a hidden row leaves no stray caption.
void TKonfiguracjaForm::ProxyCheckBoxClick(bool checked) {
    for (QWidget* field : std::as_const(m_proxyFields))
        field->setVisible(checked);
}

void TKonfiguracjaForm::ZmienBtnClick() {
    // Starts in the program folder and offers image types first, with all files as a fallback.
    QFileDialog dialog(this, QString(), context().Environment().ProgramDir,
                       QStringLiteral("Obrazy (*.bmp *.gif *.jpg *.jpeg *.png);;"
                                      "Wszystkie pliki (*)"));
    dialog.setObjectName(QStringLiteral("TloDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Our own dialog, so that it looks and behaves the same everywhere (and tests can fill it).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancel or an empty selection leaves the background unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // An absolute path with the platform's separators. setText fires textChanged, so the path is
    // stored under "Tlo".
    m_tlo->setText(
        QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath()));
}

void TKonfiguracjaForm::MinihtmlLabelClick() {
    // The help file is looked up in the program folder. When it is missing, a warning is shown
    // instead of opening anything.
    const QString path =
        QDir(context().Environment().ProgramDir).filePath(QStringLiteral("minihtml.htm"));
    if (!QFileInfo::exists(path)) {
        MyWarning(QStringLiteral("Plik nie istnieje!"));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// --- Uaktualnienia, closing ------------------------------------------------------------------

void TKonfiguracjaForm::UaktualnijBtnClick() {
    // Opens the updater as a user request rather than an automatic check.
    RunUpdater(m_main, TUpdaterStart::UserRequest);
}

// Handles two watched objects. A click on the address label opens it. Alt+Up or Alt+Down in the
// chosen columns list moves the column, and the event is consumed so the list does not also move
// its current row. Everything else goes to the base filter.
bool TKonfiguracjaForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_adres && event->type() == QEvent::MouseButtonRelease) {
        AdresLabelClick();
        return true;
    }
    if (watched == m_wybraneList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::AltModifier) {
            if (key->key() == Qt::Key_Up) {
                GoraBtnClick();
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                DolBtnClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Empties all eight models, so nothing shown still refers to elements of a closed profile.
void TKonfiguracjaForm::clearLists() {
    for (TLogoListModel* model : {m_wszystkie, m_zablokowane, m_operatorzy, m_bramkiOperatora,
                                  m_kraje, m_prefiksy, m_dostepne, m_wybrane})
        model->Reset({});
}

// Every way of closing the dialog ends here. m_closed makes the save run once, and the context
// check skips it after the profile was closed. A failed save only warns, and the dialog still
// closes. The hot key is registered again, which picks up a new "Skrot". The queue list reloads so
// a changed column set or background takes effect.
void TKonfiguracjaForm::done(int result) {
    if (!m_closed && m_main.Context()) {
        m_closed = true;
        TProfileContext& ctx = context();
        QString error;
        // Saved to the profile's configuration path, together with the profile index and the
        // environment's window value.
        if (!ctx.Configuration().SaveConfig(ctx.Paths().ConfigPath, ctx.Index(),
                                            ctx.Environment().Window, &error))
            MyWarning(QStringLiteral("Nie udało się zapisać konfiguracji: ") + error);
        m_main.RegisterHotKey();
        if (TQueueList* list = m_main.QueueList()) {
            list->RefreshList();
            list->ReloadBackground();
        }
    }
    QDialog::done(result);
}
