#pragma once
// The show decoders as they were before they read through JsonTree and wrote their own JSON
// text, kept as the oracle that the equivalence tests hold the new ones to.

#include "show/InterpretationTree.h"
#include "show/ShowPatch.h"
#include "show/ShowPatchBuilder.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>
#include <variant>

namespace harlune::reference {

std::optional<QByteArray> encode(const ShowPatch& patch);
std::variant<ShowPatch, ShowPatchDecodeError> decode(const QByteArray& bytes);
std::optional<InterpretationTree> decodeInterpretation(const QByteArray& payload);

namespace ShowPatchBuilder {
std::optional<ShowPatch> build(const QJsonObject& fromShowSnapshot);
} // namespace ShowPatchBuilder

} // namespace harlune::reference
