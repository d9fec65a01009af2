#pragma once
// The visual task of one caching pass. A pass that ends completes it and a pass
// that fails fails it with its error. A pass dropped on the way (a game
// started, another entity came first) completes it as well: the pass starts
// over later, with a task of its own.

#include <utility>

#include "tarnel_app/managers/vtask/VisualTask.hpp"

namespace tarnel::metadata_loops {

class PassTask {
public:
    explicit PassTask(domain::Translation title) : task_(std::move(title)) {}
    PassTask(const PassTask&) = delete;
    PassTask& operator=(const PassTask&) = delete;
    ~PassTask() {
        if (task_.is_owner()) std::move(task_).complete();
    }

    vtask::VisualTask& task() { return task_; }
    void end(const Result<void>& outcome) {
        if (outcome.ok()) std::move(task_).complete();
        else std::move(task_).fail(outcome.error());
    }

private:
    vtask::VisualTask task_;
};

}  // namespace tarnel::metadata_loops
