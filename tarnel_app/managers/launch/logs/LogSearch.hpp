#pragma once
// Searching the messages of a game log. Positions and lengths count extended
// grapheme clusters of the message. Without `match_case` a plain query and the
// messages are lower-cased first, and a regular expression ignores case
// itself. Regular expressions run on RE2, in time linear in the text; one that
// does not compile is an error of the search.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::launch {

// Written as the UI reads it: 32-bit numbers.
struct LogSearchMatch {
    std::uint32_t entry_index = 0;
    std::uint32_t pos = 0;
    std::uint32_t len = 0;
    bool operator==(const LogSearchMatch&) const = default;
};
TARNEL_DESCRIBE_STRUCT(LogSearchMatch, (), (entry_index, pos, len))

struct LogSearchOptions {
    bool match_case = false;
    bool match_whole_word = false;
    bool use_regex = false;
};

// A compiled query, applied message by message.
class LogSearch {
public:
    LogSearch(std::string_view query, LogSearchOptions options);
    ~LogSearch();
    LogSearch(const LogSearch&) = delete;
    LogSearch& operator=(const LogSearch&) = delete;

    // Why the regular expression does not compile (it then finds nothing).
    std::optional<std::string> invalid_pattern() const;

    // Appends the matches in `message` (entry `entry_index`) to `out`, in order.
    void search(std::size_t entry_index, std::string_view message, std::vector<LogSearchMatch>& out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The most matches a search returns.
constexpr std::size_t kMaxSearchMatches = 100'000;
// The entries a search reads in one visit of the log, in bytes.
constexpr std::size_t kSearchBatchBytes = 1 << 20;

// The matches over the entries the log holds when the call starts, ordered by
// entry, then position: the first `kMaxSearchMatches` of them. The messages
// are searched as views where the reader holds them (a stored log's parser, a
// spill file's read), never all at once and never copied for the search.
// A regular expression that does not compile fails the search.
Result<std::vector<LogSearchMatch>> search_log(const GameLog& log, std::string_view query, LogSearchOptions options);

}  // namespace tarnel::launch
