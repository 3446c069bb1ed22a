#include "ui/Pictures.h"

QIcon ProgramIcon() {
    return {};
}
QIcon ToolbarIcon(TToolbarPicture) {
    return {};
}
QIcon TrayIcon(TTrayPicture) {
    return {};
}
