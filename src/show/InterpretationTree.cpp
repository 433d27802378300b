#include "show/InterpretationTree.h"

#include "core/JsonRead.h"
#include "core/TextRules.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace harlune {

namespace {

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
            rows.append(*row);
        }
    }
    return InterpretationGroup{stringOr(child, u"label", QStringLiteral("ungrouped")),
                               InterpretationTree::combineRowsByFixtures(rows)};
}

} // namespace

QString InterpretationRow::fixtureKey() const {
    if (fixtureIds.isEmpty()) {
        return fixtureLabel;
    }
    QStringList sorted = fixtureIds;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return TextRules::canonicalCodePointCompare(a, b) < 0;
    });
    return sorted.join(QLatin1Char('\n'));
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
            result.groups.append(*group);
        }
    }
    return result;
}

QList<InterpretationRow>
InterpretationTree::combineRowsByFixtures(const QList<InterpretationRow>& rows) {
    struct Merged {
        InterpretationRow row;
        QList<QString> labels;
    };
    QList<Merged> merged;
    QHash<QString, qsizetype> indexByKey;
    for (const InterpretationRow& row : rows) {
        // Canonically equivalent texts count as one key or one label.
        const QString key = TextRules::canonicallyComposed(row.fixtureKey());
        auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            found = indexByKey.insert(key, merged.size());
            merged.append({InterpretationRow{{}, row.fixtureLabel, row.fixtureIds}, {}});
        }
        Merged& target = merged[*found];
        for (const InterpretationLabelPart& part : row.parts) {
            const QString label = TextRules::canonicallyComposed(part.label);
            if (!target.labels.contains(label)) {
                target.labels.append(label);
                target.row.parts.append(part);
            }
        }
    }
    QList<InterpretationRow> result;
    result.reserve(merged.size());
    for (Merged& entry : merged) {
        result.append(std::move(entry.row));
    }
    return result;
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
