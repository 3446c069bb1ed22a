#pragma once

#include <QDialog>
#include <QLineEdit>

#include "ui/models/LogoPictures.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TKonfiguracja;
class TLogoListModel;
class TMainForm;
class TProfileContext;
class TxdataNode;

// The shortcut box: takes the key combination pressed in it and shows it as the platform names
// it. The code is the one the global hot key stores ("Skrot"). Backspace or Delete alone clear
// it.
class THotKeyEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit THotKeyEdit(QWidget* parent = nullptr);
    int Code() const { return m_code; }
    void SetCode(int code);

Q_SIGNALS:
    void CodeChanged(int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    int m_code = 0;
};

// The configuration window "Kurinos R2 - Konfiguracja". Every option writes its key the moment
// it changes; closing saves the configuration file, registers the hot key again and repaints
// the queue list with its background picture. The program's hot keys stay unregistered while
// it is open, so that the combination can be typed into the shortcut box.
class TKonfiguracjaForm : public QDialog {
    Q_OBJECT

public:
    explicit TKonfiguracjaForm(TMainForm& main, QWidget* parent = nullptr);
    ~TKonfiguracjaForm() override;

    // Handlers, named after the control and its event.
    void StatystykiCheckBoxClick(bool checked);
    void AutostartCheckBoxClick(bool checked);
    void ProxyCheckBoxClick(bool checked);
    void ZmienBtnClick();
    void MinihtmlLabelClick();
    void WszystkieListClick();
    void WszystkieListDblClick();
    void ZablokowaneListDblClick();
    void AdresLabelClick();
    void OperatorzyListClick();
    void UstawDomyslnaClick();
    void KrajeListClick();
    void PrefiksyListClick();
    void DostepneListClick();
    void WybraneListClick();
    void DodajBtnClick();
    void UsunBtnClick();
    void GoraBtnClick();
    void DolBtnClick();
    void Szerokosc2EditChange(int value);
    void UzytkownicyBtnClick();
    void UaktualnijBtnClick();

    // The menu of "Bramki operatora:" ("Ustaw jako domyślną").
    QMenu* BramkiOperatoraMenu() const { return m_bramkiOperatoraMenu; }
    // The address "Adres WWW:" opens when clicked; empty without one.
    const QString& GatewayAddress() const { return m_address; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildGeneralTab();
    QWidget* buildGatewaysTab();
    QWidget* buildHintsTab();
    QWidget* buildColumnsTab();
    QWidget* buildProxyTab();
    QWidget* buildPrefixesTab();
    QWidget* buildOperatorsTab();
    QWidget* buildUpdatesTab();
    QCheckBox* flagBox(const char* key, const QString& caption, QWidget* parent);
    QListView* logoList(const char* name, TLogoListModel* model, QWidget* parent);
    void loadControls();
    void fillReferenceLists();

    TProfileContext& context() const;
    TKonfiguracja& config() const;
    void refillGateways();
    void refillBlocked();
    void refillOperatorGateways();
    void refillColumns();
    void moveChosen(int step);
    // Forgets every element shown (the profile is going away).
    void clearLists();

    TMainForm& m_main;
    TLogoPictures m_logos;
    QTabWidget* m_tabs = nullptr;
    QCheckBox* m_statystyki = nullptr;
    QCheckBox* m_autostart = nullptr;
    QCheckBox* m_proxy = nullptr;
    QList<QWidget*> m_proxyFields;
    THotKeyEdit* m_skrot = nullptr;
    QLineEdit* m_tlo = nullptr;
    QPlainTextEdit* m_dymki = nullptr;

    TLogoListModel* m_wszystkie = nullptr;
    TLogoListModel* m_zablokowane = nullptr;
    QListView* m_wszystkieList = nullptr;
    QListView* m_zablokowaneList = nullptr;
    QLabel* m_nazwa = nullptr;
    QLabel* m_platna = nullptr;
    QLabel* m_adres = nullptr;
    QPlainTextEdit* m_szczegoly = nullptr;
    QString m_address;

    TLogoListModel* m_operatorzy = nullptr;
    TLogoListModel* m_bramkiOperatora = nullptr;
    QListView* m_operatorzyList = nullptr;
    QListView* m_bramkiOperatoraList = nullptr;
    QMenu* m_bramkiOperatoraMenu = nullptr;

    TLogoListModel* m_kraje = nullptr;
    TLogoListModel* m_prefiksy = nullptr;
    QListView* m_krajeList = nullptr;
    QListView* m_prefiksyList = nullptr;
    QLabel* m_operator = nullptr;

    TLogoListModel* m_dostepne = nullptr;
    TLogoListModel* m_wybrane = nullptr;
    QListView* m_dostepneList = nullptr;
    QListView* m_wybraneList = nullptr;
    QComboBox* m_format = nullptr;
    QSpinBox* m_szerokosc = nullptr;
    QSpinBox* m_szerokosc2 = nullptr;

    bool m_closed = false;
};
