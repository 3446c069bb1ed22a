#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "xml/XmlNode.h"

// Puts the children of parent into the given order without copying them, so that every
// reference to a child stays valid. order must hold each current child exactly once; anything
// else leaves the children as they are.
inline bool ReorderChildren(TxdataNode& parent, const std::vector<TxdataNode*>& order) {
    const auto& children = parent.Children();
    if (order.size() != children.size())
        return false;
    std::unordered_set<const TxdataNode*> seen;
    for (TxdataNode* node : order) {
        if (!node || node->Parent() != &parent || !seen.insert(node).second)
            return false;
    }
    size_t first = 0;
    while (first < order.size() && children[first].get() == order[first])
        ++first;
    if (first == order.size())
        return true;

    // Only the tail from the first difference on is taken out and put back.
    std::vector<std::unique_ptr<TxdataNode>> taken;
    taken.reserve(children.size() - first);
    while (children.size() > first)
        taken.push_back(children.back()->Detach());
    for (size_t i = first; i < order.size(); ++i) {
        for (auto& held : taken) {
            if (held.get() == order[i]) {
                parent.AddChild(std::move(held));
                break;
            }
        }
    }
    return true;
}
