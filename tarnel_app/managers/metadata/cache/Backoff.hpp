#pragma once
// The failure back-off of the platform caches: after the n-th consecutive
// failure the key waits 2^(n-1) seconds (the icon back-off starts at 2).

#include <chrono>
#include <map>

#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"

namespace tarnel::metadata {

// `map` names one of the manager's back-off maps.
template <class K>
using BackoffMap = std::map<K, Backoff> MetaCacheManager::Backoffs::*;

template <class K>
bool backing_off(rt::Locked<MetaCacheManager::Backoffs>& backoffs, BackoffMap<K> map, const K& key) {
    auto held = backoffs.lock();
    auto at = ((*held).*map).find(key);
    return at != ((*held).*map).end() && at->second.first > std::chrono::steady_clock::now();
}

template <class K>
void clear_backoff(rt::Locked<MetaCacheManager::Backoffs>& backoffs, BackoffMap<K> map, const K& key) {
    ((*backoffs.lock()).*map).erase(key);
}

template <class K>
void add_failure(rt::Locked<MetaCacheManager::Backoffs>& backoffs, BackoffMap<K> map, const K& key) {
    auto held = backoffs.lock();
    auto& entry = ((*held).*map).try_emplace(key, std::chrono::steady_clock::now(), 0u).first->second;
    entry.first = std::chrono::steady_clock::now() + std::chrono::seconds(std::uint64_t{1} << std::min(entry.second, 30u));
    ++entry.second;
}

}  // namespace tarnel::metadata

namespace tarnel::metadata {

// Icons: the first failure waits 2 s, then 4 s, 8 s, ...
template <class K>
void add_icon_failure(rt::Locked<MetaCacheManager::Backoffs>& backoffs, BackoffMap<K> map, const K& key) {
    auto held = backoffs.lock();
    auto& entry = ((*held).*map).try_emplace(key, std::chrono::steady_clock::now(), 0u).first->second;
    ++entry.second;
    entry.first = std::chrono::steady_clock::now() + std::chrono::seconds(std::uint64_t{1} << std::min(entry.second, 30u));
}

}  // namespace tarnel::metadata
