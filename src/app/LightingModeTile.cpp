/*
 * Shows the lighting modes in two ways, a vertical slider over the energy modes and a grouped list
 * of buttons, between a tab bar and two action buttons. The setters store modes, selection, tab
 * and busy flags, and showState() derives the widgets' state from them. Clicks and slider moves
 * change none of these fields: they go out through the Actions callbacks, and the tile follows
 * when its owner calls a setter. The child classes here paint through PaintCache under keys made
 * of what they draw, while the tile itself paints the chrome, the tab highlight and the divider.
 */
#include "app/LightingModeTile.h"

#include "app/CapsuleButton.h"
#include "ui/ControlStyle.h"
#include "ui/PaintCache.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/SymbolPainter.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"
#include "ui/VerticalModeSlider.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

const QString kSlider = QStringLiteral("Slider");
const QString kSelected = QStringLiteral("Selected");
constexpr int tabHeight = 32;

struct GroupKey {
    const char* category;
    const char* label;
};
// The order here is the order of the groups in the list. A mode whose category matches none of
// these gets no button there.
constexpr GroupKey groupKeys[] = {{"general", "General"}, {"show", "Show"}, {"utility", "Utility"}};

// A tab's text; its highlight is painted by the tile, clipped to the tile's corners.
class TabButton final : public QAbstractButton {
public:
    TabButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        setFont(TextStyles::systemFont(11, FontWeight::medium));
        setMinimumHeight(tabHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }
    void setSelected(bool selected) {
        selected_ = selected;
        setAccessibleDescription(selected ? kSelected : QString());
        update();
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return {60, tabHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool dark = isDarkAppearance(*this);
        // The ink carries the selection into the cache key: full opacity when selected, 0.65
        // otherwise. Whatever else the drawing below comes to depend on must enter the key too, or
        // an old picture could be shown.
        const QColor ink =
            withOpacity(PlatformColors::label().resolve(dark), selected_ ? 1.0 : 0.65);
        const bool focus = showsFocusFrame(*this);
        // Repainted with the backdrop beneath it; the picture changes only with its state.
        const QByteArray key = "mode tab " + text().toUtf8() + '|' +
                               QByteArray::number(ink.rgba64()) + '|' + QByteArray::number(focus) +
                               (dark ? " dark" : " light") + '|' + font().key().toUtf8();
        PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
            into.setFont(font());
            into.setPen(ink);
            into.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
            if (focus) {
                into.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
                into.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
            }
        });
    }

private:
    bool selected_ = false;
};

