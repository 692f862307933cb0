/*
 * Carries SIGTERM and SIGINT into the Qt event loop: the handler writes a byte to a socket pair,
 * and a notifier on the other end emits stopRequested().
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kwsim {

namespace {

// Global because a signal handler receives no object pointer; end 0 is read, end 1 written.
int pipeFds[2] = {-1, -1};

// Only async-signal-safe work here; the event loop reads the byte.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0)
        throw std::runtime_error("socketpair failed");
    notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Takes the byte out, or the notifier would keep firing.
        [[maybe_unused]] const auto got = ::read(pipeFds[0], &byte, 1);
        emit stopRequested();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

StopSignals::~StopSignals()
{
    // Default handling returns before the descriptors close, so a late signal cannot write to a
    // closed one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete notifier;
    notifier = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

} // namespace kwsim
