#pragma once
// A detail screen that so far shows only its header: the Back button and the screen's title over
// the lighting-plot backdrop. The screens whose content is yet to come derive from it, so the
// router, the menus and the way back already work for them. Main thread only.

#include "ui/DetailScreenFrame.h"

namespace harlune {

class TitledScreenFrame : public DetailScreenFrame {
    Q_OBJECT

public:
    PlainTextLabel* titleLabel() const { return title_; }

protected:
    TitledScreenFrame(AppModel& model, const QString& title, std::function<void()> onBack,
                      QWidget* parent);

private:
    PlainTextLabel* title_ = nullptr;
};

} // namespace harlune
