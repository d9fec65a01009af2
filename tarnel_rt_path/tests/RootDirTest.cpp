/*
 * Runs the operations of RootDir on real folders and compares both the answer and what is left on
 * disk. Folders builds a fresh runtime folder with a sentinel folder beside it and takes a
 * snapshot of the sentinel; a test then lays out links or files, opens the root, acts, and checks
 * the snapshot again. The main table crosses the layouts made by place() with the calls in
 * operations(). The other tests cover set-aside files, refused paths, counting, a folder swapped
 * during a walk, moves between two roots, and the functions that take paths alone.
 */
#include "tarnel_rt_path/RootDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tarnel_rt_path/IoError.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;

// Creates missing parents first. The stream is a temporary, so the file is flushed and closed when
// the statement ends and the text is there for the next step.
void write(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Every entry below `dir` with what it holds (a file's text, a link's target).
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error code keeps the walk from throwing: a missing folder gives an empty map, and an
    // error on the way ends the walk with what was found so far. Links to folders are not entered
    // by default, so they show up as links only.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto rel = it->path().lexically_relative(dir).string();
        // Asked first because is_regular_file follows links: a link to note.txt would otherwise be
        // recorded as a file holding "note". Whatever is neither a link nor a regular file is
        // recorded as "dir".
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) {
            std::ifstream in(it->path());
            std::stringstream text;
            text << in.rdbuf();
            out[rel] = text.str();
        } else out[rel] = "dir";
    }
    return out;
}

// A runtime folder beside a sentinel folder that nothing may touch.
struct Folders {
    // Declared first because root and outside are built from its path, and members are initialised
    // in the order of declaration.
    testkit::TempDir base{"tarnel-root"};
    fs::path root = base.path() / "runtime";
    fs::path outside = base.path() / "sentinel";
    std::map<std::string, std::string> sentinel;

    Folders() {
        fs::create_directories(root);
        write(outside / "A" / "mods" / "kept.jar", "jar");
        write(outside / "A" / "saves" / "world" / "level.dat", "level");
        write(outside / "note.txt", "note");
        // Taken last, once the sentinel is complete; anything written there later would count as
        // damage.
        sentinel = contents(outside);
    }
    // Compares the full listing, so a removed, added or changed entry each makes it false.
    bool sentinel_intact() const { return contents(outside) == sentinel; }
};

// Where a link sits on the way to the entry acted on, `runtime/instances/A`.
enum class Placement { Real, LinkAtEntry, LinkAtParent, LinkInside, FileAtParent, Missing };

// Has no default label, so a compiler that warns about switches can point out an enumerator that
// was added but not named here.
const char* name_of(Placement p) {
    switch (p) {
        case Placement::Real: return "a real folder";
        case Placement::LinkAtEntry: return "a link at the entry";
        case Placement::LinkAtParent: return "a link at a parent";
        case Placement::LinkInside: return "a link inside the entry";
        case Placement::FileAtParent: return "a file at a parent";
        case Placement::Missing: return "nothing";
    }
    return "?";
}

// Expects a fresh Folders, as the links cannot be made where an entry already stands. The sentinel
// has a folder A of its own: with `instances` linked to the sentinel, instances/A resolves to
// sentinel/A, so an operation that followed the link would find something to destroy.
void place(const Folders& f, Placement p) {
    const fs::path instances = f.root / "instances";
    switch (p) {
        case Placement::Real:
            write(instances / "A" / "mods" / "a.jar");
            write(instances / "A" / "instance.json");
            break;
        case Placement::LinkAtEntry:
            fs::create_directories(instances);
            fs::create_directory_symlink(f.outside / "A", instances / "A");
            break;
        case Placement::LinkAtParent: fs::create_directory_symlink(f.outside, instances); break;
        // The entry itself is real but holds a link to a folder and a link to a file, so both
        // kinds are met during the walk.
        case Placement::LinkInside:
            write(instances / "A" / "instance.json");
            fs::create_directory_symlink(f.outside / "A" / "mods", instances / "A" / "mods");
            fs::create_symlink(f.outside / "note.txt", instances / "A" / "note.txt");
            break;
        // `instances` becomes a plain file, and nothing can exist beneath it.
        case Placement::FileAtParent: write(instances); break;
        case Placement::Missing: break;
    }
}

