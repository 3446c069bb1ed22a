#pragma once

#include <memory>
#include <unordered_map>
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

    // Every child is taken out in one go and put back in the new order: linear in the number
    // of children.
    std::unordered_map<const TxdataNode*, std::unique_ptr<TxdataNode>> taken;
    taken.reserve(children.size());
    for (auto& held : parent.TakeChildren()) {
        const TxdataNode* key = held.get();
        taken.emplace(key, std::move(held));
    }
    for (TxdataNode* node : order)
        parent.AddChild(std::move(taken.at(node)));
    return true;
}
