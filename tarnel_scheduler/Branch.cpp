/*
 * Runs a coroutine on its own strand and reports its end through a callback. Completion and
 * cancellation both go through that strand, which lets them share a plain flag and a signal
 * without a lock. A helper tells a cancelled task's exception from a real failure.
 */
#include "tarnel_scheduler/Branch.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

namespace tarnel::rt::detail {
namespace {

class StrandBranch final : public Branch, public std::enable_shared_from_this<StrandBranch> {
public:
    explicit StrandBranch(Executor ex) : strand_(asio::make_strand(std::move(ex))) {}

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object. The handler's copy keeps the branch alive until the task ends, even if the caller
    // drops its own.
    void launch(Task<void> task, Done done) {
        // The completion handler has no executor of its own, so it runs on the strand.
        asio::co_spawn(strand_, std::move(task),
                       asio::bind_cancellation_slot(
                           signal_.slot(), [self = shared_from_this(), done = std::move(done)](std::exception_ptr e) {
                               self->finished_ = true;
                               done(e);
                           }));
    }

    void cancel() override {
        // The signal is not thread-safe, so it is emitted on the strand, not on the calling
        // thread.
        asio::post(strand_, [self = shared_from_this()] {
            if (!self->finished_) self->signal_.emit(asio::cancellation_type::terminal);
        });
    }

private:
    asio::strand<Executor> strand_;
    asio::cancellation_signal signal_;
    bool finished_ = false;  // used on the strand only
};

}  // namespace

// Needs a non-null pointer, since rethrowing a null one is undefined.
bool is_operation_aborted(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const boost::system::system_error& se) {
        return se.code() == asio::error::operation_aborted;
    } catch (const asio::multiple_exceptions& both) {
        // Both sides of `a || b` or `a && b` ended: cancelled when the first was.
        return is_operation_aborted(both.first_exception());
    } catch (...) {
        return false;
    }
}

std::shared_ptr<Branch> Branch::start(Executor ex, Task<void> task, Done done) {
    auto branch = std::make_shared<StrandBranch>(std::move(ex));
    branch->launch(std::move(task), std::move(done));
    return branch;
}

}  // namespace tarnel::rt::detail