// Missing stands for a call that succeeded but found nothing there, which is kept apart from an
// error.
enum class Answer { Done, Missing, Refused };

fs::path entry(const Folders& f) { return f.root / "instances" / "A"; }

// Runs one operation on `runtime/instances/A`; what it answered.
using Operation = std::function<Answer(const RootDir&, const Folders&)>;

// Knows only success and failure. That is why emptying a missing folder shows up as Done in the
// table and not as Missing.
template <class T>
Answer answer_of(const Result<T>& r) {
    return r.ok() ? Answer::Done : Answer::Refused;
}

// A removal that succeeds still tells whether there was anything to remove, and the table checks
// that difference.
Answer gone(const Result<Gone>& r) {
    if (!r.ok()) return Answer::Refused;
    return *r == Gone::Removed ? Answer::Done : Answer::Missing;
}

// Built once and shared by all cases. The functions capture nothing and get the root and the
// folders as arguments, so no state passes from one case to the next.
const std::map<std::string, Operation>& operations() {
    static const std::map<std::string, Operation> ops{
        {"remove_tree", [](const RootDir& r, const Folders& f) { return gone(r.remove_tree(entry(f))); }},
        {"remove_entry", [](const RootDir& r, const Folders& f) { return gone(r.remove_entry(entry(f))); }},
        {"empty", [](const RootDir& r, const Folders& f) { return answer_of(r.empty(entry(f))); }},
        {"move", [](const RootDir& r, const Folders& f) {
             // The target's parent must be there before the move, so that a refusal comes from the
             // source side.
             fs::create_directories(f.root / "aside");
             return answer_of(r.move(entry(f), f.root / "aside" / "A", RootDir::Replace::Refuse));
         }},
        {"make_real_dir", [](const RootDir& r, const Folders& f) { return answer_of(r.make_real_dir(entry(f))); }},
        {"kind", [](const RootDir& r, const Folders& f) {
             // Done means that some entry was found; which kind it is goes unchecked here.
             auto k = r.kind(entry(f));
             if (!k.ok()) return Answer::Refused;
             return *k == EntryKind::Missing ? Answer::Missing : Answer::Done;
         }},
    };
    return ops;
}

