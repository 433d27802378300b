#pragma once
// The show the engine benchmarks light: eight fixtures of five channels on each of the four
// universes.

#include <QJsonArray>
#include <QJsonObject>

namespace harlune::bench {

inline QJsonObject fourUniverseShow() {
    QJsonArray fixtures;
    for (int universe = 1; universe <= 4; ++universe) {
        for (int i = 0; i < 8; ++i) {
            fixtures.append(QJsonObject{
                {QStringLiteral("id"), QStringLiteral("u%1-f%2").arg(universe).arg(i)},
                {QStringLiteral("universe"), universe},
                {QStringLiteral("address"), 1 + 5 * i},
                {QStringLiteral("x"), i},
                {QStringLiteral("y"), universe},
            });
        }
    }
    return QJsonObject{
        {QStringLiteral("summary"), QJsonObject{{QStringLiteral("id"), QStringLiteral("bench")}}},
        {QStringLiteral("fixtures"), fixtures},
    };
}

} // namespace harlune::bench
