/*
 * Turns groups of patched fixtures into a flat list of lines, running top to bottom, that
 * painting, hit testing, tool tips and the accessible rows all read. The lines hold indices into
 * groups_ rather than data, so the layout has to be rebuilt whenever the groups or the width
 * change and before anything reads it again. Pointer movement only emits signals naming the
 * section left or entered; the tint behind a section follows the highlighted group that is handed
 * back through setHoveredGroup.
 */
#include "ui/PatchTable.h"

#include "ui/DetailTable.h"
#include "ui/DynamicColor.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

// These vertical insets are whole numbers; with text heights rounded up and dividers 1 high, every
// line starts at a whole coordinate.
constexpr double headerVerticalInset = 8;
constexpr double groupHeaderTop = 10;
constexpr double groupHeaderBottom = 4;
constexpr double groupHeaderSpacing = 8;
constexpr double countHorizontalInset = 6;
constexpr double countVerticalInset = 1;
constexpr double rowVerticalInset = 5;
// Room below a section's last row. It lies inside the section's rectangle but in no line, which is
// why mouseMoveEvent looks at the sections as well as the lines.
constexpr double sectionBottom = 6;
constexpr double chipHorizontalInset = 6;
constexpr double chipVerticalInset = 2;
constexpr double disabledOpacity = 0.55;
constexpr double hoverTintOpacity = 0.08;
constexpr double chipFillOpacity = 0.14;

const QString kOverlapTip =
    QStringLiteral("Address range overlaps another fixture on this universe");

// Rounded up, so that a font 14.2 high takes 15 and fractions do not add up down the table.
double lineHeight(const QFont& font) {
    return std::ceil(QFontMetricsF(font).height());
}

// The heights of the line kinds, the same for every line of a kind.
struct Heights {
    // Content heights only: layoutFor adds the insets above and below each line. The chip and
    // count values already include the insets between a capsule's edge and its text.
    double columnHeader;
    double groupHeader;
    double plainRow;
    double chipRow;
    double chip;
    double count;
};

// Measured at the first call and kept for the rest of the process. A function's static rather than
// a global, because fonts can be measured only once the application object exists.
const Heights& heights() {
    static const Heights h = [] {
        Heights result{};
        const double chip = lineHeight(PatchTable::chipFont()) + 2 * chipVerticalInset;
        const double count = lineHeight(PatchTable::countFont()) + 2 * countVerticalInset;
        const double row = lineHeight(PatchTable::rowFont());
        result.columnHeader = lineHeight(DetailTable::columnTitleFont());
        result.groupHeader = std::max(lineHeight(PatchTable::groupNameFont()), count);
        // The status cell is 1 point high without a chip.
        result.plainRow = std::max(row, 1.0);
        result.chipRow = std::max(row, chip);
        result.chip = chip;
        result.count = count;
        return result;
    }();
    return h;
}

// Mixed case as rowText speaks it; chipRect and paintLine both turn it to upper case, and must
// keep doing the same so that the measured width fits the painted text.
QString chipText(PatchTable::Status status) {
    switch (status) {
    case PatchTable::Status::overlap:
        return QStringLiteral("Overlap");
    case PatchTable::Status::disabled:
        return QStringLiteral("Disabled");
    case PatchTable::Status::none:
        break;
    }
    return {};
}

const DynamicColor& chipColour(PatchTable::Status status) {
    return status == PatchTable::Status::overlap ? TilePalette::coral() : TilePalette::inkMuted();
}

QString number(std::int64_t value) {
    // Plain decimal digits, no grouping, whatever the locale.
    return QString::number(value);
}

} // namespace

QFont PatchTable::rowFont() {
    return TextStyles::monospacedDigits(TextStyles::systemFont(12));
}

QFont PatchTable::chipFont() {
    return TextStyles::tracked(TextStyles::systemFont(10, FontWeight::bold), 0.5);
}

QFont PatchTable::groupNameFont() {
    return TextStyles::systemFont(13, FontWeight::semibold);
}

QFont PatchTable::countFont() {
    return TextStyles::systemFont(11, FontWeight::semibold);
}

// Places six columns with five gaps from left to right. The name and the fixture type share
// equally what the fixed columns leave: if those and the gaps take 300 of 700 points, both get
// 200. In a narrower table the two shrink to 0 while the fixed columns keep their widths. The
// column header and the rows both go through here, which keeps titles and values aligned.
PatchTable::Cells PatchTable::cellsFor(const QRectF& content) {
    const double fixed = universeWidth + addressWidth + widthWidth + statusWidth;
    const double flexible = std::max(0.0, (content.width() - fixed - 5 * columnSpacing) / 2.0);
    Cells cells;
    double x = content.left();
    const auto take = [&x, &content](double width) {
        const QRectF cell(x, content.top(), width, content.height());
        x += width + columnSpacing;
        return cell;
    };
    cells.universe = take(universeWidth);
    cells.address = take(addressWidth);
    cells.width = take(widthWidth);
    cells.name = take(flexible);
    cells.fixtureType = take(flexible);
    cells.status = take(statusWidth);
    return cells;
}

