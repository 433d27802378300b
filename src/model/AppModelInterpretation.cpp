// Interpretation refresh, publishing and shift. Only the refresh that the engine loop drives is
// here so far; publishing to the cloud and the shift join it.

#include "model/AppModel.h"

namespace harlune {

void AppModel::refreshInterpretationTree() {
    if (!interpretationScreenVisible_) {
        return;
    }
    std::optional<InterpretationTree> tree;
    if (const std::optional<QByteArray> payload = engine_.interpretationPayload()) {
        tree = InterpretationTree::decode(*payload);
    }
    if (tree == interpretationTree_) {
        return;
    }
    setInterpretationTree(std::move(tree));
}

} // namespace harlune
