#pragma once

#include "notifier/profiles/pickedelement.h"

#include <QJsonArray>
#include <QString>
#include <QVariant>
#include <QWebEngineScript>

#include <optional>

namespace kwillwatch {

// The element picker's script lives in this world of the window's page,
// apart from the page's own scripts.
constexpr quint32 PickerWorld = QWebEngineScript::ApplicationWorld;

// The picker's script: it defines the picker in its world once per document
// and does nothing else until called (see elementpicker.js).
QString ElementPickerSource();
// The same, run in the main frame as each document is created, before the
// page's own scripts, so that its listeners see the user's clicks first.
QWebEngineScript ElementPickerUserScript();

// A call of one of the picker's methods with the given arguments, which go in
// as a JSON literal. It evaluates to null where the picker is missing (a
// document not made by the page's loads, such as a blank one), unless the
// picker's source is put first (withSource).
QString PickerCall(const QString &method, const QJsonArray &arguments = {},
                   bool withSource = false);

// A description the picker returned ({element, firstOfKind, count}, each
// {selector, count, value}; count may be left out) as the element picked on
// the given page; nothing when it is malformed. Values are capped.
std::optional<PickedElement> ParsePick(const QVariant &description, const QString &pageUrl,
                                       const QString &pageTitle);

} // namespace kwillwatch