// An overlap wins over being disabled, as a row has room for one chip. A fixture that is both
// shows the overlap chip, yet paintLine still fades its row because it reads isDisabled itself.
PatchTable::Status PatchTable::statusOf(const PatchFixture& fixture) {
    if (fixture.overlaps) {
        return Status::overlap;
    }
    return fixture.isDisabled ? Status::disabled : Status::none;
}

// Sized by its text, not by the cell: an advance of 51.3 gives 52 + 2 × 6 = 64 points, starting at
// the cell's left edge and centred in its height. Painting and the tool tip share this rectangle,
// so the tip answers exactly where the chip is drawn. Empty for a fixture without a status.
QRectF PatchTable::chipRect(Status status, const QRectF& cell) {
    if (status == Status::none) {
        return {};
    }
    const QString text = chipText(status).toUpper();
    const double width =
        std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(text)) + 2 * chipHorizontalInset;
    const double height = heights().chip;
    return {cell.left(), cell.center().y() - height / 2, width, height};
}

// Only a group with no name at all gets the fallback; a name that is present but empty is returned
// as it is.
QString PatchTable::groupTitle(const PatchGroup& group) {
    return group.name.value_or(QStringLiteral("Ungrouped"));
}

QString PatchTable::displayedName(const PatchFixture& fixture) {
    return fixture.name.isEmpty() ? QStringLiteral("—") : fixture.name;
}

// The row as accessibleRowName reports it, with the status last and only if there is one. An
// unnamed, overlapping fixture of type Wash at universe 2, address 17, width 8 reads "2, 17, 8, —,
// Wash, Overlap".
QString PatchTable::rowText(const PatchFixture& fixture) {
    QStringList parts{number(fixture.universe), number(fixture.address), number(fixture.width),
                      displayedName(fixture), fixture.fixtureType};
    const QString chip = chipText(statusOf(fixture));
    if (!chip.isEmpty()) {
        parts.append(chip);
    }
    return parts.join(QStringLiteral(", "));
}

// Stacks the lines from y = 0, in the order of the groups and their fixtures. That order matters:
// sectionAt, event and paintEvent run binary searches that need the bottoms to ascend. With a
// column title 14 high, the header takes 8 + 14 + 8 = 30, the first divider covers 30 to 31, and
// the first section starts at 31.
PatchTable::Layout PatchTable::layoutFor(const QList<PatchGroup>& groups, double width) {
    const Heights& h = heights();
    Layout layout;
    // One column header, then a divider and a group header per group besides its fixtures: groups
    // of 3 and 0 fixtures need 1 + 5 + 2 = 8 lines.
    std::size_t lineCount = 1;
    for (const PatchGroup& group : groups) {
        lineCount += 2 + std::size_t(group.fixtures.size());
    }
    layout.lines.reserve(lineCount);
    layout.sections.reserve(std::size_t(groups.size()));

    double y = 0;
    // Appends one line at the current y and moves y past it. The line's rect spans the full width,
    // insets included, for hit tests; content is the inner part that cellsFor divides into
    // columns.
    const auto add = [&](Line::Kind kind, double top, double contentHeight, double bottom,
                         int group, int fixture) {
        Line line;
        line.kind = kind;
        line.rect = QRectF(0, y, width, top + contentHeight + bottom);
        line.content =
            QRectF(sideInset, y + top, std::max(width - 2 * sideInset, 0.0), contentHeight);
        line.group = group;
        line.fixture = fixture;
        layout.lines.push_back(line);
        y += line.rect.height();
    };

    add(Line::Kind::columnHeader, headerVerticalInset, h.columnHeader, headerVerticalInset, -1, -1);
    for (int g = 0; g < groups.size(); ++g) {
        const PatchGroup& group = groups[g];
        // A divider above every section, the first one included.
        Line divider;
        divider.kind = Line::Kind::divider;
        divider.rect = QRectF(0, y, width, 1);
        divider.content = divider.rect;
        divider.group = g;
        layout.lines.push_back(divider);
        y += 1;

        // Taken after the divider, so the hover tint leaves the dividing line uncovered.
        const double sectionTop = y;
        add(Line::Kind::groupHeader, groupHeaderTop, h.groupHeader, groupHeaderBottom, g, -1);
        for (int f = 0; f < group.fixtures.size(); ++f) {
            const bool chip = statusOf(group.fixtures[f]) != Status::none;
            add(Line::Kind::fixture, rowVerticalInset, chip ? h.chipRow : h.plainRow,
                rowVerticalInset, g, f);
        }
        y += sectionBottom;
        layout.sections.push_back({QRectF(0, sectionTop, width, y - sectionTop), g});
    }
    layout.height = y;
    return layout;
}

