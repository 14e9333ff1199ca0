/*
 * Joins the platform's generic per-user config folder and a fixed relative file path.
 */
#include "relay/app/settings_file.h"

#include <QStandardPaths>

namespace noterelay {

QString defaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Ormel/MidiPortSettings.ini");
}

}  // namespace noterelay
