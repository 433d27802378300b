#pragma once
// The read-only picture of how a show's fixtures are patched: universe, start address and
// channel footprint of every fixture, its group, whether it is disabled or collides with another
// fixture, and the floor blueprint with one marker per fixture. The cloud owns the patch; the
// system only derives it (ShowPatchBuilder) and stores it as one compact JSON file per show.
// Integers are 64-bit and floating-point values are doubles, in memory and in the stored form.
// Plain values; any thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace harlune {

struct PatchFixture {
    QString id;
    QString name;
    // The display label of the fixture's type, not the type's id.
    QString fixtureType;
    // The builder makes universe, address and width at least 1 and never clamps them from
    // above; a fixture occupies channels address to address + width - 1.
    std::int64_t universe = 1;
    std::int64_t address = 1;
    std::int64_t width = 1;
    // Trimmed and never empty when present.
    std::optional<QString> groupName;
    bool isDisabled = false;
    bool overlaps = false;

    bool operator==(const PatchFixture&) const = default;
};

struct PatchGroup {
    // Absent only for the one group of fixtures without a group.
    std::optional<QString> name;
    // In (universe, address, name) order.
    QList<PatchFixture> fixtures;

    bool operator==(const PatchGroup&) const = default;

    // Identity in lists on screen: the name, or "" for the unnamed group.
    QString id() const { return name.value_or(QString()); }
};

struct ShowBlueprint {
    struct Marker {
        double x = 0;
        double y = 0;
        std::optional<QString> groupName;

        bool operator==(const Marker&) const = default;
    };

    struct Bounds {
        double minX = 0;
        double maxX = 0;
        double minY = 0;
        double maxY = 0;

        bool operator==(const Bounds&) const = default;
    };

    // Centre of the floor, in the show's own floor units, like the markers.
    double floorX = 0;
    double floorY = 0;
    // At least 1 in every blueprint the builder makes.
    double floorWidth = 12;
    double floorDepth = 8;
    // One per fixture row, in the snapshot's row order.
    QList<Marker> markers;

    bool operator==(const ShowBlueprint&) const = default;

    // The floor rectangle widened to take in every marker.
    Bounds bounds() const;

    // Floor at (0, 0), 12 by 8, no markers: the builder's default floor.
    static const ShowBlueprint empty;
};

inline const ShowBlueprint ShowBlueprint::empty{};

// Why a stored patch file could not be read back, naming the first offending member.
struct ShowPatchDecodeError {
    QString reason;

    bool operator==(const ShowPatchDecodeError&) const = default;
};

struct ShowPatch {
    QString showId;
    QString showName;
    std::int64_t revision = 0;
    ShowBlueprint blueprint;
    QList<PatchGroup> groups;

    bool operator==(const ShowPatch&) const = default;

    std::int64_t fixtureCount() const;
    std::int64_t overlapCount() const;

    // The stored form: one compact JSON object keyed by the field names, an absent optional
    // left out, numbers in their shortest form that reads back to the same double. Nothing when
    // a number is not finite, which JSON cannot hold.
    [[nodiscard]] std::optional<QByteArray> encode() const;

    // Reads the stored form strictly: every key but a group's "name" and a fixture's or marker's
    // "groupName" is required, of its JSON type, integers integral and in range; any fault fails
    // the whole file. Keys the form does not name are ignored. Files written when the floor's
    // numbers were held as 32-bit floats read the same.
    [[nodiscard]] static std::variant<ShowPatch, ShowPatchDecodeError>
    decode(const QByteArray& bytes);
};

} // namespace harlune
