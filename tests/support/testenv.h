#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points the per-user folders (XDG_CONFIG_HOME, XDG_RUNTIME_DIR) at a fresh
// private temporary folder for the lifetime of the object, and puts the old
// values back afterwards.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    IsolatedEnvironment(const IsolatedEnvironment &) = delete;
    IsolatedEnvironment &operator=(const IsolatedEnvironment &) = delete;

    QString root() const { return dir.path(); }
    QString configHome() const { return dir.path() + QStringLiteral("/config"); }
    QString runtimeDir() const { return dir.path() + QStringLiteral("/runtime"); }

private:
    QTemporaryDir dir;
    QByteArray oldConfig, oldRuntime;
    bool hadConfig = false, hadRuntime = false;
};

// Folder of the built programs (<build>/bin), from KW_BUILD_DIR set by CTest.
QString builtProgram(const QString &name);
