#pragma once
// Records the paint events that widgets receive and the regions they cover, so a view test can
// tell what a change repainted: nothing, a part, or the whole. Main thread only.

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <map>

namespace harlune::test {

class PaintRecorder final : public QObject {
public:
    void watch(QWidget& widget) {
        widget.installEventFilter(this);
        painted_[&widget];
    }
    // Paints each watched widget received since the last `clear`, and the union of their
    // regions in its own coordinates.
    int paints(const QWidget& widget) const { return painted_.at(&widget).paints; }
    QRegion region(const QWidget& widget) const { return painted_.at(&widget).region; }
    void clear() {
        for (auto& [widget, record] : painted_) {
            record = {};
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto found = painted_.find(static_cast<const QWidget*>(watched));
            if (found != painted_.end()) {
                ++found->second.paints;
                found->second.region += static_cast<QPaintEvent*>(event)->region();
            }
        }
        return false;
    }

private:
    struct Record {
        int paints = 0;
        QRegion region;
    };
    std::map<const QWidget*, Record> painted_;
};

} // namespace harlune::test
