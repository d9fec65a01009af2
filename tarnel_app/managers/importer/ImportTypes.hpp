#pragma once
// What every importer shares: its scan results (`ImporterState`), what the UI
// sees of them (`ImportScanStatus`), the importer interface and the import
// sources (`Entity`).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "tarnel_app/domain/InvalidationEvent.hpp"
#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::importer {

using domain::VisualTaskId;

// Invalidated whenever the scan results change.
inline constexpr QueryKey kGetImportScanStatus{"getImportScanStatus", "instance.getImportScanStatus"};

// A candidate that was found but cannot be imported.
struct InvalidImportEntry {
    std::string name;  // the candidate's file or folder name
    domain::Translation reason;
};
BOOST_DESCRIBE_STRUCT(InvalidImportEntry, (), (name, reason))

template <class T>
using InternalImportEntry = std::variant<T, InvalidImportEntry>;

enum class ResultShape { NoResults, SingleResult, MultiResult };

// The results of one scan, in the order they were recorded.
template <class T>
struct ImporterState {
    ResultShape shape = ResultShape::NoResults;
    std::vector<InternalImportEntry<T>> entries;

    void set_single(InternalImportEntry<T> entry) {
        shape = ResultShape::SingleResult;
        entries.clear();
        entries.push_back(std::move(entry));
    }
    void push_multi(InternalImportEntry<T> entry) {
        if (shape != ResultShape::MultiResult) {
            shape = ResultShape::MultiResult;
            entries.clear();
        }
        entries.push_back(std::move(entry));
    }
    // The valid candidate an import picks: a single result whatever the index,
    // the entry at `index` of a list.
    const T* select(std::uint32_t index) const {
        const InternalImportEntry<T>* entry = nullptr;
        if (shape == ResultShape::SingleResult && !entries.empty()) entry = &entries.front();
        if (shape == ResultShape::MultiResult && index < entries.size()) entry = &entries[index];
        return entry ? std::get_if<T>(entry) : nullptr;
    }
};

struct ImportableInstance {
    std::string filename;
    std::string instance_name;
};
BOOST_DESCRIBE_STRUCT(ImportableInstance, (), (filename, instance_name))
using ImportEntry = std::variant<ImportableInstance, InvalidImportEntry>;

// What `get_status` hands to the instance API.
struct ImportScanStatus {
    ResultShape shape = ResultShape::NoResults;
    std::vector<ImportEntry> entries;
};

class InstanceImporter {
public:
    virtual ~InstanceImporter() = default;
    virtual std::string debug() const = 0;
    // Records what it finds under `path` while it runs; one bad candidate never fails it.
    virtual rt::Task<Result<void>> scan(AppHandle app, std::filesystem::path path) = 0;
    virtual rt::Task<ImportScanStatus> get_status() = 0;
    // Creates the candidate at `index` and starts its preparation: that task's id.
    virtual rt::Task<Result<VisualTaskId>> begin_import(AppHandle app, std::uint32_t index,
                                                        std::optional<std::string> name) = 0;
};

// The kinds of import source, in their declared order.
enum class Entity {
    LegacyVexlar,
    CurseForgeZip,
    CurseForge,
    MRPack,
    Modrinth,
    ATLauncher,
    Technic,
    FTB,
    MultiMC,
    PrismLauncher,
    VXLPack,
};
BOOST_DESCRIBE_ENUM(Entity, LegacyVexlar, CurseForgeZip, CurseForge, MRPack, Modrinth, ATLauncher, Technic, FTB, MultiMC,
                    PrismLauncher, VXLPack)

std::string_view entity_name(Entity entity);
std::optional<Entity> entity_from_name(std::string_view name);

// A fresh importer for the source; "Importer for <entity> is not implemented"
// for the sources without one.
Result<std::shared_ptr<InstanceImporter>> create_importer(Entity entity);

// An importer's state behind its lock: written once per recorded result, read
// for a status copy or a selection; never held across other work.
template <class T>
class ImporterStateCell {
public:
    rt::Task<void> set_single(InternalImportEntry<T> entry) {
        auto guard = co_await lock_.write();
        state_.set_single(std::move(entry));
    }
    rt::Task<void> push_multi(InternalImportEntry<T> entry) {
        auto guard = co_await lock_.write();
        state_.push_multi(std::move(entry));
    }
    // Converts every valid entry with `to_entry`; invalid ones stay as they are.
    template <class F>
    rt::Task<ImportScanStatus> status(F to_entry) {
        auto guard = co_await lock_.read();
        ImportScanStatus out;
        out.shape = state_.shape;
        out.entries.reserve(state_.entries.size());
        for (const auto& entry : state_.entries) {
            if (const T* valid = std::get_if<T>(&entry)) out.entries.emplace_back(to_entry(*valid));
            else out.entries.emplace_back(std::get<InvalidImportEntry>(entry));
        }
        co_return out;
    }
    // A copy of the selected candidate, or none.
    rt::Task<std::optional<T>> select(std::uint32_t index) {
        auto guard = co_await lock_.read();
        const T* picked = state_.select(index);
        co_return picked ? std::optional<T>(*picked) : std::nullopt;
    }
    std::string debug() {
        auto guard = lock_.try_read();
        if (!guard) return "ImporterState { <locked> }";
        const char* shape = state_.shape == ResultShape::NoResults      ? "NoResults"
                            : state_.shape == ResultShape::SingleResult ? "SingleResult"
                                                                        : "MultiResult";
        return std::string(shape) + " (" + std::to_string(state_.entries.size()) + " entries)";
    }

private:
    rt::AsyncRwLock lock_;
    ImporterState<T> state_;
};

}  // namespace tarnel::importer