// The energy names beside the slider, the top of its travel first, spread evenly over its height.
class EnergyLabels final : public QWidget {
public:
    // Keeps a reference to the tile, its ancestor, and reads modes and selection from it while
    // painting. It holds no copies, so showState() has to call update() on it after a change.
    // Mouse events pass through to the page beneath.
    explicit EnergyLabels(const LightingModeTile& tile, QWidget* parent)
        : QWidget(parent), tile_(tile) {
        setFont(TextStyles::systemFont(16, FontWeight::bold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool dark = isDarkAppearance(*this);
        const QList<LightingModeOption> energy = tile_.energyModes();
        const qsizetype n = energy.size();
        if (n == 0) {
            return;
        }
        std::vector<QColor> colours;
        QByteArray key = "energy labels " + font().key().toUtf8();
        for (qsizetype index = 0; index < n; ++index) {
            // The colours are worked out before the cache is asked because they are part of the
            // key: a selection between two modes can tint several names at once.
            colours.push_back(
                LightingModeTile::labelColor(int(index), tile_.selection(), energy, dark));
            key += '|' + energy[index].label.toUtf8() + '|' +
                   QByteArray::number(colours.back().rgba64());
        }
        // Repainted with the backdrop beneath it; the names change only with the selection.
        PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
            into.setRenderHint(QPainter::TextAntialiasing);
            into.setFont(font());
            const QFontMetricsF metrics(font());
            const double lineHeight = metrics.height();
            const double top = 8;
            // Height 200 and line height 20 leave room 164, so three rows start at 8, 90 and 172,
            // and the last ends at 192, 8 short of the edge. In a widget too low for that, room is
            // 0 and the rows all start at 8.
            const double room = std::max(0.0, height() - 16 - lineHeight);
            for (qsizetype r = 0; r < n; ++r) {
                // Rows run downwards while the slider's values run upwards: with three modes, row
                // 0 shows index 2 and row 2 shows index 0.
                const int index = int(n - 1 - r);
                // One label and no spacer: it sits at mid-height.
                const double y =
                    n == 1 ? (height() - lineHeight) / 2.0 : top + room * double(r) / double(n - 1);
                into.setPen(colours[std::size_t(index)]);
                const QString text =
                    metrics.elidedText(energy[index].label, Qt::ElideRight, width());
                into.drawText(QRectF(0, y, width(), lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            }
        });
    }

private:
    const LightingModeTile& tile_;
};

// One mode of the list: its name and, when chosen, a checkmark, on a rounded face.
class ModeButton final : public QAbstractButton {
public:
    ModeButton(const LightingModeOption& mode, QWidget* parent)
        : QAbstractButton(parent), id_(mode.id) {
        setText(mode.label);
        setAccessibleName(mode.label);
        setFont(TextStyles::systemFont(11, FontWeight::semibold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }
    const QString& id() const { return id_; }
    void setSelected(bool selected) {
        selected_ = selected;
        setAccessibleDescription(selected ? kSelected : QString());
        update();
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Of the added width, 16 is for the insets of 8 at each side and 16 for the checkmark,
        // which takes 15 (11 and a gap of 4). It is reserved for unselected buttons too, so
        // choosing a mode does not change the hint. The height exceeds 24 only when the font is
        // higher than 18.
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 16 + 16,
                std::max(24, int(std::ceil(metrics.height())) + 6)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool dark = isDarkAppearance(*this);
        const bool focus = showsFocusFrame(*this);
        // Repainted with the backdrop beneath it; the face changes only with its state.
        const QByteArray key = "mode button " + text().toUtf8() + '|' +
                               QByteArray::number(selected_) + QByteArray::number(isEnabled()) +
                               QByteArray::number(focus) + (dark ? " dark" : " light") + '|' +
                               font().key().toUtf8();
        PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
            into.setRenderHint(QPainter::Antialiasing);
            QPainterPath face;
            face.addRoundedRect(QRectF(rect()), 6, 6);
            const QColor label = PlatformColors::label().resolve(dark);
            into.fillPath(face, selected_ ? PlatformColors::controlAccent().resolve(dark)
                                          : withOpacity(label, 0.06));
            // White is for the accent face, the label colour for the faint one. Disabling fades
            // the text and the checkmark but not the face, so the chosen mode can still be made
            // out during an update.
            QColor ink = selected_ ? QColor(Qt::white) : label;
            if (!isEnabled()) {
                ink = withOpacity(ink, 0.45);
            }
            // For a width of 200 the inner area runs from 8 to 192. The checkmark, 11 wide, is
            // centred at 186.5 and the text ends at 177, which leaves it 169; unselected it has
            // the full 184.
            const QRectF inner = QRectF(rect()).adjusted(8, 0, -8, 0);
            double textRight = inner.right();
            if (selected_) {
                const double size = 11;
                SymbolPainter::paint(into, Symbol::checkmark,
                                     QPointF(inner.right() - size / 2, inner.center().y()), size,
                                     FontWeight::bold, ink);
                textRight -= size + 4;
            }
            into.setFont(font());
            into.setPen(ink);
            const QRectF textRect(inner.left(), inner.top(), textRight - inner.left(),
                                  inner.height());
            const QString shown =
                into.fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width()));
            into.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            if (focus) {
                into.setBrush(Qt::NoBrush);
                into.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
                into.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
            }
        });
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
            update();
        }
        QAbstractButton::changeEvent(event);
    }

