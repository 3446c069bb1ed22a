#pragma once

#include <memory>

#include <QDialog>

#include "messages/SmsFileFormat.h"

class QAction;
class QMenu;
class TArchiveListModel;
class TProfileContext;
class TxdataNode;

namespace Ui {
class TArchiwumForm;
}

// The archive window "Kurinos R2 - Archiwum": the sent messages newest first with the selected
// one's text below, sorting of the stored order, deleting, copying back to the queue, export and
// import, and the two statistics windows. It works on the profile's one archive tree, which a
// send run ending meanwhile also appends to, and writes it back when it closes.
class TArchiwumForm : public QDialog {
    Q_OBJECT

public:
    explicit TArchiwumForm(TProfileContext& context, QWidget* parent = nullptr);
    ~TArchiwumForm() override;

    // The entry of the selected row; none without.
    TxdataNode* SelectedEntry() const;
    TArchiveListModel& Model() const { return *m_model; }

    // Handlers, named after the menu item and its event.
    void BramkiClick();
    void DatyWyslaniaClick();
    void OdbiorcyClick();
    void SkasujClick();
    void SkasujWszystkieClick();
    void KopiujDoSkrzynkiClick();
    void EksportKCSVClick();
    void EksportTabClick();
    void ImportKCSVClick();
    void ImportTabClick();
    void StatystykiArchiwumClick();
    void StatystykiOgolneClick();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    QAction* addAction(QMenu* menu, const char* name, const QString& text,
                       void (TArchiwumForm::*handler)());
    void showSelectedText();
    void fitColumns();
    bool sendRunActive() const;
    void exportTo(TSmsFileFormat format);
    void importFrom(TSmsFileFormat format);

    std::unique_ptr<Ui::TArchiwumForm> m_ui;
    TProfileContext& m_context;
    TArchiveListModel* m_model = nullptr;
    QMenu* m_popup = nullptr;
    bool m_columnsFitted = false;
};