TEST(RootDir, NoOperationReachesThroughALinkAndEachAnswersAsItShould) {
    struct Case {
        Placement placement;
        std::string operation;
        Answer answer;
    };
    using P = Placement;
    using A = Answer;
    // Six layouts times six operations, each pair listed once. A link at the entry may be removed
    // or moved as a link, but emptying it is refused, as that would mean going through it. Behind
    // a linked parent each operation is refused except make_real_dir, which puts real folders in
    // the place of what is in the way. Below a plain file the removals answer Missing, while
    // emptying and moving are errors. With nothing there at all, emptying succeeds but a move has
    // no source.
    const Case cases[] = {
        {P::Real, "remove_tree", A::Done},           {P::Real, "remove_entry", A::Refused},  // not empty
        {P::Real, "empty", A::Done},                 {P::Real, "move", A::Done},
        {P::Real, "make_real_dir", A::Done},         {P::Real, "kind", A::Done},
        {P::LinkAtEntry, "remove_tree", A::Done},    {P::LinkAtEntry, "remove_entry", A::Done},
        {P::LinkAtEntry, "empty", A::Refused},       {P::LinkAtEntry, "move", A::Done},
        {P::LinkAtEntry, "make_real_dir", A::Done},  {P::LinkAtEntry, "kind", A::Done},
        {P::LinkAtParent, "remove_tree", A::Refused}, {P::LinkAtParent, "remove_entry", A::Refused},
        {P::LinkAtParent, "empty", A::Refused},      {P::LinkAtParent, "move", A::Refused},
        {P::LinkAtParent, "make_real_dir", A::Done}, {P::LinkAtParent, "kind", A::Refused},
        {P::LinkInside, "remove_tree", A::Done},     {P::LinkInside, "remove_entry", A::Refused},
        {P::LinkInside, "empty", A::Done},           {P::LinkInside, "move", A::Done},
        {P::LinkInside, "make_real_dir", A::Done},   {P::LinkInside, "kind", A::Done},
        {P::FileAtParent, "remove_tree", A::Missing}, {P::FileAtParent, "remove_entry", A::Missing},
        {P::FileAtParent, "empty", A::Refused},      {P::FileAtParent, "move", A::Refused},
        {P::FileAtParent, "make_real_dir", A::Done}, {P::FileAtParent, "kind", A::Missing},
        {P::Missing, "remove_tree", A::Missing},     {P::Missing, "remove_entry", A::Missing},
        {P::Missing, "empty", A::Done},              {P::Missing, "move", A::Refused},
        {P::Missing, "make_real_dir", A::Done},      {P::Missing, "kind", A::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation + " on " + name_of(c.placement));
        // New for each case, since most operations change the layout.
        Folders f;
        place(f, c.placement);
        auto root = RootDir::open(f.root);
        ASSERT_TRUE(root.ok());
        // at() throws for a name that is not in the map, so a misspelt operation fails the test
        // and is not skipped.
        EXPECT_EQ(operations().at(c.operation)(*root, f), c.answer);
        EXPECT_TRUE(f.sentinel_intact());
        // Looks at the entry itself, so a link left behind counts as existing even if its target
        // is gone. A path below a plain file gives "not found" here and does not throw.
        const auto after = fs::symlink_status(entry(f));
        const bool done = c.answer == Answer::Done;
        if (done && (c.operation == "remove_tree" || c.operation == "remove_entry" || c.operation == "move")) {
            EXPECT_FALSE(fs::exists(after));
        }
        // Emptying is also Done where nothing was there, and is_empty would throw on a missing
        // path.
        if (done && c.operation == "empty" && fs::exists(after)) {
            EXPECT_TRUE(fs::is_empty(entry(f)));
        }
        // Not tied to the answer, as every row for this operation expects Done.
        if (c.operation == "make_real_dir") {
            EXPECT_TRUE(fs::is_directory(after));
        }
        if (c.operation == "move" && c.placement == Placement::LinkAtEntry) {
            EXPECT_TRUE(fs::is_symlink(f.root / "aside" / "A"));  // moved as the link it is
        }
    }
}

TEST(RootDir, ALinkOnTheWayIsNamed) {
    Folders f;
    place(f, Placement::LinkAtParent);
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    // The path given is instances/A/mods, which does exist when the link is followed. The error
    // must name `instances`, the link met first, and not the entry asked for.
    auto removed = root->remove_tree(entry(f) / "mods");
    ASSERT_FALSE(removed.ok());
    const auto* link = removed.error().find<LinkOnWayError>();
    ASSERT_NE(link, nullptr) << removed.error().display_chain();
    EXPECT_EQ(link->link(), f.root / "instances");
    EXPECT_TRUE(f.sentinel_intact());
}

