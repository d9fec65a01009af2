// What the UI may give an instance: names, texts within what instance.json can hold, memory.
#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::instance {
namespace {

// An absent text passes; a present one is measured against the limit shared by the single texts of
// an instance, with `what` naming the field.
Result<void> check_text(const std::optional<std::string>& text, std::string_view what) {
    return text ? rt_path::check_ui_text_bytes(*text, what, schema::kMaxInstanceTextBytes) : ok();
}

}  // namespace

Result<void> check_instance_name(std::string_view name, std::string_view field) {
    return rt_path::check_ui_name(name, "instance", field);
}

// Notes have a limit of their own, counted in bytes: an "é" in UTF-8 uses up two of them.
Result<void> check_instance_notes(std::string_view notes) {
    return rt_path::check_ui_text_bytes(notes, "notes", schema::kMaxInstanceNotesBytes);
}

// Stops at the first field that fails. An absent field is skipped, and so is a present one whose
// inner optional is empty, since it carries no value to check.
Result<void> check_update(const InstanceUpdate& update) {
    if (update.name) TRY(check_instance_name(*update.name, "name"));
    if (update.notes) TRY(check_instance_notes(*update.notes));
    TRY(check_text(update.version, "version"));
    if (update.modloader && *update.modloader) TRY(check_text(std::optional<std::string>((*update.modloader)->version), "modloader"));
    if (update.java_override && *update.java_override) {
        const auto& java = **update.java_override;
        // Both kinds carry a text, so one check serves them; a kind other than Profile is read as
        // Path.
        const auto& payload = java.kind() == domain::JavaOverrideKind::Profile
                                  ? java.get<domain::JavaOverrideKind::Profile>()
                                  : java.get<domain::JavaOverrideKind::Path>();
        TRY(check_text(payload, "javaOverride"));
    }
    // The version, the loader's version, the override and these four.
    static_assert(schema::kInstanceTexts >= 7);
    if (update.extra_java_args) TRY(check_text(*update.extra_java_args, "extraJavaArgs"));
    if (update.pre_launch_hook) TRY(check_text(*update.pre_launch_hook, "preLaunchHook"));
    if (update.post_exit_hook) TRY(check_text(*update.post_exit_hook, "postExitHook"));
    if (update.wrapper_command) TRY(check_text(*update.wrapper_command, "wrapperCommand"));
    if (update.memory && *update.memory) {
        const auto& memory = **update.memory;
        // Zero is refused on its own, because a range such as 0 to 4096 is in order and the
        // comparison of the two ends is no test for it.
        if (memory.min_mb == 0 || memory.max_mb == 0) return Error::msg("memory must be a positive number of MiB");
        TRY(domain::check_memory_order(memory.min_mb, memory.max_mb, "the minimum memory", "the maximum memory"));
    }
    return ok();
}

}  // namespace tarnel::instance
