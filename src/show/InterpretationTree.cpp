#include "show/InterpretationTree.h"

#include "core/JsonRead.h"
#include "core/JsonTree.h"
#include "core/TextRules.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlune {

namespace {

QList<InterpretationRow> combineOwnedRows(QList<InterpretationRow> rows);

// The payload's reading rules: a member counts only when it has exactly the stated JSON type,
// and an array only when every element has the stated type.

using Value = JsonTree::Value;

QString stringOr(const Value& value, const QString& fallback) {
    return JsonRead::asString(value).value_or(fallback);
}

JsonTree::Array objectsOrNone(const Value& value) {
    const JsonTree::Array array = value.toArray();
    for (const Value element : array) {
        if (!element.isObject()) {
            return {};
        }
    }
    return array;
}

QStringList stringsOrNone(const Value& value) {
    const JsonTree::Array array = value.toArray();
    QStringList strings;
    strings.reserve(array.size());
    for (const Value element : array) {
        if (!element.isString()) {
            return {};
        }
        strings.append(element.toString());
    }
    return strings;
}

// A text that repeats from row to row (a category, a fixture label): one shared QString for
// each of the first few distinct ASCII texts, where every row would otherwise build its own.
class RepeatedText {
public:
    QString orFallback(const Value& value, const QString& fallback) {
        if (!value.isString()) {
            return fallback;
        }
        for (const Seen& seen : seen_) {
            if (value.isString(seen.ascii)) {
                return seen.text;
            }
        }
        QString text = value.toString();
        if (seen_.size() < 8) {
            const QByteArray latin1 = text.toLatin1();
            if (QLatin1StringView(latin1) == text &&
                std::all_of(latin1.begin(), latin1.end(), [](char c) { return c >= 0; })) {
                seen_.push_back({latin1.toStdString(), text});
            }
        }
        return text;
    }

private:
    struct Seen {
        std::string ascii;
        QString text;
    };
    std::vector<Seen> seen_;
};

// The texts shared by the rows of one payload.
struct SharedTexts {
    RepeatedText categories;
    RepeatedText fixtureLabels;
};

constexpr std::array<std::string_view, 5> interpreterKeys{"kind", "label", "category",
                                                          "fixture_label", "fixtures"};

std::optional<InterpretationRow> rowFrom(const JsonTree::Object& interpreter, SharedTexts& shared) {
    const auto [kind, label, category, fixtureLabel, fixtures] =
        interpreter.values(interpreterKeys);
    if (!kind.isString("interpreter")) {
        return std::nullopt;
    }
    InterpretationRow row;
    row.parts.append({stringOr(label, QStringLiteral("(unnamed)")),
                      shared.categories.orFallback(category, QStringLiteral("Animation"))});
    row.fixtureLabel = shared.fixtureLabels.orFallback(fixtureLabel, QString());
    row.fixtureIds = stringsOrNone(fixtures);
    return row;
}

constexpr std::array<std::string_view, 3> groupKeys{"kind", "label", "children"};

std::optional<InterpretationGroup> groupFrom(const JsonTree::Object& child, SharedTexts& shared) {
    const auto [kind, label, children] = child.values(groupKeys);
    if (!kind.isString("group")) {
        return std::nullopt;
    }
    const JsonTree::Array interpreters = objectsOrNone(children);
    QList<InterpretationRow> rows;
    rows.reserve(interpreters.size());
    for (const Value interpreter : interpreters) {
        if (std::optional<InterpretationRow> row = rowFrom(interpreter.toObject(), shared)) {
            rows.append(std::move(*row));
        }
    }
    return InterpretationGroup{stringOr(label, QStringLiteral("ungrouped")),
                               combineOwnedRows(std::move(rows))};
}

using ComposedIds = QVarLengthArray<QString, 8>;
using IdOrder = QVarLengthArray<qsizetype, 8>;

// The ids' order by canonical code point order, ties kept in list order. Each id is composed
// once into `composed`, not in every comparison of the sort.
IdOrder canonicalOrder(const QStringList& ids, ComposedIds& composed) {
    composed.reserve(ids.size());
    for (const QString& id : ids) {
        composed.append(TextRules::canonicallyComposed(id));
    }
    IdOrder order(ids.size());
    std::iota(order.begin(), order.end(), 0);
    const auto before = [&composed](qsizetype a, qsizetype b) {
        return TextRules::codePointCompare(composed[a], composed[b]) < 0;
    };
    if (order.size() <= 16) {
        // Insertion sort: stable, and without the buffer stable_sort allocates.
        for (qsizetype i = 1; i < order.size(); ++i) {
            const qsizetype moving = order[i];
            qsizetype j = i;
            for (; j > 0 && before(moving, order[j - 1]); --j) {
                order[j] = order[j - 1];
            }
            order[j] = moving;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), before);
    }
    return order;
}

template <class Texts> QString joinedInOrder(const Texts& texts, const IdOrder& order) {
    qsizetype length = order.size() - 1;
    for (const qsizetype index : order) {
        length += texts[index].size();
    }
    QString joined;
    joined.reserve(length);
    bool first = true;
    for (const qsizetype index : order) {
        if (!first) {
            joined += QLatin1Char('\n');
        }
        first = false;
        joined += texts[index];
    }
    return joined;
}

