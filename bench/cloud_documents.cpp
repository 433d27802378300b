// Cloud documents the main thread decodes: a show patch of 20,000 fixtures built from its
// snapshot and read back from its stored file, and an interpretation payload of 20,000
// interpreters. Each comes in an ordinary shape and in the shape that makes a pairwise method
// quadratic (every fixture colliding with every other; every interpreter on the same fixtures).
// Budget: well under 50 ms each, from the bytes, parse included (ShowPatchBuildFromJson,
// ShowPatchDecodeStored, InterpretationDecode). ShowPatchBuild starts from an object a caller
// already parsed; ShowPatchParseThenBuild is that road with QJsonDocument's parse, which alone
// takes much of the budget (JsonParseOnly against JsonTreeParseOnly).
//   build/dev/bench/bench_cloud_documents

#include "core/JsonTree.h"
#include "show/InterpretationTree.h"
#include "show/ShowPatch.h"
#include "show/ShowPatchBuilder.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace {

constexpr int kCount = 20'000;

enum Shape : std::int64_t { ordinary = 0, colliding = 1 };

// Ordinary: 40 universes of 500 one-channel fixtures in 20 groups. Colliding: one universe,
// every fixture 512 channels wide at address 1, so each range shares every channel.
QJsonObject patchSnapshot(Shape shape) {
    QJsonArray rows;
    for (int i = 0; i < kCount; ++i) {
        const bool collide = shape == colliding;
        rows.append(QJsonObject{
            {"id", QStringLiteral("fixture-%1").arg(i)},
            {"name", QStringLiteral("Par %1").arg(kCount - i)},
            {"fixture_type", collide ? "wide" : "par"},
            {"group_name", QStringLiteral("Truss %1").arg(i % 20)},
            {"universe", collide ? 1 : 1 + i / 500},
            {"address", collide ? 1 : 1 + i % 500},
            {"x", (i % 200) * 0.25},
            {"y", (i / 200) * 0.25},
        });
    }
    return QJsonObject{
        {"summary", QJsonObject{{"id", "bench"}, {"name", "Bench"}, {"revision", 3}}},
        {"fixture_definitions",
         QJsonObject{{"par", QJsonObject{{"label", "Par"}, {"dmx_address_width", 1}}},
                     {"wide", QJsonObject{{"label", "Wide"}, {"dmx_address_width", 512}}}}},
        {"fixtures", rows},
        {"floor_width", 50},
        {"floor_depth", 25},
    };
}

// Ordinary: each interpreter on its own four fixtures. Colliding: every interpreter, each with
// its own label, on the same fixtures, so all merge into one row of 20,000 parts.
QByteArray interpretationPayload(Shape shape) {
    QJsonArray interpreters;
    for (int i = 0; i < kCount; ++i) {
        QJsonArray fixtures;
        for (int f = 0; f < 4; ++f) {
            fixtures.append(QStringLiteral("fixture-%1").arg(shape == colliding ? f : i * 4 + f));
        }
        interpreters.append(QJsonObject{{"kind", "interpreter"},
                                        {"label", QStringLiteral("Chase %1").arg(i)},
                                        {"category", i % 2 ? "Movement" : "Dimmer"},
                                        {"fixture_label", "Truss"},
                                        {"fixtures", fixtures}});
    }
    const QJsonObject group{{"kind", "group"}, {"label", "All"}, {"children", interpreters}};
    return QJsonDocument(QJsonObject{{"mode", "ambient"},
                                     {"tree", QJsonObject{{"children", QJsonArray{group}}}}})
        .toJson(QJsonDocument::Compact);
}

// Runs `build` on each turn and checks that the patch holds every fixture.
template <class Build> void buildEveryTurn(benchmark::State& state, Build build) {
    for (auto _ : state) {
        std::optional<harlune::ShowPatch> patch = build();
        benchmark::DoNotOptimize(patch);
        if (!patch || patch->fixtureCount() != kCount) {
            state.SkipWithError("the patch did not hold every fixture");
            break;
        }
    }
}

void BM_ShowPatchBuild(benchmark::State& state) {
    const QJsonObject snapshot = patchSnapshot(static_cast<Shape>(state.range(0)));
    buildEveryTurn(state, [&] { return harlune::ShowPatchBuilder::build(snapshot); });
}

