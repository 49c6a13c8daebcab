#pragma once
// Putting a list of owned rows in a given order (a sort the window made). Any thread that owns
// the list.

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tn::sharing {

// The rows in `order` when it names each row once; anything else leaves the list as it was and
// gives false. The rows themselves do not move in memory.
template <class Row>
bool ReorderRows(std::list<std::unique_ptr<Row>>& rows, const std::vector<Row*>& order) {
    if (order.size() != rows.size()) return false;
    using Place = typename std::list<std::unique_ptr<Row>>::iterator;
    std::unordered_map<const Row*, Place> place;
    for (auto it = rows.begin(); it != rows.end(); ++it) place.emplace(it->get(), it);
    std::vector<Place> sequence;
    sequence.reserve(order.size());
    for (const Row* row : order) {
        const auto found = place.find(row);
        if (found == place.end()) return false;  // unknown, or named twice
        sequence.push_back(found->second);
        place.erase(found);
    }
    std::list<std::unique_ptr<Row>> sorted;
    for (Place it : sequence) sorted.splice(sorted.end(), rows, it);
    rows.swap(sorted);
    return true;
}

}  // namespace tn::sharing
