#include <cstdio>
#include <cstdlib>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "platform/Descriptors.hpp"
#include "platform/Heap.hpp"
#include "platform/StarterWatch.hpp"
#include "platform/ThreadPriority.hpp"
#include "tarnel_app/main_body.hpp"
#include "tarnel_app/startup_args.hpp"
#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/crash/CrashReporter.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/Runtime.hpp"

int main(int argc, char** argv) {
    // Before anything else: a starter that dies in the first moments leaves
    // this process to another parent, which must not be taken for it.
    const auto starter = tarnel::platform::StarterWatch::starter_now();
    using namespace tarnel;
    // What the launcher left open stays with the service, never reaching the programs it starts.
    (void)platform::set_close_on_exec_from(3);
    // Room for the connections, downloads and databases of a busy session,
    // made before any thread starts.
    platform::reserve_descriptor_table(1024);
    io::ignore_sigpipe();
    // Each request frees buffers of tens of kilobytes on whichever worker ran it:
    // handing every freed top of a heap back to the system at once made page
    // faults and TLB flushes a large part of a request's cost. Bodies and
    // documents of a few hundred kilobytes (an asset index, a held download)
    // come from the heaps too, so that a launch reuses what the last one freed
    // instead of faulting in fresh pages; fewer heaps than the default eight per
    // core keep that reuse within a peak of the working set.
    platform::set_heap_policy({.trim_threshold = std::size_t{16} << 20,
                               .own_mapping_threshold = std::size_t{1} << 20,
                               .max_heaps = 8});
    app::set_process_args(argc, argv);

    const std::string run_id = boost::uuids::to_string(boost::uuids::random_generator()());
    auto crash_guard = crash::init(build::crash_collector_address(), build::version());
    crash::set_tag("vxl_session_id", run_id);
    rt::set_task_failure_hook([](const std::string& task, const std::string& what) {
        crash::capture_message(crash::Level::Fatal, "task '" + task + "' failed: " + what);
    });

    // Bulk work (the downloader's workers and transfers, the pools' landing,
    // hashing and unpacking) gives way to the threads that answer requests,
    // and to other programs, when processors are short.
    rt::set_pool_thread_start(&platform::lower_priority_for_bulk_work);
    rt::Runtime runtime(0, 256);
    runtime.block_on(app::main_body(run_id, starter));
    // Stopped by a signal. The runtime is not torn down: that would end the
    // tasks that hold the games still running, and a game outlives its launcher.
    crash::flush(std::chrono::seconds(2));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
