#include "tarnel_scheduler/Task.hpp"

#define TARNEL_RT_INSTANTIATE(...) template __VA_ARGS__;
TARNEL_RT_TASKS(TARNEL_RT_INSTANTIATE)
