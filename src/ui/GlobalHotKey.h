#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

// The system-wide hot key of the main window. The code is the stored "Skrot" value: low byte
// the Windows virtual-key code, bit 13 (8192) Shift, bit 14 (16384) Ctrl, bit 15 (32768) Alt,
// bit 16 (65536) the Windows (Super) key. On X11 the key is grabbed on the root window and
// seen through the native event filter; where the session offers no global shortcuts
// Register fails with a reason the program logs.
class TGlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit TGlobalHotKey(QObject* parent = nullptr);
    ~TGlobalHotKey() override;

    // Removes any key registered before, then registers this one. False with the reason in
    // error (Polish, for the log pane) when it cannot be.
    bool Register(int code, QString* error);
    void Unregister();
    bool IsRegistered() const { return m_registered; }

    // How the platform names the combination, e.g. "Ctrl+Alt+S".
    static QString Describe(int code);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void Pressed();

private:
    bool m_registered = false;
    unsigned m_keycode = 0;
    unsigned m_modifiers = 0;
};
