#pragma once
// SIGINT and SIGTERM quit the application through its event loop, the way "Quit Vantrel" does,
// so the termination steps run and a recording is finalised. The handler only writes one byte to
// a socket pair; the event loop reads it and quits. One instance at a time, made on the main
// thread after the application object; destroying it puts the previous handlers back.

#include <QObject>

class QSocketNotifier;

namespace harlune {

class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the handlers are installed.
    bool isActive() const { return notifier_ != nullptr; }

signals:
    // A quit signal arrived; emitted on the main thread just before the application is asked
    // to quit.
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace harlune
