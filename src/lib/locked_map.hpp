#pragma once
// A map from text keys to values behind its own blocking mutex, held for one look-up, insert or
// removal at a time (never across a wait).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mk {

template <class V>
class LockedMap {
 public:
  // Inserts or replaces; returns the value it replaced. `on_out` runs on that value under the
  // same hold of the lock, before anyone else can see the map without it.
  std::optional<V> put(const std::string& id, V v,
                       const std::function<void(const V&)>& on_out = {}) {
    std::lock_guard l(mu_);
    auto [it, inserted] = map_.try_emplace(id, std::move(v));
    if (inserted) return std::nullopt;
    std::optional<V> old(std::move(it->second));
    it->second = std::move(v);
    if (on_out) on_out(*old);
    return old;
  }
  // Inserts only when `id` has no entry; otherwise inserts nothing and returns that entry.
  std::optional<V> put_if_absent(const std::string& id, V v) {
    std::lock_guard l(mu_);
    auto [it, inserted] = map_.try_emplace(id, std::move(v));
    if (inserted) return std::nullopt;
    return it->second;
  }
  // Removes and returns the entry; `on_out` runs on it as in put().
  std::optional<V> take(const std::string& id, const std::function<void(const V&)>& on_out = {}) {
    std::lock_guard l(mu_);
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    std::optional<V> v(std::move(it->second));
    map_.erase(it);
    if (on_out) on_out(*v);
    return v;
  }
  // Removes and returns the entry only when `pred` holds for it, under one hold of the lock.
  std::optional<V> take_if(const std::string& id, const std::function<bool(const V&)>& pred) {
    std::lock_guard l(mu_);
    auto it = map_.find(id);
    if (it == map_.end() || !pred(it->second)) return std::nullopt;
    std::optional<V> v(std::move(it->second));
    map_.erase(it);
    return v;
  }
  // Removes and returns every entry for which `pred` holds, under one hold of the lock.
  std::vector<std::pair<std::string, V>> take_all_if(const std::function<bool(const V&)>& pred) {
    std::vector<std::pair<std::string, V>> out;
    std::lock_guard l(mu_);
    for (auto it = map_.begin(); it != map_.end();) {
      if (pred(it->second)) {
        out.emplace_back(it->first, std::move(it->second));
        it = map_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  std::optional<V> get(const std::string& id) const {
    std::lock_guard l(mu_);
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  // The entry only when `pred` holds for it, under one hold of the lock (`pred` may take a
  // share of the value that must not slip past a removal).
  std::optional<V> get_if(const std::string& id, const std::function<bool(const V&)>& pred) const {
    std::lock_guard l(mu_);
    auto it = map_.find(id);
    if (it == map_.end() || !pred(it->second)) return std::nullopt;
    return it->second;
  }
  bool contains(const std::string& id) const {
    std::lock_guard l(mu_);
    return map_.count(id) != 0;
  }
  std::vector<std::pair<std::string, V>> snapshot() const {
    std::lock_guard l(mu_);
    return {map_.begin(), map_.end()};
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, V> map_;
};

}  // namespace mk
