#include "ui/GlobalHotKey.h"

TGlobalHotKey::TGlobalHotKey(QObject* parent) : QObject(parent) {}
TGlobalHotKey::~TGlobalHotKey() = default;
bool TGlobalHotKey::Register(int, QString* error) {
    if (error)
        *error = QStringLiteral("Skrót klawiszowy nie jest jeszcze obsługiwany.");
    return false;
}
void TGlobalHotKey::Unregister() {}
QString TGlobalHotKey::Describe(int) {
    return {};
}
bool TGlobalHotKey::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    return false;
}
