/*
 * Stores requests to cache an entity, picks the next one for a loop and ends those a finished pass
 * has served. Overrides and the priority are numbered from one shared counter; select() reports
 * the counter's value, and release_target() uses it to tell requests the pass has served from
 * later ones.
 */
#include "tarnel_app/managers/metadata/cache/CacheTargets.hpp"

#include <algorithm>

namespace tarnel::metadata {

std::string to_string(const CacheEntityId& entity) {
    return (entity.kind == CacheEntityId::Kind::Instance ? "instance " : "server ") + std::to_string(entity.id);
}

void CacheTargets::set_override(CacheTarget target) {
    auto same = std::find_if(overrides.begin(), overrides.end(),
                             [&](const CacheTarget& t) { return t.entity == target.entity; });
    if (same == overrides.end()) {
        target.request = ++requests;
        overrides.push_back(std::move(target));
        return;
    }
    // Both waiters end with the pass that serves the later one.
    same->request = ++requests;
    // Joining an override keeps its place in line but renews its number. If it was stored as 1 and
    // its pass was selected at 1, a second request makes it 2, so that pass leaves it, with both
    // completions, for the next one.
    Completion first = std::move(same->completion), second = std::move(target.completion);
    if (!first || !second) {
        same->completion = first ? std::move(first) : std::move(second);
        return;
    }
    same->completion = [first = std::move(first), second = std::move(second)](Result<void> outcome) {
        if (outcome.ok()) {
            first(Result<void>());
            second(Result<void>());
            return;
        }
        // The first completion takes the outcome by value, so the error is copied before the
        // outcome is moved away.
        Error copy = outcome.error();
        first(std::move(outcome));
        second(Result<void>(std::move(copy)));
    };
}

void CacheTargets::set_priority(CacheTarget target) {
    // The old waiter is told even when the new target names the same entity.
    if (priority && priority->completion) priority->completion(Result<void>(Error::msg(std::string(kPriorityLost))));
    target.request = ++requests;
    priority = std::move(target);
}

bool CacheTargets::release_target(CacheEntityId entity, const Result<void>& outcome, std::uint64_t requests_seen) {
    bool released = false;
    auto finish = [&](Completion& completion) {
        if (!completion) return;
        if (outcome.ok()) completion(Result<void>());
        else completion(Result<void>(Error::msg(std::string(kEntityFailed))));
    };
    for (auto it = overrides.begin(); it != overrides.end();) {
        // With requests_seen at 4, an override numbered 4 is released and one numbered 5 stays.
        if (it->entity != entity || it->request > requests_seen) {
            ++it;
            continue;
        }
        // The completion is moved out first because erase destroys the target that holds it.
        Completion completion = std::move(it->completion);
        it = overrides.erase(it);
        finish(completion);
        released = true;
    }
    if (priority && priority->entity == entity && priority->request <= requests_seen) {
        Completion completion = std::move(priority->completion);
        priority.reset();
        finish(completion);
        released = true;
    }
    const auto before = queue.size();
    // Queue entries carry no number, so they are dropped whatever requests_seen is.
    queue.erase(std::remove(queue.begin(), queue.end(), entity), queue.end());
    return released || queue.size() != before;
}

std::optional<Selection> CacheTargets::select() const {
    if (!overrides.empty()) {
        const auto& o = overrides.front().entity;
        // An override's entity may also be the priority; both flags are then set, and one pass can
        // release both.
        return Selection{o, true, priority && priority->entity == o, false, requests};
    }
    if (priority) return Selection{priority->entity, false, true, false, requests};
    if (!queue.empty()) return Selection{queue.front(), false, false, false, requests};
    return std::nullopt;
}

}  // namespace tarnel::metadata
