#pragma once
// How the lighting engine currently realises the active mode: groups of rows, each row naming
// the interpreters that act on one set of fixtures. Decoded leniently from the engine's
// interpretation payload for the interpretation screen, up to twelve times a second on the
// main thread. Plain values; any thread.

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace harlune {

struct InterpretationLabelPart {
    // The interpreter's name.
    QString label;
    QString category;

    bool operator==(const InterpretationLabelPart&) const = default;
};

struct InterpretationRow {
    QList<InterpretationLabelPart> parts;
    QString fixtureLabel;
    QStringList fixtureIds;

    bool operator==(const InterpretationRow&) const = default;

    // The ids sorted canonically and joined with a line feed; the fixture label when there are
    // no ids. Rows with one key act on the same fixtures.
    QString fixtureKey() const;
    // The parts' labels joined with " + ".
    QString label() const;
    // The parts whose category is exactly `category` ("Movement", "Dimmer"), in order.
    QList<InterpretationLabelPart> partsIn(const QString& category) const;
    // Identity in lists on screen: fixtureKey, U+001F, label.
    QString id() const;
};

struct InterpretationGroup {
    QString label;
    QList<InterpretationRow> rows;

    bool operator==(const InterpretationGroup&) const = default;

    // Identity in lists on screen.
    const QString& id() const { return label; }
};

struct InterpretationTree {
    QString modeId;
    QList<InterpretationGroup> groups;

    bool operator==(const InterpretationTree&) const = default;

    // Nothing when the bytes are not JSON, the top level is not an object or it has no "tree"
    // object. Every other unusable member falls back to its default or drops its entry.
    static std::optional<InterpretationTree> decode(const QByteArray& payload);

    // One row per fixture key in order of first appearance, with the first row's fixtures and
    // every part whose label has not been seen for that key yet.
    static QList<InterpretationRow> combineRowsByFixtures(const QList<InterpretationRow>& rows);
};

size_t qHash(const InterpretationLabelPart& part, size_t seed = 0) noexcept;
size_t qHash(const InterpretationRow& row, size_t seed = 0) noexcept;
size_t qHash(const InterpretationGroup& group, size_t seed = 0) noexcept;

} // namespace harlune