private:
    QString id_;
    bool selected_ = false;
};

} // namespace

const QStringList& LightingModeTile::tabs() {
    static const QStringList names = {kSlider, QStringLiteral("Modes")};
    return names;
}

// Goes through the modes once for each group key, so the groups follow groupKeys whatever the
// order of the input. The stable sort keeps modes with equal orderIndex in input order. Groups
// without modes are left out: show 2, general 1, show 1 gives General with one mode, then Show
// with 1 before 2, and no Utility.
std::vector<LightingModeTile::Group>
LightingModeTile::groupedModes(const QList<LightingModeOption>& modes) {
    std::vector<Group> groups;
    for (const GroupKey& key : groupKeys) {
        Group group{QString::fromLatin1(key.label), QString::fromLatin1(key.category), {}};
        for (const LightingModeOption& mode : modes) {
            if (mode.category == group.category) {
                group.modes.append(mode);
            }
        }
        std::stable_sort(group.modes.begin(), group.modes.end(),
                         [](const LightingModeOption& a, const LightingModeOption& b) {
                             return a.orderIndex < b.orderIndex;
                         });
        if (!group.modes.isEmpty()) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Without energy modes the list is shown even on the Slider tab, since the slider would have
// nothing to select.
bool LightingModeTile::showsSlider(const QString& tab,
                                   const QList<LightingModeOption>& energyModes) {
    return tab == kSlider && !energyModes.isEmpty();
}

// Tints a name by its distance from the selection: the full tint at the selected position, fading
// evenly to plain ink at half the scale's length. With three modes that half is 1, so at position
// 0.5 indexes 0 and 1 get t = 0.5 and index 2 gets 0. In the light appearance t = 0.5 gives red
// 84/255 and opacity 0.9.
QColor LightingModeTile::labelColor(int index, const LightingModeSelection& selection,
                                    const QList<LightingModeOption>& energyModes,
                                    bool darkAppearance) {
    // A selection without a position among the energy modes is put far below them, so t falls
    // under 0 and the names stay in plain ink.
    const double p = selection.position(energyModes).value_or(-100.0);
    // Counting at least two modes keeps h at 0.5 or more, so a single mode brings no division by
    // zero.
    const double h = double(std::max<qsizetype>(energyModes.size(), 2) - 1) * 0.5;
    double t = 1.0 - std::abs(p - double(index)) / h;
    // Written as a negated test so that a NaN becomes 0 as well.
    if (!(t >= 0)) {
        t = 0;
    }
    const double b = darkAppearance ? 1.0 : 0.0;
    return QColor::fromRgbF(float(b + (168.0 / 255.0 - b) * t), float(b + (85.0 / 255.0 - b) * t),
                            float(b + (247.0 / 255.0 - b) * t), float(0.8 + 0.2 * t));
}

// Builds the fixed parts once and ends with showState(), which touches the tab buttons, slider,
// labels and capsules and so needs them all to exist. Each callback is tested before it is called:
// one left empty makes its control do nothing.
LightingModeTile::LightingModeTile(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setAccessibleName(QStringLiteral("Lighting mode"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(tileHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* tabBar = new QHBoxLayout;
    tabBar->setSpacing(0);
    for (const QString& tab : tabs()) {
        auto* button = new TabButton(tab, this);
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (actions_.onSelectTab) {
                actions_.onSelectTab(tab);
            }
        });
        tabBar->addWidget(button, 1);
        tabButtons_.append(button);
    }
    column->addLayout(tabBar);
    // The divider is painted by the tile under the tab bar; this keeps its point of room.
    column->addSpacing(1);

    // The slider page is added first and the list second; showState() picks them by index 0 and 1.
    content_ = new QStackedWidget(this);
    auto* sliderPage = new QWidget;
    auto* sliderRow = new QHBoxLayout(sliderPage);
    sliderRow->setContentsMargins(12, 12, 12, 12);
    sliderRow->setSpacing(6);
    slider_ = new VerticalModeSlider(sliderPage);
    slider_->setFixedWidth(sliderWidth);
    slider_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // energyModes_ is read when the slider moves, not when this is connected, so the value is
    // turned into a selection among the modes of that moment.
    connect(slider_, &VerticalModeSlider::userMoved, this, [this](double value) {
        if (actions_.onSelect) {
            actions_.onSelect(LightingModeSelection::at(value, energyModes_));
        }
    });
    sliderRow->addWidget(slider_);
    labels_ = new EnergyLabels(*this, sliderPage);
    sliderRow->addWidget(labels_, 1);
    content_->addWidget(sliderPage);

    list_ = new QScrollArea;
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    listPage_ = new QWidget;
    listColumn_ = new QVBoxLayout(listPage_);
    listColumn_->setContentsMargins(10, 10, 10, 10);
    listColumn_->setSpacing(6);
    listColumn_->addStretch(1);
    list_->setWidget(listPage_);
    // setWidget fills the page with the window colour; the tile's own face shows through.
    listPage_->setAutoFillBackground(false);
    content_->addWidget(list_);
    column->addWidget(content_, 1);

    auto* actionRow = new QHBoxLayout;
    actionRow->setContentsMargins(10, 10, 10, 10);
    actionRow->setSpacing(6);
    actionRow->addStretch(1);
    shift_ = new CapsuleButton(shiftCapsuleLabel(11), false, this);
    shift_->setToolTip(QStringLiteral("Shift lighting interpretation"));
    connect(shift_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onShift) {
            actions_.onShift();
        }
    });
    actionRow->addWidget(shift_);
    interpretation_ = new CapsuleButton({QString(), Symbol::listBulletIndent, 11}, false, this);
    interpretation_->setToolTip(QStringLiteral("View current interpretation"));
    interpretation_->setAccessibleName(QStringLiteral("View current interpretation"));
    connect(interpretation_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onOpenInterpretation) {
            actions_.onOpenInterpretation();
        }
    });
    actionRow->addWidget(interpretation_);
    actionRow->addStretch(1);
    column->addLayout(actionRow);

    showState();
}