// From the text the cloud sends: the snapshot read straight into a patch.
void BM_ShowPatchBuildFromJson(benchmark::State& state) {
    const QByteArray bytes = QJsonDocument(patchSnapshot(static_cast<Shape>(state.range(0))))
                                 .toJson(QJsonDocument::Compact);
    buildEveryTurn(state, [&] { return harlune::ShowPatchBuilder::buildFromJson(bytes); });
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// From the same text through QJsonDocument, as a caller that needs the object anyway does.
void BM_ShowPatchParseThenBuild(benchmark::State& state) {
    const QByteArray bytes = QJsonDocument(patchSnapshot(static_cast<Shape>(state.range(0))))
                                 .toJson(QJsonDocument::Compact);
    buildEveryTurn(state, [&] {
        return harlune::ShowPatchBuilder::build(QJsonDocument::fromJson(bytes).object());
    });
}

void BM_ShowPatchDecodeStored(benchmark::State& state) {
    const std::optional<harlune::ShowPatch> patch =
        harlune::ShowPatchBuilder::build(patchSnapshot(static_cast<Shape>(state.range(0))));
    const QByteArray stored = patch ? patch->encode().value_or(QByteArray()) : QByteArray();
    for (auto _ : state) {
        auto decoded = harlune::ShowPatch::decode(stored);
        benchmark::DoNotOptimize(decoded);
        if (!std::holds_alternative<harlune::ShowPatch>(decoded)) {
            state.SkipWithError("the stored patch did not decode");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(stored.size());
}

// The floor under both decodes: the team's one JSON reader parsing the same bytes.
// The three documents in their ordinary shape: 0 the snapshot, 1 the interpretation payload,
// 2 the stored patch.
QByteArray document(std::int64_t which) {
    if (which == 0) {
        return QJsonDocument(patchSnapshot(ordinary)).toJson(QJsonDocument::Compact);
    }
    if (which == 1) {
        return interpretationPayload(ordinary);
    }
    return harlune::ShowPatchBuilder::build(patchSnapshot(ordinary))
        ->encode()
        .value_or(QByteArray());
}

void BM_JsonParseOnly(benchmark::State& state) {
    const QByteArray bytes = document(state.range(0));
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// The same bytes read by JsonTree, which the decodes above read through.
void BM_JsonTreeParseOnly(benchmark::State& state) {
    const QByteArray bytes = document(state.range(0));
    for (auto _ : state) {
        auto tree = harlune::JsonTree::parse(bytes);
        benchmark::DoNotOptimize(tree);
        if (!tree || !tree->parsedBySimdjson()) {
            state.SkipWithError("simdjson did not read the document");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// What the cache writes for each patch that arrives.
void BM_ShowPatchEncode(benchmark::State& state) {
    const std::optional<harlune::ShowPatch> patch =
        harlune::ShowPatchBuilder::build(patchSnapshot(ordinary));
    for (auto _ : state) {
        std::optional<QByteArray> bytes = patch->encode();
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_InterpretationDecode(benchmark::State& state) {
    const Shape shape = static_cast<Shape>(state.range(0));
    const QByteArray payload = interpretationPayload(shape);
    const qsizetype rows = shape == colliding ? 1 : kCount;
    for (auto _ : state) {
        std::optional<harlune::InterpretationTree> tree =
            harlune::InterpretationTree::decode(payload);
        benchmark::DoNotOptimize(tree);
        if (!tree || tree->groups.size() != 1 || tree->groups[0].rows.size() != rows) {
            state.SkipWithError("the tree did not hold the expected rows");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(payload.size());
}

// Each decode in both shapes, five repetitions, medians reported.
void shapes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("colliding")
        ->Arg(ordinary)
        ->Arg(colliding)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ShowPatchBuild)->Apply(shapes);
BENCHMARK(BM_ShowPatchBuildFromJson)->Apply(shapes);
BENCHMARK(BM_ShowPatchParseThenBuild)->Apply(shapes);
BENCHMARK(BM_ShowPatchDecodeStored)->Apply(shapes);
BENCHMARK(BM_InterpretationDecode)->Apply(shapes);
BENCHMARK(BM_JsonParseOnly)
    ->ArgName("document")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonTreeParseOnly)
    ->ArgName("document")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ShowPatchEncode)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
