/*
 * Carries a quit signal from the handler into the Qt event loop: onQuitSignal writes its number to
 * one end of a socket pair, the notifier on the other end wakes the loop, and readSignal announces
 * it and quits. The pair sits at file level because a handler gets no object to work on.
 */
#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harlune {

namespace {

// The write end is used by the handler only; plain ints are async-signal-safe to read.
std::array<int, 2> pipeEnds{-1, -1};
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

void onQuitSignal(int number) {
    // The interrupted code may still have to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full socket means a quit is already on its way.
    (void)!::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // A refused second instance keeps a null notifier_, so its destructor leaves the first one's
    // handlers alone.
    if (pipeEnds[0] >= 0) {
        qWarning("QuitSignals: already installed");
        return;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        qWarning("QuitSignals: no socket pair; SIGINT and SIGTERM end the program without its "
                 "termination steps");
        return;
    }
    // Set before the handlers go in, so the first signal finds its descriptor.
    pipeEnds = {ends[0], ends[1]};
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInterrupt);
    ::sigaction(SIGTERM, &action, &previousTerminate);

    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
}

QuitSignals::~QuitSignals() {
    if (notifier_ == nullptr) {
        return;
    }
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds = {-1, -1};
}

void QuitSignals::readSignal() {
    unsigned char byte = 0;
    int last = 0;
    // Reads until the non-blocking socket is empty: SIGINT (2) and SIGTERM (15) waiting together
    // give one received(15).
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0) {
        emit received(last);
        QCoreApplication::quit();
    }
}

} // namespace harlune
