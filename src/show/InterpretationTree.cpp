#include "show/InterpretationTree.h"

#include "core/JsonRead.h"
#include "core/TextRules.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace harlune {

namespace {

QList<InterpretationRow> combineOwnedRows(QList<InterpretationRow> rows);

// The payload's reading rules: a member counts only when it has exactly the stated JSON type,
// and an array only when every element has the stated type.

QString stringOr(const QJsonObject& object, QStringView key, const QString& fallback) {
    return JsonRead::stringMember(object, key).value_or(fallback);
}

bool hasKind(const QJsonObject& object, const char* kind) {
    return JsonRead::stringMember(object, u"kind") == QLatin1String(kind);
}

QList<QJsonObject> objectsOrNone(const QJsonObject& object, QStringView key) {
    return JsonRead::objectListMember(object, key).value_or(QList<QJsonObject>());
}

QStringList stringsOrNone(const QJsonObject& object, QStringView key) {
    QStringList strings;
    for (const QJsonValue& element : JsonRead::arrayMember(object, key).value_or(QJsonArray())) {
        if (!element.isString()) {
            return {};
        }
        strings.append(element.toString());
    }
    return strings;
}

std::optional<InterpretationRow> rowFrom(const QJsonObject& interpreter) {
    if (!hasKind(interpreter, "interpreter")) {
        return std::nullopt;
    }
    InterpretationRow row;
    row.parts.append({stringOr(interpreter, u"label", QStringLiteral("(unnamed)")),
                      stringOr(interpreter, u"category", QStringLiteral("Animation"))});
    row.fixtureLabel = stringOr(interpreter, u"fixture_label", QString());
    row.fixtureIds = stringsOrNone(interpreter, u"fixtures");
    return row;
}

std::optional<InterpretationGroup> groupFrom(const QJsonObject& child) {
    if (!hasKind(child, "group")) {
        return std::nullopt;
    }
    QList<InterpretationRow> rows;
    for (const QJsonObject& interpreter : objectsOrNone(child, u"children")) {
        if (std::optional<InterpretationRow> row = rowFrom(interpreter)) {
            rows.append(std::move(*row));
        }
    }
    return InterpretationGroup{stringOr(child, u"label", QStringLiteral("ungrouped")),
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
    const auto document = JsonRead::parseDocument(payload);
    const QJsonObject* root = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (!root) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> tree = JsonRead::objectMember(*root, u"tree");
    if (!tree) {
        return std::nullopt;
    }
    InterpretationTree result;
    result.modeId = stringOr(*root, u"mode", QString());
    for (const QJsonObject& child : objectsOrNone(*tree, u"children")) {
        if (std::optional<InterpretationGroup> group = groupFrom(child)) {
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
