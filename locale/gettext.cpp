#include "gettext.h"

QString _(const QString &text)
{
    return text;
}

void TranslateComponent(QObject *)
{
}
