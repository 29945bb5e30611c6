#pragma once
// A map that enumerates in insertion order. Overwriting a key keeps its place,
// erasing keeps the order of the rest, and At(i) is the i-th entry in that order:
// registries walk it in registration order, and stable sorts and random picks by
// position over the level model rely on it. Specialise OrderedMapHash for a key type
// std::hash does not cover.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Kinet {

template <typename K>
struct OrderedMapHash : std::hash<K> {};

template <typename K, typename V, typename Hash = OrderedMapHash<K>>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    OrderedMap() = default;
    explicit OrderedMap(std::size_t capacity) { entries_.reserve(capacity); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t capacity) { entries_.reserve(capacity); }
    void clear() {
        entries_.clear();
        index_.clear();
        indexed_ = false;
    }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const Entry& At(std::size_t position) const { return entries_.at(position); }
    const std::vector<Entry>& Entries() const { return entries_; }

    // Inserts at the end, or overwrites the value in place when the key is present.
    void Set(const K& key, V value) {
        if (V* existing = Find(key)) {
            *existing = std::move(value);
            return;
        }
        entries_.emplace_back(key, std::move(value));
        if (indexed_) index_.emplace(key, entries_.size() - 1);
    }

    // Appends a key the caller knows is not present yet.
    void AppendUnique(const K& key, V value) {
        entries_.emplace_back(key, std::move(value));
        if (indexed_) index_.emplace(key, entries_.size() - 1);
    }

    // The value under `key`, a default one appended first when the key is new.
    V& operator[](const K& key) {
        if (V* existing = Find(key)) return *existing;
        AppendUnique(key, V{});
        return entries_.back().second;
    }

    V* Find(const K& key) {
        const std::size_t at = PositionOf(key);
        return at == npos ? nullptr : &entries_[at].second;
    }
    const V* Find(const K& key) const {
        const std::size_t at = PositionOf(key);
        return at == npos ? nullptr : &entries_[at].second;
    }
    bool Contains(const K& key) const { return PositionOf(key) != npos; }
    // Missing keys throw, as a dictionary lookup does.
    const V& Get(const K& key) const {
        const V* value = Find(key);
        if (!value) throw std::out_of_range("OrderedMap: key not found");
        return *value;
    }

    bool Erase(const K& key) {
        const std::size_t at = PositionOf(key);
        if (at == npos) return false;
        EraseAt(at);
        return true;
    }
    void EraseAt(std::size_t position) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
        indexed_ = false;
        index_.clear();
    }

    // A new map with the entries stably sorted by `less` on their values.
    template <typename Less>
    OrderedMap StableSortedByValue(Less less) const {
        OrderedMap sorted;
        sorted.entries_ = entries_;
        std::stable_sort(sorted.entries_.begin(), sorted.entries_.end(),
                         [&](const Entry& a, const Entry& b) { return less(a.second, b.second); });
        return sorted;
    }

    bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // Small maps (per-direction maps hold at most six entries) are searched linearly.
    static constexpr std::size_t kLinearLimit = 12;

    std::size_t PositionOf(const K& key) const {
        if (entries_.size() <= kLinearLimit) {
            for (std::size_t i = 0; i < entries_.size(); ++i)
                if (entries_[i].first == key) return i;
            return npos;
        }
        if (!indexed_) {
            index_.clear();
            index_.reserve(entries_.size());
            for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
            indexed_ = true;
        }
        auto it = index_.find(key);
        return it == index_.end() ? npos : it->second;
    }

    std::vector<Entry> entries_;
    mutable std::unordered_map<K, std::size_t, Hash> index_;
    mutable bool indexed_ = false;
};

}  // namespace Kinet