QSize LightingModeTile::sizeHint() const {
    return {220, tileHeight};
}

bool LightingModeTile::isShowingSlider() const {
    return showsSlider(selectedTab_, energyModes_);
}

QStringList LightingModeTile::groupHeaders() const {
    QStringList texts;
    for (QWidget* header : headers_) {
        texts.append(static_cast<PlainTextLabel*>(header)->text());
    }
    return texts;
}

// An equal list returns early and keeps the buttons, and with them the keyboard focus. For a new
// list the order matters: showState() reads energyModes_, and the fresh buttons do not know the
// selection or the busy state until it has run.
void LightingModeTile::setModes(const QList<LightingModeOption>& modes) {
    if (modes == modes_) {
        return;
    }
    modes_ = modes;
    energyModes_ = LightingModeSelection::energyModes(modes_);
    rebuildList();
    showState();
}

void LightingModeTile::setSelection(const LightingModeSelection& selection) {
    if (selection == selection_) {
        return;
    }
    selection_ = selection;
    showState();
}

void LightingModeTile::setSelectedTab(const QString& tab) {
    if (tab == selectedTab_) {
        return;
    }
    selectedTab_ = tab;
    showState();
}

// Holds back the slider, the mode buttons and the shift button, while setIsShifting() holds back
// only the last.
void LightingModeTile::setIsUpdating(bool updating) {
    isUpdating_ = updating;
    showState();
}

void LightingModeTile::setIsShifting(bool shifting) {
    isShifting_ = shifting;
    showState();
}

