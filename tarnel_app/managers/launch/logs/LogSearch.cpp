#include "tarnel_app/managers/launch/logs/LogSearch.hpp"

#include <algorithm>
#include <array>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <re2/re2.h>
#include <utf8proc.h>

#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Lowercase.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::launch {
namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether every extended grapheme cluster of `s` is one byte: ASCII without a
// carriage return (which joins a following line feed). Sixteen bytes at a
// time where the processor has SSE2 (the last sixteen overlapping those
// before): a byte at or above 0x80 has its high bit set, and so has the
// compare mask of a carriage return.
bool clusters_are_bytes(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i cr = _mm_set1_epi8('\r');
        auto marks = [&](std::size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return _mm_or_si128(v, _mm_cmpeq_epi8(v, cr));
        };
        __m128i seen = marks(n - 16);
        for (std::size_t i = 0; i + 16 <= n; i += 16) seen = _mm_or_si128(seen, marks(i));
        return _mm_movemask_epi8(seen) == 0;
    }
#endif
    unsigned char high = 0, cr = 0;
    for (std::size_t i = 0; i < n; ++i) {
        high |= p[i];
        cr |= static_cast<unsigned char>(p[i] == '\r');
    }
    return high < 0x80 && !cr;
}

bool is_ascii_alphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_alphanumeric(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            return true;
        default: return false;
    }
}

char32_t first_code_point(std::string_view cluster) {
    const auto piece = text::utf8_piece_at(cluster, 0);
    return piece.valid ? piece.code_point : 0xFFFD;
}

// Byte offsets where extended grapheme clusters start, then the text's size.
std::vector<std::size_t> cluster_bounds(std::string_view s) {
    std::vector<std::size_t> bounds;
    bounds.reserve(s.size() + 1);
    if (is_ascii(s) && s.find('\r') == std::string_view::npos) {
        for (std::size_t i = 0; i <= s.size(); ++i) bounds.push_back(i);
        return bounds;
    }
    utf8proc_int32_t state = 0;
    char32_t prev = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto piece = text::utf8_piece_at(s, i);
        const char32_t c = piece.valid ? piece.code_point : 0xFFFD;
        if (i == 0 || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                                       static_cast<utf8proc_int32_t>(c), &state))
            bounds.push_back(i);
        prev = c;
        i += piece.size;
    }
    bounds.push_back(s.size());
    return bounds;
}

// Clusters starting before byte `at`.
std::size_t clusters_before(const std::vector<std::size_t>& bounds, std::size_t at) {
    return static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end() - 1, at) - bounds.begin());
}

// A plain query in text whose clusters are bytes (`clusters_are_bytes`), where
// lower-casing is ASCII's and positions are byte offsets. Only an ASCII query
// can match there: any other byte starts a cluster no such text holds.
class ByteSearch {
public:
    ByteSearch(std::string_view query, bool fold_case) : query_(query), possible_(is_ascii(query)) {
        for (std::size_t b = 0; b < fold_.size(); ++b)
            fold_[b] = static_cast<unsigned char>(fold_case && b >= 'A' && b <= 'Z' ? b + 32 : b);
        if (query.empty()) return;
        // A lower-case letter, or its capital, is the letter with bit 0x20 set.
        auto folding_bit = [&](char c) { return static_cast<unsigned char>(fold_case && c >= 'a' && c <= 'z' ? 0x20 : 0); };
        first_ = static_cast<unsigned char>(query.front());
        last_ = static_cast<unsigned char>(query.back());
        first_bit_ = folding_bit(query.front());
        last_bit_ = folding_bit(query.back());
    }