// fixtureKey() in composed form, the key rows merge by. Composing the ids one by one gives the
// same text as composing the joined key: the line feed between them is a starter that
// composes with nothing.
QString composedFixtureKey(const InterpretationRow& row) {
    if (row.fixtureIds.isEmpty()) {
        return TextRules::canonicallyComposed(row.fixtureLabel);
    }
    if (row.fixtureIds.size() == 1) {
        return TextRules::canonicallyComposed(row.fixtureIds.front());
    }
    ComposedIds composed;
    const IdOrder order = canonicalOrder(row.fixtureIds, composed);
    return joinedInOrder(composed, order);
}

// combineRowsByFixtures on rows it may take apart.
QList<InterpretationRow> combineOwnedRows(QList<InterpretationRow> rows) {
    QList<InterpretationRow> merged;
    merged.reserve(rows.size());
    QHash<QString, qsizetype> indexByKey;
    indexByKey.reserve(rows.size());
    // The labels of the merged rows, as (row index, composed label): one lookup per part
    // instead of a scan of the row's parts, so many interpreters on one set of fixtures stay
    // linear. A merged row's labels go in only once a second row joins it or it has several
    // parts; most rows never need them.
    QSet<std::pair<qsizetype, QString>> labels;
    std::vector<bool> labelsKnown;
    labelsKnown.reserve(static_cast<std::size_t>(rows.size()));
    const auto isNewLabel = [&labels](qsizetype index, const QString& label) {
        auto entry = std::pair(index, TextRules::canonicallyComposed(label));
        if (labels.contains(entry)) {
            return false;
        }
        labels.insert(std::move(entry));
        return true;
    };
    const auto keepNewParts = [&isNewLabel](qsizetype index, QList<InterpretationLabelPart> parts,
                                            QList<InterpretationLabelPart>& into) {
        for (InterpretationLabelPart& part : parts) {
            if (isNewLabel(index, part.label)) {
                into.append(std::move(part));
            }
        }
    };

    for (InterpretationRow& row : rows) {
        // Canonically equivalent texts count as one key or one label.
        QString key = composedFixtureKey(row);
        const auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            const qsizetype index = merged.size();
            indexByKey.insert(std::move(key), index);
            const bool severalParts = row.parts.size() > 1;
            if (severalParts) {
                QList<InterpretationLabelPart> parts = std::move(row.parts);
                row.parts = {};
                keepNewParts(index, std::move(parts), row.parts);
            }
            labelsKnown.push_back(severalParts);
            merged.append(std::move(row));
            continue;
        }
        const qsizetype index = *found;
        InterpretationRow& target = merged[index];
        if (!labelsKnown[static_cast<std::size_t>(index)]) {
            for (const InterpretationLabelPart& part : target.parts) {
                isNewLabel(index, part.label);
            }
            labelsKnown[static_cast<std::size_t>(index)] = true;
        }
        keepNewParts(index, std::move(row.parts), target.parts);
    }
    return merged;
}

} // namespace

QString InterpretationRow::fixtureKey() const {
    if (fixtureIds.isEmpty()) {
        return fixtureLabel;
    }
    ComposedIds composed;
    return joinedInOrder(fixtureIds, canonicalOrder(fixtureIds, composed));
}

QString InterpretationRow::label() const {
    QStringList labels;
    labels.reserve(parts.size());
    for (const InterpretationLabelPart& part : parts) {
        labels.append(part.label);
    }
    return labels.join(QStringLiteral(" + "));
}

QList<InterpretationLabelPart> InterpretationRow::partsIn(const QString& category) const {
    QList<InterpretationLabelPart> matching;
    for (const InterpretationLabelPart& part : parts) {
        if (part.category == category) {
            matching.append(part);
        }
    }
    return matching;
}

QString InterpretationRow::id() const {
    return fixtureKey() + QChar(0x1F) + label();
}

std::optional<InterpretationTree> InterpretationTree::decode(const QByteArray& payload) {
    const auto document = JsonTree::parse(payload);
    if (!document || !document->root().isObject()) {
        return std::nullopt;
    }
    const JsonTree::Object root = document->root().toObject();
    const auto [tree, mode] = root.values(std::array<std::string_view, 2>{"tree", "mode"});
    if (!tree.isObject()) {
        return std::nullopt;
    }
    InterpretationTree result;
    result.modeId = stringOr(mode, QString());
    SharedTexts shared;
    for (const Value child : objectsOrNone(tree.toObject().value("children"))) {
        if (std::optional<InterpretationGroup> group = groupFrom(child.toObject(), shared)) {
            result.groups.append(std::move(*group));
        }
    }
    return result;
}

QList<InterpretationRow>
InterpretationTree::combineRowsByFixtures(const QList<InterpretationRow>& rows) {
    return combineOwnedRows(rows);
}

size_t qHash(const InterpretationLabelPart& part, size_t seed) noexcept {
    return qHashMulti(seed, part.label, part.category);
}

size_t qHash(const InterpretationRow& row, size_t seed) noexcept {
    size_t hash = qHashRange(row.parts.begin(), row.parts.end(), seed);
    return qHashMulti(hash, row.fixtureLabel, row.fixtureIds);
}

size_t qHash(const InterpretationGroup& group, size_t seed) noexcept {
    size_t hash = qHashRange(group.rows.begin(), group.rows.end(), seed);
    return qHashMulti(hash, group.label);
}

} // namespace harlune
