#pragma once

#include <memory>

#include <QDialog>

class TKonfiguracja;
class TNodeListModel;
class TxdataNode;

namespace Ui {
class TSzablonyForm;
}

// The user's message templates ("Szablony" of the configuration): add, change, delete, and pick
// one text to insert into a message.
class TSzablonyForm : public QDialog {
    Q_OBJECT

public:
    explicit TSzablonyForm(TKonfiguracja& config, QWidget* parent = nullptr);
    ~TSzablonyForm() override;

    QString Text() const { return m_text; }

    // The window, modal; true with the chosen text when it closed with "Wstaw".
    static bool Choose(TKonfiguracja& config, QString* text, QWidget* parent = nullptr);

private:
    void refill(const TxdataNode* select);
    void showTemplate(const TxdataNode* entry);
    TxdataNode* selected() const;
    void dodajClick();
    void zmienClick();
    void usunClick();
    void wstawClick();

    TKonfiguracja& m_config;
    std::unique_ptr<Ui::TSzablonyForm> m_ui;
    TNodeListModel* m_model = nullptr;
    QString m_text;
};
