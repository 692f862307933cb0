#pragma once

#include <QByteArray>
#include <QString>

// Compiles .po text with msgfmt; empty when msgfmt fails.
QByteArray compilePo(const QByteArray &po);

// A minimal .po with the given header Content-Type and entries "key\ntext\n...".
QByteArray poText(const QByteArray &contentType,
                  const QList<QPair<QByteArray, QByteArray>> &entries);

// The same catalog in the other byte order.
QByteArray swapByteOrder(const QByteArray &mo);

// Writes bytes to path; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// A stand-in executable: some bytes, the catalog marker with offset 0, more bytes.
QByteArray fakeExecutable();

// The shipped catalog source of a program ("notifier" or "updater").
QString shippedPo(const QString &program);
