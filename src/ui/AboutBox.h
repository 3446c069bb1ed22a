#pragma once

#include <QDialog>

// "Kurinos R2 - O programie": the program's name and version, what it does, the vendor's site
// and the libraries it is built on with their licences.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Shows the box modally.
    static void Show(QWidget* parent = nullptr);
};
