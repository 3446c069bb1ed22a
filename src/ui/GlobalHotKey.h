#pragma once

#include <QAbstractNativeEventFilter>
#include <QKeyCombination>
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
    static constexpr int kShift = 8192;
    static constexpr int kCtrl = 16384;
    static constexpr int kAlt = 32768;
    static constexpr int kSuper = 65536;

    explicit TGlobalHotKey(QObject* parent = nullptr);
    ~TGlobalHotKey() override;

    // Removes any key registered before, then registers this one. False with the reason in
    // error (Polish, for the log pane) when it cannot be.
    bool Register(int code, QString* error);
    void Unregister();
    bool IsRegistered() const { return m_registered; }

    // How the platform names the combination, e.g. "Ctrl+Alt+S".
    static QString Describe(int code);
    // The X keysym of a Windows virtual-key code; 0 for a key without one.
    static quint32 KeysymOfVirtualKey(int virtualKey);
    // The code of a key pressed with its modifiers (as a shortcut field receives it); 0 when the
    // key has no Windows virtual-key code (a modifier alone, a letter outside ASCII).
    static int CodeOfKey(QKeyCombination key);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void Pressed();

private:
    // The grabs of the key with and without the lock modifiers (Caps Lock, Num Lock), which
    // the X server treats as different combinations.
    QList<unsigned> lockVariants() const;
    void ungrab(const QList<unsigned>& modifierSets);

    bool m_registered = false;
    unsigned m_keycode = 0;
    unsigned m_modifiers = 0;
    unsigned m_numLockMask = 0;
    unsigned m_root = 0;
};
