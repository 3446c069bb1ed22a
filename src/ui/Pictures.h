#pragma once

#include <QIcon>
#include <QString>

// The program's own pictures, drawn as SVG and built into the program: clear at 64 px on the
// toolbar and at 22 px in the tray.
enum class TToolbarPicture {
    Wyslij,
    Zatrzymaj,
    NowySms,
    Archiwum,
    Kontakty,
    Uzytkownicy,
    Konfiguracja,
    OProgramie,
    CentrumObslugi,
};

// The three pictures of the tray icon, in the numbering the main window keeps.
enum class TTrayPicture { Normal = 0, Failures = 1, AllSent = 2 };

QIcon ProgramIcon();
QIcon ToolbarIcon(TToolbarPicture picture);
QIcon TrayIcon(TTrayPicture picture);

// The resource path of each picture's SVG source (":/icons/…").
QString ProgramPicturePath();
QString ToolbarPicturePath(TToolbarPicture picture);
QString TrayPicturePath(TTrayPicture picture);