PatchTable::PatchTable(QWidget* parent) : QWidget(parent) {
    installAccessibleRows();
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Even an empty table has its column header line, and so a height, from the start.
    relayout();
}

void PatchTable::setGroups(const QList<PatchGroup>& groups) {
    if (groups == groups_) {
        return;
    }
    // The groups must be stored before relayout, which reads them; updateGeometry then tells the
    // parent's layout that the height may have changed.
    groups_ = groups;
    relayout();
    updateGeometry();
    update();
    // The section under a still pointer may be another one now.
    if (underMouse()) {
        pointerMovedTo(sectionAt(mapFromGlobal(QCursor::pos())));
    }
}

// Changes the tint only and emits nothing, so a caller may answer sectionEntered by calling it
// without starting a loop.
void PatchTable::setHoveredGroup(const HighlightedGroup& group) {
    if (group == hovered_) {
        return;
    }
    hovered_ = group;
    update();
}

// While nothing is highlighted no group matches, not even the one without a name.
bool PatchTable::isHovered(const PatchGroup& group) const {
    return hovered_.has_value() && *hovered_ == group.name;
}

// Rebuilds the lines and, with them, the list that maps accessible rows to lines, skipping
// dividers. For one group of two fixtures the lines are header, divider, group header and two
// rows, so spokenLines_ holds 0, 2, 3, 4. The two must change together, or accessible rows would
// point at the wrong lines.
void PatchTable::relayout() {
    layout_ = layoutFor(groups_, width());
    spokenLines_.clear();
    for (std::size_t i = 0; i < layout_.lines.size(); ++i) {
        if (layout_.lines[i].kind != Line::Kind::divider) {
            spokenLines_.push_back(int(i));
        }
    }
}

int PatchTable::heightForWidth(int) const {
    // Every line's height is the same at every width.
    return int(std::ceil(layout_.height));
}

QSize PatchTable::sizeHint() const {
    return {480, heightForWidth(width())};
}

// The minimum height is that of the whole table, so a layout that honours it cuts off no rows; the
// width may shrink to nothing.
QSize PatchTable::minimumSizeHint() const {
    return {0, heightForWidth(width())};
}

// Returns a group's index, onDivider, or -1 for the column header and for places in no line.
int PatchTable::sectionAt(QPointF point) const {
    // Finds the first line whose bottom lies below the point. A point exactly on a boundary goes
    // to the lower line: with a header from 0 to 30, y = 30 finds the divider.
    const auto line = std::upper_bound(
        layout_.lines.begin(), layout_.lines.end(), point.y(),
        [](double y, const Line& candidate) { return y < candidate.rect.bottom(); });
    // The search compares heights only; this also turns away points beside the table and those in
    // the room under a section, for which it finds the next divider or the end.
    if (line == layout_.lines.end() || !line->rect.contains(point)) {
        return -1;
    }
    switch (line->kind) {
    case Line::Kind::columnHeader:
        return -1;
    case Line::Kind::divider:
        return onDivider;
    case Line::Kind::groupHeader:
    case Line::Kind::fixture:
        return line->group;
    }
    return -1;
}

// Emits only when the section changes. A divider leaves the state as it was, so crossing from one
// section to the next gives one sectionLeft and one sectionEntered, with no moment in between when
// no section is entered.
void PatchTable::pointerMovedTo(int section) {
    if (section == onDivider || section == pointerSection_) {
        return;
    }
    const int previous = pointerSection_;
    pointerSection_ = section;
    // Leaving first, then entering: the screen keeps the newer section whichever comes first.
    if (previous >= 0 && previous < groups_.size()) {
        emit sectionLeft(groups_[previous].name);
    }
    if (section >= 0) {
        emit sectionEntered(groups_[section].name);
    }
}

void PatchTable::mouseMoveEvent(QMouseEvent* event) {
    int section = sectionAt(event->position());
    // The room below a section's last row (its bottom inset) belongs to the section.
    if (section == -1) {
        for (const Section& candidate : layout_.sections) {
            if (candidate.rect.contains(event->position())) {
                section = candidate.group;
                break;
            }
        }
    }
    pointerMovedTo(section);
    QWidget::mouseMoveEvent(event);
}

