/*
 * Points two XDG variables of the whole process at folders under a temporary directory and puts
 * them back on destruction. A flag kept beside each old value tells an unset variable from an
 * empty one, which qgetenv alone cannot.
 */
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTest>

IsolatedEnvironment::IsolatedEnvironment()
{
    hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QDir().mkpath(configHome());
    QDir().mkpath(runtimeDir());
    // mkpath leaves the mode to the umask; code that insists on a private runtime folder needs
    // exactly 0700.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    // The browser engine lets go of its profile files a moment after the
    // window is gone: give it that moment before cleaning up.
    dir.setAutoRemove(false);
    // At most 30 tries, 100 ms apart; qWait keeps events running meanwhile.
    for (int i = 0; i < 30 && !QDir(dir.path()).removeRecursively(); ++i)
        QTest::qWait(100);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

QString builtProgram(const QString &name)
{
    const QString build = qEnvironmentVariable("KW_BUILD_DIR");
    return build + QStringLiteral("/bin/") + name;
}
