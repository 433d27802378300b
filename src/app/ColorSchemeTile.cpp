/*
 * Combines a gradient background, a caption, a theme menu and a shift button into one fixed-height
 * tile. The setters store their input, return early when nothing changed, and pass the rest to
 * showSelection, which updates the menu text, the check mark, the enabled state and the background
 * together. A new theme list also rebuilds the menu first, because the check mark is placed by
 * matching positions in the list and in the action group. Live colours touch only the background.
 * User picks leave through the callbacks and do not change the stored selection; the owner does
 * that through setSelectedThemeName.
 */
#include "app/ColorSchemeTile.h"

#include "app/CapsuleButton.h"
#include "app/CapsuleMenu.h"
#include "app/ThemeGradientBackground.h"
#include "ui/TextStyles.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace harlune {

namespace {

const QString kTitle = QStringLiteral("Color scheme");

// "COLOR" in white over the artwork, lifted by a soft shadow below it.
class ColorCaption final : public QWidget {
public:
    explicit ColorCaption(QWidget* parent) : QWidget(parent) {
        setFont(TextStyles::tracked(TextStyles::systemFont(12, FontWeight::semibold), 0.8));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The caption lies over the tile and takes no input, so mouse events go to the widget
        // beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The two extra units of height are room for the shadow. The text is centred in height() -
        // 2 and its lowest pass is shifted by 1.6, which still fits inside the widget.
        return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
    }
    static QString text() { return QStringLiteral("Color").toUpper(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        const QRectF area(0, 0, width(), height() - 2);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        // A two-point blur has no cheap painter form: two offset passes stand in for it.
        painter.setPen(grey(0.0, 0.45 * 0.5));
        painter.drawText(area.translated(0, 1), flags, text());
        painter.drawText(area.translated(0, 1.6), flags, text());
        painter.setPen(grey(1.0, 0.78));
        painter.drawText(area, flags, text());
    }
};

} // namespace

std::optional<ThemeOption> ColorSchemeTile::selectedTheme(const QList<ThemeOption>& themes,
                                                          const QString& name) {
    // With themes Dawn and Dusk, the name Dusk gives Dusk, while an unknown or empty name falls
    // through to Dawn. The tile can therefore show a theme that was never set by name.
    for (const ThemeOption& theme : themes) {
        if (theme.name == name) {
            return theme;
        }
    }
    if (themes.isEmpty()) {
        return std::nullopt;
    }
    return themes.front();
}

ColorSchemeTile::ColorSchemeTile(Scheduler& scheduler,
                                 std::function<void(const QString&)> onSelectTheme,
                                 std::function<void()> onShift, QWidget* parent)
    : QWidget(parent), onSelectTheme_(std::move(onSelectTheme)) {
    setAccessibleName(kTitle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(tileHeight);

    // The background is not part of the layout below. It sits at the bottom of the stacking order
    // and resizeEvent gives it the tile's whole area.
    background_ = new ThemeGradientBackground(scheduler, this);
    background_->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    caption_ = new ColorCaption(this);
    column->addWidget(caption_, 0, Qt::AlignLeft);

    // The menu is created without a parent and handed to CapsuleMenu, which adopts it. The action
    // group is a child of the menu, so both are destroyed together.
    auto* menu = new QMenu;
    menu->setTitle(kTitle);
    entries_ = new QActionGroup(menu);
    entries_->setExclusive(true);
    menu_ = new CapsuleMenu(QStringLiteral("—"), true, menu, this);
    menu_->setAccessibleName(kTitle);
    column->addWidget(menu_, 0, Qt::AlignLeft);
    column->addStretch(1);

    shift_ = new CapsuleButton(shiftCapsuleLabel(12), true, this);
    shift_->setToolTip(QStringLiteral("Shift the current colors"));
    shift_->setAccessibleName(QStringLiteral("Shift colors"));
    connect(shift_, &QAbstractButton::clicked, this, [onShift = std::move(onShift)] {
        // An empty std::function throws when called, so a tile built without a callback ignores
        // the press.
        if (onShift) {
            onShift();
        }
    });
    column->addWidget(shift_, 0, Qt::AlignLeft);

    // Both calls use the menu, the shift button and the background, so they come after all of
    // these exist. With no themes yet, this leaves a dash and disabled controls.
    rebuildMenu();
    showSelection();
}

QSize ColorSchemeTile::sizeHint() const {
    return {280, tileHeight};
}

std::optional<ThemeOption> ColorSchemeTile::selectedTheme() const {
    return selectedTheme(themes_, selectedThemeName_);
}

void ColorSchemeTile::setThemes(const QList<ThemeOption>& themes) {
    if (themes == themes_) {
        return;
    }
    themes_ = themes;
    rebuildMenu();
    showSelection();
}

void ColorSchemeTile::setSelectedThemeName(const QString& name) {
    if (name == selectedThemeName_) {
        return;
    }
    selectedThemeName_ = name;
    showSelection();
}

void ColorSchemeTile::setIsUpdating(bool updating) {
    if (updating == isUpdating_) {
        return;
    }
    isUpdating_ = updating;
    showSelection();
}

void ColorSchemeTile::setLiveScheme(const QList<ThemePaletteColor>& live) {
    if (live == live_) {
        return;
    }
    live_ = live;
    background_->setInputs(selectedTheme(), live_);
}

void ColorSchemeTile::rebuildMenu() {
    QMenu* menu = menu_->menu();
    // actions() returns a list by value, so removing entries does not disturb the loop. Deletion
    // is deferred because a pick may lead to new themes while that entry's own triggered signal is
    // still being sent.
    for (QAction* entry : entries_->actions()) {
        entries_->removeAction(entry);
        menu->removeAction(entry);
        entry->deleteLater();
    }
    for (const ThemeOption& theme : themes_) {
        QString title = theme.name;
        // A single ampersand in a menu title marks a shortcut letter and is not shown. "Rock &
        // Roll" becomes "Rock && Roll" here and displays as written, while the callback still gets
        // the plain name.
        title.replace(u'&', QStringLiteral("&&"));
        QAction* entry = menu->addAction(title);
        entry->setCheckable(true);
        entries_->addAction(entry);
        const QString name = theme.name;
        // The name is captured by value, so it stays valid when themes_ is replaced. triggered is
        // not sent by setChecked, so marking an entry in showSelection does not report a pick.
        connect(entry, &QAction::triggered, this, [this, name] {
            if (onSelectTheme_) {
                onSelectTheme_(name);
            }
        });
    }
}

void ColorSchemeTile::showSelection() {
    const std::optional<ThemeOption> theme = selectedTheme();
    menu_->setValue(theme ? theme->name : QStringLiteral("—"));
    menu_->setAccessibleDescription(theme ? theme->name : QString());
    // The mark goes on the first entry of the shown name; duplicates after it stay unmarked.
    const QList<QAction*> entries = entries_->actions();
    // With Dawn, Dusk, Dusk and the name Dusk, marked becomes 1 and the third entry stays clear.
    // Without a theme it stays -1, which matches no entry.
    qsizetype marked = -1;
    for (qsizetype i = 0; i < themes_.size() && theme; ++i) {
        if (themes_[i].name == theme->name) {
            marked = i;
            break;
        }
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i]->setChecked(i == marked);
    }
    const bool enabled = !isUpdating_ && !themes_.isEmpty();
    menu_->setEnabled(enabled);
    shift_->setEnabled(enabled);
    background_->setInputs(theme, live_);
}

void ColorSchemeTile::resizeEvent(QResizeEvent* event) {
    background_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void ColorSchemeTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