// The widgets are deleted later, not on the spot, because a button's click can lead through
// onSelect to setModes() and back here while that button is still handling it.
void LightingModeTile::rebuildList() {
    for (QWidget* widget : headers_) {
        widget->deleteLater();
    }
    for (QAbstractButton* button : modeButtons_) {
        button->deleteLater();
    }
    // The old widgets stay in the layout until they are deleted. With the lists cleared,
    // showState() no longer reaches them, and the new ones, inserted from position 0, come ahead
    // of them.
    headers_.clear();
    modeButtons_.clear();
    // Header and buttons are direct children of one column, ahead of its closing stretch.
    int at = 0;
    for (const Group& group : groupedModes(modes_)) {
        auto* header = new PlainTextLabel(group.label.toUpper(), listPage_);
        header->setFont(TextStyles::systemFont(8, FontWeight::semibold));
        header->setColor(PlatformColors::secondaryLabel());
        listColumn_->insertWidget(at++, header);
        headers_.append(header);
        for (const LightingModeOption& mode : group.modes) {
            auto* button = new ModeButton(mode, listPage_);
            const QString id = mode.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                if (actions_.onSelect) {
                    actions_.onSelect(LightingModeSelection{id, std::nullopt, 0});
                }
            });
            listColumn_->insertWidget(at++, button);
            modeButtons_.append(button);
        }
    }
}

void LightingModeTile::showState() {
    for (QAbstractButton* button : tabButtons_) {
        static_cast<TabButton*>(button)->setSelected(button->text() == selectedTab_);
    }
    const bool slider = isShowingSlider();
    content_->setCurrentIndex(slider ? 0 : 1);

    const qsizetype n = energyModes_.size();
    // Four modes give a range of 0 to 3. With none or one it is 0 to 1, so it is not empty, and
    // the slider is disabled below. The range comes before the value, which belongs to the new
    // scale.
    slider_->setRange(0, double(std::max<qsizetype>(n, 2) - 1));
    slider_->setValue(selection_.position(energyModes_).value_or(0.0));
    slider_->setEnabled(!isUpdating_ && n >= 2);
    slider_->setValueDescription(selection_.label(modes_));
    labels_->update();

    for (QAbstractButton* button : modeButtons_) {
        auto* mode = static_cast<ModeButton*>(button);
        // A selection between two modes has modeTo set and marks no button, not even that of
        // modeId.
        mode->setSelected(!selection_.modeTo && selection_.modeId == mode->id());
        mode->setEnabled(!isUpdating_);
    }
    shift_->setEnabled(!isUpdating_ && !isShifting_ && !modes_.isEmpty());
    // Unlike the shift button, this one stays enabled during an update or a shift, as it only
    // opens a view.
    interpretation_->setEnabled(!modes_.isEmpty());
    update();
}

void LightingModeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(*this);
    const QRectF area(rect());
    // The chrome lies within the outline already; what follows is clipped to it.
    TileChrome::paint(painter, area, TilePalette::surface(), dark);
    QPainterPath outline;
    outline.addRoundedRect(area, cornerRadius, cornerRadius);
    // Without the clip, the highlight of an outer tab would stick out square beyond the tile's
    // rounded corner.
    painter.setClipPath(outline);
    for (QAbstractButton* button : tabButtons_) {
        if (static_cast<TabButton*>(button)->selected()) {
            painter.fillRect(
                QRectF(button->geometry()),
                withOpacity(PlatformColors::controlAccent().resolve(dark), dark ? 0.28 : 0.16));
        }
    }
    if (!tabButtons_.isEmpty()) {
        // QRect::bottom() is the last row inside the rectangle: a tab 32 high at the top ends at
        // 31, so the line is drawn at 32, in the point kept free by the spacing.
        const double y = tabButtons_.front()->geometry().bottom() + 1;
        painter.fillRect(QRectF(0, y, width(), 1), PlatformColors::separator().resolve(dark));
    }
}

void LightingModeTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
