/*
 * Turns a start-up stage into its serialised name and prints it as one prefixed line on standard
 * output.
 */
#include "tarnel_app/managers/app/CoreModuleStatus.hpp"

#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel {

std::string to_string(CoreModuleStatus status) { return serde::to_json(status).get<std::string>(); }

void update_core_module_status(CoreModuleStatus status) { io::print_line("_STATUS_:" + to_string(status)); }

}  // namespace tarnel