TEST(RootDir, MakeRealDirReplacesALinkAndSetsAFileAside) {
    Folders f;
    fs::create_directory_symlink(f.outside, f.root / "temp");
    write(f.root / "__vxl_logs__", "the user's file");
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    for (const char* name : {"temp", "__vxl_logs__"}) {
        auto made = root->make_real_dir(f.root / name);
        ASSERT_TRUE(made.ok()) << made.error().display_chain();
        // The answer lists one item for each entry that had to make way, whether it was a link or
        // a file.
        EXPECT_EQ(made->size(), 1u) << name;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(f.root / name))) << name;
        EXPECT_TRUE(fs::is_empty(f.root / name)) << name;
    }
    EXPECT_TRUE(f.sentinel_intact());
    std::vector<fs::path> aside;
    // The set-aside file stays in the same folder, under its old name plus a suffix; the part
    // after the prefix may vary, so only the start is compared.
    for (const auto& e : fs::directory_iterator(f.root))
        if (e.path().filename().string().starts_with("__vxl_logs__.set-aside-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream in(aside[0]);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the user's file");

    // A second file set aside in the same second gets a name of its own.
    write(f.root / "servers", "one");
    ASSERT_TRUE(root->make_real_dir(f.root / "servers").ok());
    // Frees the name again, so that a second file can take it and be set aside too. If both got
    // the same name, the second would take the place of the first and the count below would be 1.
    ASSERT_TRUE(root->remove_tree(f.root / "servers").ok());
    write(f.root / "servers", "two");
    ASSERT_TRUE(root->make_real_dir(f.root / "servers").ok());
    std::size_t servers_aside = 0;
    for (const auto& e : fs::directory_iterator(f.root))
        if (e.path().filename().string().starts_with("servers.set-aside-")) ++servers_aside;
    EXPECT_EQ(servers_aside, 2u);

    // By path, only what stands in the place of a folder is replaced: a folder or nothing stays.
    write(f.root / "assets" / "kept");
    // `assets` is a real folder and `natives` does not exist; in both cases the list is empty.
    // Unlike make_real_dir, make_real_folder does not create what is missing. Once a link stands
    // at `natives`, it is replaced by a real folder and the list has one item.
    for (const char* name : {"assets", "natives"}) {
        auto made = make_real_folder(f.root / name);
        ASSERT_TRUE(made.ok()) << made.error().display_chain();
        EXPECT_TRUE(made->empty()) << name;
    }
    EXPECT_TRUE(fs::exists(f.root / "assets" / "kept"));
    EXPECT_FALSE(fs::exists(f.root / "natives"));
    fs::create_directory_symlink(f.outside, f.root / "natives");
    auto made = make_real_folder(f.root / "natives");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->size(), 1u);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(f.root / "natives")));
    EXPECT_TRUE(f.sentinel_intact());
}

TEST(RootDir, PathsOutsideTheFolderAreRefusedBeforeAnythingIsTouched) {
    Folders f;
    write(f.root / "inside");
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    // Covers absolute and relative ways out, and three spellings of the folder itself: plain, with
    // a dot, and empty. "runtime-other" begins with the same letters as "runtime" but is its
    // sibling, so comparing the paths as strings by prefix would wrongly let it in.
    const fs::path refused[] = {
        f.outside / "note.txt",          f.root / ".." / "sentinel" / "note.txt", "../sentinel/note.txt",
        f.root,                          f.root / ".",                            "",
        f.base.path() / "runtime-other", fs::path("/"),
    };
    for (const auto& p : refused) {
        SCOPED_TRACE(p.string());
        EXPECT_FALSE(root->remove_tree(p).ok());
        EXPECT_FALSE(root->remove_entry(p).ok());
        EXPECT_FALSE(root->empty(p).ok());
        // Replacing is allowed in both moves, so a refusal cannot be put down to a taken name. The
        // first move tests the path as the source, the second as the target.
        EXPECT_FALSE(root->move(p, f.root / "moved", RootDir::Replace::Allow).ok());
        EXPECT_FALSE(root->move(f.root / "inside", p, RootDir::Replace::Allow).ok());
        EXPECT_FALSE(root->holds(p));
    }
    EXPECT_TRUE(f.sentinel_intact());
    EXPECT_TRUE(fs::exists(f.root / "inside"));
    // Relative paths are taken beneath the folder; "." and ".." that stay inside are fine.
    EXPECT_TRUE(root->holds("inside"));
    // There is no folder `sub`, so this works only if ".." is resolved in the path's text before
    // the disk is asked.
    ASSERT_TRUE(root->remove_entry("sub/../inside").ok());
    EXPECT_FALSE(fs::exists(f.root / "inside"));
}

