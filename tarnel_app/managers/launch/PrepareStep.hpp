#pragma once
// One step of a game preparation, and the ordered list of them that a launch
// manager is given when it is installed (this build's: default_prepare_steps,
// PrepareSequence.hpp). A test builds a list of its own, with a step replaced.

#include <memory>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::launch {

struct PrepareContext;

class PrepareStep {
public:
    virtual ~PrepareStep() = default;
    // Names the step in the timing lines; a step that replaces another has its name.
    virtual std::string_view name() const = 0;
    // Reads what the earlier steps left in `ctx` and leaves its own part there.
    virtual rt::Task<Result<void>> run(PrepareContext& ctx) const = 0;
};

using PrepareSteps = std::vector<std::shared_ptr<const PrepareStep>>;

}  // namespace tarnel::launch