// No further move events arrive once the pointer is outside, so the section it was in has to be
// left here.
void PatchTable::leaveEvent(QEvent* event) {
    pointerMovedTo(-1);
    QWidget::leaveEvent(event);
}

// Line rectangles and column widths depend on the width, so they are laid out afresh; the heights
// come out the same.
void PatchTable::resizeEvent(QResizeEvent* event) {
    relayout();
    QWidget::resizeEvent(event);
}

void PatchTable::changeEvent(QEvent* event) {
    // Colours are resolved while painting, so a change of appearance needs a repaint but no new
    // layout.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

bool PatchTable::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    auto* help = static_cast<QHelpEvent*>(event);
    const QPointF point = help->pos();
    const auto line = std::upper_bound(
        layout_.lines.begin(), layout_.lines.end(), point.y(),
        [](double y, const Line& candidate) { return y < candidate.rect.bottom(); });
    // The kind is checked before groups_ is read, because other lines carry no valid fixture
    // index.
    if (line != layout_.lines.end() && line->kind == Line::Kind::fixture &&
        line->rect.contains(point)) {
        const PatchFixture& fixture = groups_[line->group].fixtures[line->fixture];
        const Cells cells = cellsFor(line->content);
        const Status status = statusOf(fixture);
        // The fixture type answers over the full height of the row, insets included, and shows the
        // whole text, which the cell may have elided.
        if (QRectF(cells.fixtureType.left(), line->rect.top(), cells.fixtureType.width(),
                   line->rect.height())
                .contains(point)) {
            QToolTip::showText(help->globalPos(), fixture.fixtureType, this);
            return true;
        }
        if (status == Status::overlap && chipRect(status, cells.status).contains(point)) {
            QToolTip::showText(help->globalPos(), kOverlapTip, this);
            return true;
        }
    }
    // Takes down a tip left from another cell. Ignoring the event while returning true marks it as
    // seen but not used, so Qt can offer it to the parent widget.
    QToolTip::hideText();
    event->ignore();
    return true;
}

// Draws one line from its stored rectangles. The kinds set the fonts, pens and brushes they need
// themselves, so nothing depends on which line was drawn before.
void PatchTable::paintLine(QPainter& painter, const Line& line, bool dark) const {
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    switch (line.kind) {
    case Line::Kind::divider:
        DetailTable::paintDivider(painter, line.rect.top(), 0, line.rect.right(), dark);
        return;
    case Line::Kind::columnHeader: {
        const Cells cells = cellsFor(line.content);
        DetailTable::paintColumnTitle(painter, cells.universe, QStringLiteral("Univ"), dark);
        DetailTable::paintColumnTitle(painter, cells.address, QStringLiteral("Address"), dark);
        DetailTable::paintColumnTitle(painter, cells.width, QStringLiteral("Width"), dark);
        DetailTable::paintColumnTitle(painter, cells.name, QStringLiteral("Name"), dark);
        DetailTable::paintColumnTitle(painter, cells.fixtureType, QStringLiteral("Fixture type"),
                                      dark);
        return;
    }
    case Line::Kind::groupHeader: {
        const PatchGroup& group = groups_[line.group];
        painter.setFont(groupNameFont());
        const QFontMetricsF nameMetrics(painter.font());
        const QString count = number(group.fixtures.size());
        // A count 13.2 wide gives a capsule of 14 + 2 × 6 = 26. In a row of 300 the name may then
        // take 300 − 8 − 26 = 266; a name 80 wide puts the capsule 88 from the left, right behind
        // it rather than at the row's end.
        const double countWidth = std::ceil(QFontMetricsF(countFont()).horizontalAdvance(count)) +
                                  2 * countHorizontalInset;
        // The name gives way to the count capsule when the row is too narrow for both.
        const double nameRoom =
            std::max(0.0, line.content.width() - groupHeaderSpacing - countWidth);
        const QString name = nameMetrics.elidedText(groupTitle(group), Qt::ElideRight, nameRoom);
        const double nameWidth = std::min(std::ceil(nameMetrics.horizontalAdvance(name)), nameRoom);
        painter.setPen(TilePalette::ink().resolve(dark));
        painter.drawText(
            QRectF(line.content.left(), line.content.top(), nameWidth, line.content.height()),
            flags, name);

        const double height = heights().count;
        const QRectF capsule(line.content.left() + nameWidth + groupHeaderSpacing,
                             line.content.center().y() - height / 2, countWidth, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TilePalette::well().resolve(dark));
        painter.drawRoundedRect(capsule, height / 2, height / 2);
        painter.setFont(countFont());
        painter.setPen(TilePalette::inkMuted().resolve(dark));
        painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, count);
        return;
    }
    case Line::Kind::fixture: {
        const PatchFixture& fixture = groups_[line.group].fixtures[line.fixture];
        const Cells cells = cellsFor(line.content);
        // Saved and restored because of the opacity, which would otherwise fade the lines drawn
        // after a disabled fixture. It covers the entire row, chip included.
        painter.save();
        if (fixture.isDisabled) {
            painter.setOpacity(disabledOpacity);
        }
        painter.setFont(rowFont());
        const QFontMetricsF metrics(painter.font());
        const QColor ink = TilePalette::ink().resolve(dark);
        const QColor muted = TilePalette::inkMuted().resolve(dark);
        painter.setPen(ink);
        painter.drawText(cells.universe, flags, number(fixture.universe));
        painter.setPen(fixture.overlaps ? TilePalette::coral().resolve(dark) : ink);
        painter.drawText(cells.address, flags, number(fixture.address));
        painter.setPen(muted);
        painter.drawText(cells.width, flags, number(fixture.width));
        painter.setPen(ink);
        painter.drawText(
            cells.name, flags,
            metrics.elidedText(displayedName(fixture), Qt::ElideRight, cells.name.width()));
        painter.setPen(muted);
        // Elided in the middle, unlike the name, so that both the start and the end of a long type
        // stay readable.
        painter.drawText(
            cells.fixtureType, flags,
            metrics.elidedText(fixture.fixtureType, Qt::ElideMiddle, cells.fixtureType.width()));

        const Status status = statusOf(fixture);
        if (status != Status::none) {
            const QRectF chip = chipRect(status, cells.status);
            const QColor colour = chipColour(status).resolve(dark);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(colour, chipFillOpacity));
            painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
            painter.setFont(chipFont());
            painter.setPen(colour);
            painter.drawText(chip, Qt::AlignCenter | Qt::TextSingleLine,
                             chipText(status).toUpper());
        }
        painter.restore();
        return;
    }
    }
}