TEST(RootDir, EmptyCountsEntriesAndFollowsNoLink) {
    Folders f;
    const fs::path libs = f.root / "libraries";
    write(libs / "a.jar");
    write(libs / "org" / "x" / "b.jar");
    fs::create_directory_symlink(f.outside / "A", libs / "dir-link");
    fs::create_symlink(f.outside / "note.txt", libs / "org" / "file-link");
    ::mkfifo((libs / "fifo").c_str(), 0600);
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    std::size_t entries = 0;
    // The callback runs for each entry removed that is not a folder: `org` and `org/x` go too but
    // are not counted. The result is the number left over, and the emptied folder itself stays.
    auto left = root->empty(libs, [&] { ++entries; });
    ASSERT_TRUE(left.ok()) << left.error().display_chain();
    EXPECT_EQ(*left, 0u);
    EXPECT_EQ(entries, 5u);  // two files, two links, the pipe
    EXPECT_TRUE(fs::is_directory(libs));
    EXPECT_TRUE(fs::is_empty(libs));
    EXPECT_TRUE(f.sentinel_intact());
}

TEST(RootDir, EmptyPassesOverWhatItCannotRemove) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    Folders f;
    const fs::path libs = f.root / "libraries";
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    write(libs / "locked" / "inner");
    write(libs / "open" / "f");
    // Takes the owner's rights away only after `inner` was written, as nothing could be created in
    // the folder afterwards.
    fs::permissions(libs / "locked", fs::perms::owner_all, fs::perm_options::remove);
    std::size_t entries = 0;
    auto left = root->empty(libs, [&] { ++entries; });
    ASSERT_TRUE(left.ok());
    // The number is not a count of top-level entries: only `locked` remains in the folder, yet the
    // answer is 2.
    EXPECT_EQ(*left, 2u);  // the folder it cannot read, and so cannot remove
    // Only `open/f` is counted. The blocked folder did not stop the walk from clearing the other
    // one.
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(fs::exists(libs / "open"));
    EXPECT_TRUE(fs::exists(libs / "locked"));
    // The whole removal says which entry it could not remove.
    auto removed = root->remove_tree(libs);
    // Where empty() reports leftovers as a number and succeeds, remove_tree treats them as an
    // error.
    ASSERT_FALSE(removed.ok());
    EXPECT_NE(removed.error().display_chain().find("locked"), std::string::npos) << removed.error().display_chain();
}

TEST(RootDir, AFolderSwappedForALinkDuringAWalkIsRemovedAsALink) {
    Folders f;
    const fs::path temp = f.root / "temp";
    // The files give the walk something to remove besides the folder. The order in which a
    // directory is listed is not fixed, so the first removal may be one of these or a file inside
    // `folder`.
    for (int i = 0; i < 8; ++i) write(temp / ("file-" + std::to_string(i)));
    write(temp / "folder" / "inner");
    write(temp / "folder" / "deeper" / "inner");
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    // The names are read first. At the first removal the folder becomes a link,
    // whether the walk has yet to reach it or is inside it now.
    bool swapped = false;
    auto swap = [&] {
        // exchange returns the old value, so the first call gets false and does the swap, and
        // later calls return at once. A second swap would fail, as the name is then taken by the
        // link.
        if (std::exchange(swapped, true)) return;
        fs::rename(temp / "folder", f.base.path() / "moved-away");
        fs::create_directory_symlink(f.outside / "A", temp / "folder");
    };
    auto left = root->empty(temp, swap);
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(*left, 0u);
    // Without this the test could pass with the swap never having run, and would then prove
    // nothing.
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(f.sentinel_intact());
}

