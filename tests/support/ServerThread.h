#pragma once
// A test server's object on a thread of its own, so a test that blocks while it waits for the
// code under test never holds back the server's answers. `Server` is a QObject with a
// `shutdown()` that closes what it has open; the owner calls stop() in its destructor.

#include <QMetaObject>
#include <QString>
#include <QThread>

#include <memory>

namespace harlune::test {

template <typename Server> class ServerThread {
public:
    ServerThread() = default;
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    bool running() const { return server_ != nullptr; }

    // Moves `server` onto a new thread named `name` and runs `listen(server)` there. When that
    // fails, the thread and the server are gone again.
    template <typename Listen> bool start(const QString& name, Server* server, Listen listen) {
        thread_ = std::make_unique<QThread>();
        thread_->setObjectName(name);
        thread_->start();
        server_ = server;
        server_->moveToThread(thread_.get());
        bool listening = false;
        QMetaObject::invokeMethod(
            server_, [this, &listening, &listen] { listening = listen(*server_); },
            Qt::BlockingQueuedConnection);
        if (!listening) {
            stop();
        }
        return listening;
    }

    // Runs `job(server)` on the server's thread and waits for it; nothing while not running.
    template <typename Job> void run(Job job) {
        if (server_ != nullptr) {
            QMetaObject::invokeMethod(
                server_, [this, &job] { job(*server_); }, Qt::BlockingQueuedConnection);
        }
    }

    void stop() {
        if (server_ == nullptr) {
            return;
        }
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            server_,
            [this, home] {
                server_->shutdown();
                server_->moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        delete server_;
        server_ = nullptr;
        thread_.reset();
    }

private:
    std::unique_ptr<QThread> thread_;
    Server* server_ = nullptr; // lives on thread_
};

} // namespace harlune::test