void PatchTable::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(DetailTable::clipFor(*this));
    const bool dark = isDarkAppearance(*this);
    const QRectF exposed(event->rect());

    const QColor tint = withOpacity(TilePalette::blueprintLine().resolve(dark), hoverTintOpacity);
    // The tints go first, as they lie behind the text of the lines.
    for (const Section& section : layout_.sections) {
        if (section.rect.intersects(exposed) && isHovered(groups_[section.group])) {
            painter.fillRect(section.rect, tint);
        }
    }

    // Starts at the first line reaching below the exposed top and stops at the first one starting
    // at or past its bottom, so a small repaint in a long table draws only the lines it touches.
    auto line = std::upper_bound(
        layout_.lines.begin(), layout_.lines.end(), exposed.top(),
        [](double y, const Line& candidate) { return y < candidate.rect.bottom(); });
    for (; line != layout_.lines.end() && line->rect.top() < exposed.bottom(); ++line) {
        paintLine(painter, *line, dark);
    }
}

int PatchTable::accessibleRowCount() const {
    return int(spokenLines_.size());
}

// Index 0 is the column header; group headers and fixtures follow in the order shown. An index out
// of range gives an empty name, as accessibleRowRect gives an empty rectangle.
QString PatchTable::accessibleRowName(int index) const {
    if (index < 0 || index >= accessibleRowCount()) {
        return {};
    }
    const Line& line = layout_.lines[std::size_t(spokenLines_[std::size_t(index)])];
    switch (line.kind) {
    case Line::Kind::columnHeader:
        return QStringLiteral("Univ, Address, Width, Name, Fixture type");
    case Line::Kind::groupHeader: {
        const PatchGroup& group = groups_[line.group];
        return groupTitle(group) + QStringLiteral(", ") + number(group.fixtures.size());
    }
    case Line::Kind::fixture:
        return rowText(groups_[line.group].fixtures[line.fixture]);
    // Never reached through spokenLines_, which holds no dividers; it completes the switch.
    case Line::Kind::divider:
        break;
    }
    return {};
}

QRect PatchTable::accessibleRowRect(int index) const {
    if (index < 0 || index >= accessibleRowCount()) {
        return {};
    }
    // In the widget's own coordinates, widened to whole numbers so that it still holds the entire
    // line.
    return layout_.lines[std::size_t(spokenLines_[std::size_t(index)])].rect.toAlignedRect();
}

} // namespace harlune
