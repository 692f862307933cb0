/*
 * Keeps the message twice: as UTF-8 for what(), unchanged for message().
 */
#include "common/error.h"

namespace kw {

Error::Error(const QString &message) : std::runtime_error(message.toStdString()), text(message) {}

} // namespace kw