    // Calls `found(pos)` at each start of the query in `text`, in order, overlaps included.
    template <class Found>
    void each(std::string_view text, Found&& found) const {
        if (!possible_ || text.size() < query_.size()) return;
        if (query_.empty()) {
            for (std::size_t i = 0; i < text.size(); ++i) found(i);
            return;
        }
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t starts = text.size() - query_.size() + 1;  // where a match can start
        std::size_t pos = 0;
#if defined(__SSE2__)
        // Sixteen starts at a time: only those where both the first and the
        // last byte fit are compared whole.
        const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
        const __m128i first_bit = _mm_set1_epi8(static_cast<char>(first_bit_));
        const __m128i last = _mm_set1_epi8(static_cast<char>(last_));
        const __m128i last_bit = _mm_set1_epi8(static_cast<char>(last_bit_));
        const std::size_t last_at = query_.size() - 1;
        auto candidates = [&](std::size_t at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + last_at));
            const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_bit), first),
                                              _mm_cmpeq_epi8(_mm_or_si128(b, last_bit), last));
            return static_cast<unsigned>(_mm_movemask_epi8(hit));
        };
        auto take = [&](std::size_t at, unsigned bits) {
            for (; bits != 0; bits &= bits - 1) {
                const std::size_t k = at + static_cast<std::size_t>(__builtin_ctz(bits));
                if (matches_at(t + k)) found(k);
            }
        };
        for (; pos + 16 <= starts; pos += 16) take(pos, candidates(pos));
        if (pos < starts && starts >= 16) {
            // The rest as the tail of a block that ends at the last start, the
            // starts already seen masked off.
            const std::size_t at = starts - 16;
            take(at, candidates(at) & ~((1u << (pos - at)) - 1));
            return;
        }
#endif
        for (; pos < starts; ++pos)
            if ((t[pos] | first_bit_) == first_ && matches_at(t + pos)) found(pos);
    }

private:
    bool matches_at(const unsigned char* p) const {
        for (std::size_t k = 0; k < query_.size(); ++k)
            if (fold_[p[k]] != static_cast<unsigned char>(query_[k])) return false;
        return true;
    }

    std::string_view query_;  // lower-cased when folding
    bool possible_;
    std::array<unsigned char, 256> fold_{};
    unsigned char first_ = 0, last_ = 0;  // of the query
    unsigned char first_bit_ = 0, last_bit_ = 0;  // 0x20 where folding makes a capital the letter
};

// A match at counts that fit the record's 32-bit numbers (a log and a message are far smaller).
LogSearchMatch match_at(std::size_t entry_index, std::size_t pos, std::size_t len) {
    return {static_cast<std::uint32_t>(entry_index), static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(len)};
}

