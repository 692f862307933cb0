// A notifier start as far as the one-instance check, as its own process:
// prints "first" or "another"; as the first it prints "show" for every later
// start and runs until its standard input closes. With "lock" it only takes
// the check's lock and keeps it, to be killed holding it.
#include "notifier/desktop/singleinstance.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using kwillwatch::SingleInstance;

namespace {
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = app.arguments().value(1);
    if (app.arguments().value(2) == QLatin1String("lock")) {
        QLockFile lock(path + QStringLiteral(".lock"));
        if (!lock.tryLock(0))
            return 1;
        say("locked");
        ::pause();
        return 0;
    }
    SingleInstance instance(path);
    const QString asked = app.arguments().value(2);
    const SingleInstance::Role role =
        instance.claim(asked == QLatin1String("refresh")    ? SingleInstance::Refresh
                       : asked == QLatin1String("profiles") ? SingleInstance::Profiles
                                                            : SingleInstance::Show);
    say(role == SingleInstance::First     ? "first"
        : role == SingleInstance::Another ? "another"
                                          : "alone");
    if (role != SingleInstance::First)
        return 0;
    QObject::connect(&instance, &SingleInstance::showRequested, [] { say("show"); });
    QObject::connect(&instance, &SingleInstance::refreshRequested, [] { say("refresh"); });
    QObject::connect(&instance, &SingleInstance::profilesRequested, [] { say("profiles"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
