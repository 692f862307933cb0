/*
 * Makes random GUIDs through QUuid, raising its lower-case hex to capitals.
 */
#include "updater/guid.h"

#include <QUuid>

namespace relayne {

QString NewGuidString()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return {};
    return id.toString(QUuid::WithBraces).toUpper();
}

} // namespace relayne