// Appends the matches of `re` in `text`; `bytes`: its clusters are bytes.
void regex_matches(const re2::RE2& re, std::size_t entry_index, std::string_view text, bool bytes,
                   std::vector<LogSearchMatch>& out) {
    // The cluster table is built at the first match, and not at all when clusters are bytes.
    std::vector<std::size_t> bounds;
    auto clusters_at = [&](std::size_t at) {
        if (bytes) return at;
        if (bounds.empty()) bounds = cluster_bounds(text);
        return clusters_before(bounds, at);
    };
    const re2::StringPiece whole(text.data(), text.size());
    std::size_t at = 0;
    std::optional<std::size_t> last_end;
    while (at <= text.size()) {
        re2::StringPiece m;
        if (!re.Match(whole, at, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
        const std::size_t s = static_cast<std::size_t>(m.data() - text.data());
        const std::size_t e = s + m.size();
        if (m.empty() && last_end && s == *last_end) {
            // No empty match right where the previous one ended: step over one character.
            if (s >= text.size()) break;
            at = s + text::utf8_piece_at(text, s).size;
            continue;
        }
        const std::size_t pos = clusters_at(s);
        out.push_back(match_at(entry_index, pos, clusters_at(e) - pos));
        last_end = e;
        if (e == s) {
            if (s >= text.size()) break;
            at = s + text::utf8_piece_at(text, s).size;
        } else {
            at = e;
        }
    }
}

}  // namespace

struct LogSearch::Impl {
    LogSearchOptions options;
    std::string query;  // lower-cased without match_case (plain search)
    std::vector<std::string_view> query_clusters;
    std::optional<ByteSearch> byte_search;  // of `query`, for messages whose clusters are bytes
    std::optional<re2::RE2> regex;
    bool regex_invalid = false;
};

LogSearch::LogSearch(std::string_view query, LogSearchOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    if (options.use_regex) {
        // RE2 folds case itself: the messages are searched as they are.
        re2::RE2::Options re_options;
        re_options.set_log_errors(false);
        re_options.set_case_sensitive(options.match_case);
        impl_->regex.emplace(re2::StringPiece(query.data(), query.size()), re_options);
        impl_->regex_invalid = !impl_->regex->ok();
        return;
    }
    impl_->query = options.match_case ? std::string(query) : text::lowercase(query);
    const auto bounds = cluster_bounds(impl_->query);
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
        impl_->query_clusters.push_back(std::string_view(impl_->query).substr(bounds[k], bounds[k + 1] - bounds[k]));
    impl_->byte_search.emplace(impl_->query, !options.match_case);
}

LogSearch::~LogSearch() = default;

std::optional<std::string> LogSearch::invalid_pattern() const {
    if (!impl_->regex_invalid) return std::nullopt;
    return impl_->regex->error();
}

void LogSearch::search(std::size_t entry_index, std::string_view message, std::vector<LogSearchMatch>& out) const {
    const auto& o = impl_->options;
    if (o.use_regex && impl_->regex_invalid) return;
    const bool bytes = clusters_are_bytes(message);
    if (o.use_regex) {
        regex_matches(*impl_->regex, entry_index, message, bytes, out);
        return;
    }
    if (bytes) {
        // Clusters are bytes and lower-casing is ASCII's: no lower-cased copy, no cluster table.
        impl_->byte_search->each(message, [&](std::size_t i) {
            const std::size_t end = i + impl_->query.size();
            if (o.match_whole_word && ((i > 0 && is_ascii_alphanumeric(message[i - 1])) ||
                                       (end < message.size() && is_ascii_alphanumeric(message[end]))))
                return;
            out.push_back(match_at(entry_index, i, impl_->query.size()));
        });
        return;
    }
    std::string lowered;
    std::string_view text = message;
    if (!o.match_case) {
        lowered = text::lowercase(message);
        text = lowered;
    }
    const auto bounds = cluster_bounds(text);
    const std::size_t clusters = bounds.size() - 1;
    auto cluster = [&](std::size_t k) { return text.substr(bounds[k], bounds[k + 1] - bounds[k]); };

    const auto& q = impl_->query_clusters;
    if (clusters < q.size()) return;
    auto word_boundary = [&](std::size_t k) { return !is_alphanumeric(first_code_point(cluster(k))); };
    for (std::size_t i = 0; i < clusters && i + q.size() <= clusters; ++i) {
        bool equal = true;
        for (std::size_t k = 0; k < q.size() && equal; ++k) equal = cluster(i + k) == q[k];
        if (!equal) continue;
        if (o.match_whole_word) {
            if (i > 0 && !word_boundary(i - 1)) continue;
            if (i + q.size() < clusters && !word_boundary(i + q.size())) continue;
        }
        out.push_back(match_at(entry_index, i, q.size()));
    }
}

Result<std::vector<LogSearchMatch>> search_log(const GameLog& log, std::string_view query, LogSearchOptions options) {
    const LogSearch search(query, options);
    if (auto why = search.invalid_pattern())
        return Error::msg("Invalid regular expression " + text::debug_quote(query) + ": " + *why);
    std::vector<LogSearchMatch> out;
    auto reader = log.read(ReadBound::Now);
    std::size_t index = 0;
    // Each message is looked at where the reader holds it; once the bound is
    // reached the rest of a visit only counts.
    const LogReader::Visitor visit = [&](const LogEntryView& entry) {
        if (out.size() < kMaxSearchMatches) search.search(index, entry.message, out);
        ++index;
    };
    while (out.size() < kMaxSearchMatches && reader->visit(kSearchBatchBytes, visit)) {
    }
    if (out.size() > kMaxSearchMatches) out.resize(kMaxSearchMatches);
    return out;
}

}  // namespace tarnel::launch
