#pragma once
// A map that walks its entries in the order their keys were first added; storing
// under a present key replaces the value where it stands.
#include <unordered_map>
#include <utility>
#include <vector>

namespace Terravel::GameServices {

template <typename K, typename V>
class InsertionOrderedMap {
public:
    void Put(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
    }

    V* Find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }

    // Creates an empty value for a new key.
    V& operator[](const K& key) {
        if (V* found = Find(key)) return *found;
        Put(key, V{});
        return entries_.back().second;
    }

    const std::vector<std::pair<K, V>>& Entries() const { return entries_; }
    std::size_t Size() const { return entries_.size(); }

    void Clear() {
        entries_.clear();
        index_.clear();
    }

private:
    std::vector<std::pair<K, V>> entries_;
    std::unordered_map<K, std::size_t> index_;
};

}  // namespace Terravel::GameServices