TEST(RootDir, MovesRefuseATakenNameAndReachAnotherFolder) {
    Folders f;
    write(f.root / "a", "a");
    write(f.root / "b", "b");
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    // The refused move must leave `a` in place, since the next move takes it as its source again.
    auto refused = root->move(f.root / "a", f.root / "b", RootDir::Replace::Refuse);
    ASSERT_FALSE(refused.ok());
    const auto* io = refused.error().find<IoError>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->code(), std::errc::file_exists);
    ASSERT_TRUE(root->move(f.root / "a", f.root / "b", RootDir::Replace::Allow).ok());
    // The name `b` now holds the text of `a`, so the old file was replaced.
    EXPECT_EQ(contents(f.root).at("b"), "a");

    const fs::path trash = f.base.path() / "trash";
    fs::create_directories(trash / "files");
    auto other = RootDir::open(trash);
    ASSERT_TRUE(other.ok());
    // Each path is taken beneath its own root: the source beneath this one, the target beneath
    // `other`.
    ASSERT_TRUE(root->move_to(f.root / "b", *other, trash / "files" / "b", RootDir::Replace::Refuse).ok());
    EXPECT_EQ(contents(trash).at("files/b"), "a");
    // The way back uses a relative target, which lands directly in the receiving root as "back".
    ASSERT_TRUE(other->move_to(trash / "files" / "b", *root, "back", RootDir::Replace::Refuse).ok());
    EXPECT_EQ(contents(f.root).at("back"), "a");
}


TEST(RootDir, RemovalsByPathActBeneathTheRuntimeFolderAndElseBeneathTheEntrysFolder) {
    Folders f;
    const fs::path elsewhere = f.base.path() / "chosen";  // a place outside, as a user's export folder
    auto root = RootDir::open(f.root);
    ASSERT_TRUE(root.ok());
    // Makes the runtime folder known to remove_tree and move_entry below, which are given paths
    // and no RootDir.
    set_runtime_root(*root);
    // `make` runs after the clean-up and lays out the case; `acted_on` is the path then removed.
    struct Case {
        const char* name;
        std::function<void()> make;
        fs::path acted_on;
        Answer answer;
    } cases[] = {
        {"a real folder inside", [&] { write(f.root / "instances" / "A" / "f"); }, f.root / "instances" / "A", Answer::Done},
        {"a link at a parent inside", [&] { fs::create_directory_symlink(f.outside, f.root / "instances"); },
         f.root / "instances" / "A", Answer::Refused},
        {"the runtime folder itself", [] {}, f.root, Answer::Refused},
        {"the runtime folder spelled with a dot", [] {}, f.root / ".", Answer::Refused},
        {"a link at the entry elsewhere", [&] {
             fs::create_directories(elsewhere);
             // Outside the runtime folder a link at the entry is removed as a link, and the
             // sentinel folder it points to must stay whole.
             fs::create_directory_symlink(f.outside / "A", elsewhere / "export");
         }, elsewhere / "export", Answer::Done},
        {"a folder elsewhere with a link inside", [&] {
             write(elsewhere / "export" / "f");
             fs::create_directory_symlink(f.outside / "A", elsewhere / "export" / "mods");
         }, elsewhere / "export", Answer::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes away a link and not what it points to, so links left by an earlier case
        // are cleared without reaching the sentinel.
        for (const auto& e : fs::directory_iterator(f.root)) fs::remove_all(e.path());  // the folder open stays
        fs::remove_all(elsewhere);
        c.make();
        EXPECT_EQ(gone(remove_tree(c.acted_on)), c.answer);
        EXPECT_TRUE(f.sentinel_intact());
        // Checked in each case, above all in the two that ask for the runtime folder itself to be
        // removed.
        EXPECT_TRUE(fs::is_directory(f.root));
        if (c.answer == Answer::Done) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.acted_on)));
        }
    }
    // A move between the runtime folder and a place elsewhere, each beneath its own folder.
    write(f.root / "temp" / "made", "made");
    fs::create_directories(elsewhere);
    ASSERT_TRUE(move_entry(f.root / "temp" / "made", elsewhere / "made", RootDir::Replace::Refuse).ok());
    EXPECT_EQ(contents(elsewhere).at("made"), "made");
    // The runtime folder can never be the target of a move, not even when replacing is allowed.
    EXPECT_FALSE(move_entry(elsewhere / "made", f.root, RootDir::Replace::Allow).ok());
}

}  // namespace
}  // namespace tarnel::rt_path
