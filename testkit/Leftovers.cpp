/*
 * Takes snapshots of the environment, the working directory and the running child processes, and
 * describes how two of them differ. Children are found by scanning /proc and comparing each
 * process's parent id with this one's, so that part relies on Linux. left_since first polls until
 * no extra child remains or the grace period ends, then compares the last snapshot with the
 * earlier one.
 */
#include "testkit/Leftovers.hpp"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarnel::testkit {
namespace {

// Splits each entry at its first '=', so "A=b=c" gives the name "A" and the value "b=c". An entry
// without '=' becomes a name with an empty value.
std::map<std::string, std::string> read_environment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        out[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    return out;
}

std::string read_working_directory() {
    // getcwd fails when the folder has been deleted or its path does not fit the buffer; the
    // placeholder then stands in for the path in the comparison.
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("(unknown)");
}

// The numeric entries of a /proc folder.
std::vector<int> numbers_in(const char* folder, int skip = -1) {
    std::vector<int> out;
    DIR* dir = ::opendir(folder);
    if (!dir) return out;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        int n = 0;
        const char* end = e->d_name + std::char_traits<char>::length(e->d_name);
        const auto [at, err] = std::from_chars(e->d_name, end, n);
        // The whole name must be a number: "12ab" parses as 12 but stops before the end, and
        // "self" does not parse at all, so both are dropped.
        if (err == std::errc() && at == end && n != own && n != skip) out.push_back(n);
    }
    ::closedir(dir);
    return out;
}

// The processes whose parent is this one and that still run. An ended one
// waiting to be reaped harms no later case (an orphan this process adopted
// ends so, reaped by nobody).
std::set<int> read_children() {
    std::set<int> out;
    const int self = ::getpid();
    for (const int pid : numbers_in("/proc", self)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // A process can end between the listing of /proc and this read; it is then simply not
        // counted.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int ppid = 0;
        if (rest >> state >> ppid && ppid == self && state != 'Z') out.insert(pid);
    }
    return out;
}

std::string process_name(int pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string name;
    // Arguments in cmdline are separated by NUL bytes, so this reads the first one only. It stays
    // empty when the process has already gone, which gives "?".
    std::getline(cmdline, name, '\0');
    return name.empty() ? "?" : name;
}

template <class T>
std::set<T> added(const std::set<T>& before, const std::set<T>& now) {
    std::set<T> out;
    for (const auto& x : now)
        if (!before.contains(x)) out.insert(x);
    return out;
}

}  // namespace

ProcessState ProcessState::take() {
    return {read_environment(), read_working_directory(), read_children()};
}

std::vector<std::string> left_since(const ProcessState& before, std::chrono::milliseconds grace) {
    // A child ended by another thread may take a moment.
    const auto until = std::chrono::steady_clock::now() + grace;
    ProcessState now = ProcessState::take();
    // Only children absent from `before` prolong the wait. A grace of zero means a single
    // snapshot. Each round replaces the whole snapshot, so the environment and folder compared
    // below are as recent as the children.
    while (!added(before.children, now.children).empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = ProcessState::take();
    }

    std::vector<std::string> out;
    for (const auto& [name, value] : now.environment) {
        const auto was = before.environment.find(name);
        if (was == before.environment.end()) out.push_back("environment variable " + name + " set to \"" + value + "\"");
        else if (was->second != value)
            out.push_back("environment variable " + name + " changed from \"" + was->second + "\" to \"" + value + "\"");
    }
    for (const auto& [name, value] : before.environment)
        if (!now.environment.contains(name)) out.push_back("environment variable " + name + " removed");
    if (now.working_directory != before.working_directory)
        out.push_back("working directory changed from " + before.working_directory + " to " + now.working_directory);
    for (const int pid : added(before.children, now.children))
        out.push_back("child process " + std::to_string(pid) + " (" + process_name(pid) + ") still running");
    return out;
}

}  // namespace tarnel::testkit
