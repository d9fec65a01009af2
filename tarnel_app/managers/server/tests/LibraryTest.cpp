/*
 * Runs the server library's operations on rows written straight into the database, then reads the
 * rows back to check the layout, the refusal texts and the announced events. Folders and the loose
 * servers of the default group share one sequence of library positions, the root, while a server
 * also has an index inside its group. Servers inside a folder have no library position. Where a
 * test checks events, it first drains the queue, so that what it reads next comes from the
 * operation under test.
 */
#include "tarnel_app/managers/server/Library.hpp"

#include "tarnel_app/managers/server/Records.hpp"
#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"
#include "testkit/SourceTree.hpp"

#include <sys/stat.h>

namespace tarnel::server_test {
namespace {

using server::BeforeGroup;
using server::BeforeServer;
using server::EndOfGroup;
using server::EndOfLibrary;
using server::GroupId;

// Rows made directly, and the layout read back as "name:group/index/position".
struct Rows {
    // Held by reference, so the ServerLibrary has to outlive its Rows; the tests declare it first.
    ServerLibrary& lib;
    // Gives folders the group indexes 10, 11, 12 and so on in order of creation. An index still in
    // that range after an operation was not renumbered by it.
    int next = 0;

    // Asks again on each call instead of keeping the id, so a change of the configured default
    // group shows at once.
    GroupId D() { return *lib.run(server::get_default_group(lib.manager())); }
    // Without a position the column is left unset, which is how a folder that has no place in the
    // root yet is made.
    GroupId folder(const std::string& name, std::optional<std::int32_t> position) {
        std::vector<db::server_group::SetParam> opt;
        if (position) opt.push_back(db::server_group::library_position.set(*position));
        return lib.run(lib.client().server_group().create(name, 10 + next++, std::move(opt)).exec())->id;
    }
    // Writes the row alone and gives it no runtime entry, so list_groups leaves such a server out.
    // Index and position are stored as given, with no neighbour shifted, so the caller has to pass
    // a layout that fits together.
    ServerId server(const std::string& name, GroupId group, std::int32_t index, std::optional<std::int32_t> position) {
        std::vector<db::server::SetParam> opt;
        if (position) opt.push_back(db::server::library_position.set(*position));
        auto row = lib.run(lib.client().server().create(name, name, index, db::server_group::id.equals(group), "1.20.1",
                                                        std::move(opt)).exec());
        return ServerId{row->id};
    }
    // The star in front of lib.run unwraps the query's result; the row inside may still be absent,
    // and that gives "gone". A loose server at index 0 and position 2 reads "Default/0/2", and the
    // second server of folder F reads "F/1/-", the dash standing for no library position.
    std::string at(ServerId id) {
        auto row = *lib.run(lib.client().server().find_unique(db::server::id.equals(id.value)).exec());
        if (!row) return "gone";
        auto g = *lib.run(lib.client().server_group().find_unique(db::server_group::id.equals(row->group_id)).exec());
        return g->name + "/" + std::to_string(row->index) + "/" +
               (row->library_position ? std::to_string(*row->library_position) : "-");
    }
    // Gives "index/position" without the name: the first folder made at position 3 reads "10/3",
    // and the default group after an arrangement reads "0/-".
    std::string group_at(GroupId id) {
        auto g = *lib.run(lib.client().server_group().find_unique(db::server_group::id.equals(id)).exec());
        if (!g) return "gone";
        return std::to_string(g->group_index) + "/" + (g->library_position ? std::to_string(*g->library_position) : "-");
    }
};

TEST(ServerGroups, DefaultGroupAndListing) {
    ServerLibrary lib;
    Rows rows{lib};
    const GroupId d = rows.D();
    auto groups = lib.run(server::list_groups(lib.manager()));
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].name, "Default");
    EXPECT_EQ((*groups)[0].id, d);
    EXPECT_FALSE((*groups)[0].library_position);

    // Servers without a runtime entry are left out; their group is still listed.
    const ServerId shown = lib.add_server("shown");
    const GroupId f = rows.folder("F", 1);
    rows.server("hidden", f, 0, std::nullopt);
    groups = lib.run(server::list_groups(lib.manager()));
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_EQ((*groups)[0].servers.size(), 1u);
    EXPECT_TRUE((*groups)[1].servers.empty());
    (void)lib.run(lib.client().server().update(db::server::id.equals(shown.value),
                                               {db::server::modloader_type.set("neoforge"), db::server::server_type.set("modded")}).exec());
    auto listed = lib.run(server::list_servers(lib.manager()));
    ASSERT_TRUE(listed.ok());
    auto it = std::find_if(listed->begin(), listed->end(), [&](const auto& l) { return l.id == shown; });
    // Has to be an ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(it, listed->end());
    EXPECT_EQ(it->server_type, server::ServerType::NeoForge);

    (void)lib.run(lib.client().app_configuration().update(db::app_configuration::id.equals(0),
                                                          {db::app_configuration::default_server_group.set(7)}).exec());
    // The default group is whatever id configuration row 0 holds, so the answer changes with the
    // row just updated.
    EXPECT_EQ(rows.D(), 7);
}

// The loader decides the type only together with "modded"; "forge" stands without one. The
// value_or turns an empty answer into Vanilla, so the "paper" row and the "forge" with "Fabric"
// row accept either an empty answer or Vanilla itself.
TEST(ServerTypes, FromTheStoredTexts) {
    const std::tuple<const char*, std::optional<std::string>, server::ServerType> cases[] = {
        {"vanilla", std::nullopt, server::ServerType::Vanilla}, {"modded", "fabric", server::ServerType::Fabric},
        {"modded", "neoforge", server::ServerType::NeoForge},   {"forge", std::nullopt, server::ServerType::Forge},
        {"paper", std::nullopt, server::ServerType::Vanilla},   {"forge", "Fabric", server::ServerType::Vanilla},
    };
    for (const auto& [type, loader, expected] : cases)
        EXPECT_EQ(server::server_type_from_db_fields(type, loader).value_or(server::ServerType::Vanilla), expected) << type;
}

TEST(ServerLibraryMoves, MoveServerTable) {
    struct Case {
        const char* name;
        // Built: loose A(1), B(2), C(3); folder F at 5 holding X(0), Y(1); folder G at 6 holding Z(0), W(1).
        std::function<server::MoveServerTarget(std::map<std::string, std::int32_t>&)> target;
        const char* moved;
        // Names only the items worth checking for the case. Servers are given as Rows::at prints
        // them, folders by their library position alone or "gone".
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The targets are functions because ids exist only once a case has built its rows. Within the
    // root, the target's position and those after it go up by one and the old slot stays open: A
    // in front of C gives B 2, A 3, C 4, F 6. The index in the default group is closed up all the
    // same, so B goes from 1 to 0. A move into a folder does close the root gap: B drops from 2 to
    // 1 and F from 5 to 4.
    const std::vector<Case> cases = {
        {"in front of a later root server", [](auto& ids) { return BeforeServer{ServerId{ids["C"]}}; }, "A",
         {{"A", "Default/1/3"}, {"B", "Default/0/2"}, {"C", "Default/2/4"}, {"F", "6"}}},
        {"to the end of the root", [](auto& ids) { return EndOfGroup{ids["D"]}; }, "C",
         {{"C", "Default/2/7"}, {"A", "Default/0/1"}}},
        {"in front of a folder", [](auto& ids) { return BeforeGroup{ids["F"]}; }, "A",
         {{"A", "Default/2/5"}, {"F", "6"}, {"G", "7"}, {"B", "Default/0/2"}}},
        {"into a folder closes the root gap", [](auto& ids) { return BeforeServer{ServerId{ids["Y"]}}; }, "A",
         {{"A", "F/1/-"}, {"Y", "F/2/-"}, {"B", "Default/0/1"}, {"F", "4"}}},
        {"out of a folder of two dissolves it", [](auto& ids) { return BeforeServer{ServerId{ids["A"]}}; }, "X",
         {{"X", "Default/0/1"}, {"A", "Default/1/2"}, {"Y", "Default/4/8"}, {"F", "gone"}}},
    };
    // Each case gets a new library, since a move changes positions that the other cases count on.
    // In the last case X takes position 1 and pushes G to 7. Folder F is left with Y alone and is
    // removed, and Y goes behind G, to index 4 and position 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLibrary lib;
        Rows rows{lib};
        std::map<std::string, std::int32_t> ids;
        ids["D"] = rows.D();
        ids["A"] = rows.server("A", ids["D"], 0, 1).value;
        ids["B"] = rows.server("B", ids["D"], 1, 2).value;
        ids["C"] = rows.server("C", ids["D"], 2, 3).value;
        ids["F"] = rows.folder("F", 5);
        ids["G"] = rows.folder("G", 6);
        ids["X"] = rows.server("X", ids["F"], 0, std::nullopt).value;
        ids["Y"] = rows.server("Y", ids["F"], 1, std::nullopt).value;
        ids["Z"] = rows.server("Z", ids["G"], 0, std::nullopt).value;
        ids["W"] = rows.server("W", ids["G"], 1, std::nullopt).value;
        // Drops whatever the setup announced, so that the first events read below belong to the
        // move.
        lib.drain_events();
        auto moved = lib.run(server::move_server(lib.manager(), ServerId{ids[c.moved]}, c.target(ids)));
        ASSERT_TRUE(moved.ok()) << moved.error().display_chain();
        for (const auto& [name, where] : c.expected) {
            if (name == "F" || name == "G") {
                const std::string g = rows.group_at(ids[name]);
                // Cuts the group index off and keeps the library position, so "10/6" is compared
                // as "6". A removed folder is compared as the word "gone".
                EXPECT_EQ(g == "gone" ? g : g.substr(g.find('/') + 1), where) << name;
            } else {
                EXPECT_EQ(rows.at(ServerId{ids[name]}), where) << name;
            }
        }
        auto events = lib.drain_events();
        // Compares the first two events and their order; later ones, if there are any, are not
        // looked at.
        EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2),
                  (std::vector<std::string>{"server.getGroups", "server.getAllServers"}));
    }
}

TEST(ServerLibraryMoves, AFailedMoveChangesNothing) {
    ServerLibrary lib;
    Rows rows{lib};
    const GroupId d = rows.D();
    const ServerId a = rows.server("A", d, 0, 1);
    const ServerId b = rows.server("B", d, 1, 2);
    const GroupId f = rows.folder("F", 3);
    lib.drain_events();
    // A group that does not exist is refused only by the final write: the root shifts before it are undone.
    auto moved = lib.run(server::move_server(lib.manager(), a, EndOfGroup{999}));
    EXPECT_FALSE(moved.ok());
    EXPECT_EQ(rows.at(a), "Default/0/1");
    EXPECT_EQ(rows.at(b), "Default/1/2");
    // Both numbers are the ones the folder was made with: index 10 from the helper and position 3.
    EXPECT_EQ(rows.group_at(f), "10/3");
    EXPECT_TRUE(lib.drain_events().empty());

    // A target has to exist and has to have a place in the root. The default group exists but has
    // no library position, so nothing can be put in front of it.
    const std::pair<server::MoveServerTarget, std::string> refusals[] = {
        {BeforeServer{999}, "Target server not found in database"},
        {BeforeGroup{999}, "Server group not found in database"},
        {BeforeGroup{d}, "Target folder has no libraryPosition"},
    };
    for (const auto& [target, text] : refusals)
        EXPECT_EQ(lib.run(server::move_server(lib.manager(), a, target)).error().display(), text);
    EXPECT_EQ(lib.run(server::move_server(lib.manager(), ServerId{999}, EndOfGroup{d})).error().display(), "Server not found in database");
    // In front of itself: nothing written, no event.
    EXPECT_TRUE(lib.run(server::move_server(lib.manager(), a, BeforeServer{a})).ok());
    // The queue was last drained before the refusals above, so this also shows that none of the
    // refused moves announced anything.
    EXPECT_TRUE(lib.drain_events().empty());
}

TEST(ServerLibraryMoves, MoveFolder) {
    ServerLibrary lib;
    Rows rows{lib};
    const GroupId d = rows.D();
    const GroupId f2 = rows.folder("F2", 2), f4 = rows.folder("F4", 4), f7 = rows.folder("F7", 7);
    const ServerId s3 = rows.server("S3", d, 0, 3), s8 = rows.server("S8", d, 1, 8);
    const ServerId inner = rows.server("in", f4, 0, std::nullopt);
    // The root is F2 2, S3 3, F4 4, F7 7, S8 8. F7 takes position 2, and only the items between
    // its new and its old place go up by one, so S8 keeps 8. The group indexes 10, 11 and 12
    // become 0, 1 and 2 in the new root order.
    ASSERT_TRUE(lib.run(server::move_server_group(lib.manager(), f7, BeforeGroup{f2})).ok());
    EXPECT_EQ(rows.group_at(f7), "0/2");
    EXPECT_EQ(rows.group_at(f2), "1/3");
    EXPECT_EQ(rows.group_at(f4), "2/5");
    EXPECT_EQ(rows.at(s3), "Default/0/4");
    EXPECT_EQ(rows.at(s8), "Default/1/8");
    // The last item moved to the end: behind the loose server at 8.
    ASSERT_TRUE(lib.run(server::move_server_group(lib.manager(), f2, EndOfLibrary{})).ok());
    // The index has a single digit here, so dropping two characters leaves the position. F2 left
    // position 3, everything behind it moved down by one, S8 from 8 to 7, and F2 took the freed 8.
    EXPECT_EQ(rows.group_at(f2).substr(2), "8");
    EXPECT_EQ(rows.at(s8), "Default/1/7");

    // A folder can be put only in front of something that stands in the root itself. The server
    // "in" is inside F4 and has no library position, so it cannot serve as a target.
    const std::pair<server::MoveGroupTarget, std::string> refusals[] = {
        {BeforeGroup{999}, "Target server group not found in database"},
        {BeforeGroup{d}, "Target group has no libraryPosition (is it the default group?)"},
        {BeforeServer{inner}, "Can only position a group before ungrouped servers (servers in default group)"},
        {BeforeServer{ServerId{999}}, "Server not found in database"},
    };
    for (const auto& [target, text] : refusals)
        EXPECT_EQ(lib.run(server::move_server_group(lib.manager(), f4, target)).error().display(), text);
    // The default group cannot be moved either, for the same lack of a position.
    EXPECT_EQ(lib.run(server::move_server_group(lib.manager(), d, EndOfLibrary{})).error().display(),
              "Group has no libraryPosition - cannot move");
    EXPECT_EQ(lib.run(server::move_server_group(lib.manager(), 999, EndOfLibrary{})).error().display(),
              "Server group not found in database");
}

TEST(ServerLibraryArrangement, FoldersFirstThenServersByName) {
    ServerLibrary lib;
    Rows rows{lib};
    const GroupId d = rows.D();
    // The positions are out of order on purpose and Alpha has none: the arrangement goes by name,
    // ignores the old positions and fills in missing ones.
    const GroupId beta = rows.folder("beta", 9), alpha = rows.folder("Alpha", std::nullopt), gamma = rows.folder("gamma", 1);
    const ServerId zed = rows.server("Zed", d, 0, 5), abc = rows.server("abc", d, 1, std::nullopt);
    const ServerId inside = rows.server("inside", alpha, 4, std::nullopt);
    lib.drain_events();
    ASSERT_TRUE(lib.run(server::arrange_server_library(lib.manager())).ok());
    // Folders take the positions 0, 1 and 2. Their indexes start at 1 because the default group
    // has 0.
    EXPECT_EQ(rows.group_at(alpha), "1/0");
    EXPECT_EQ(rows.group_at(beta), "2/1");
    EXPECT_EQ(rows.group_at(gamma), "3/2");
    EXPECT_EQ(rows.group_at(d), "0/-");
    // Names are ordered without regard to case: compared by bytes, "Zed" would come before "abc".
    // The loose servers go on behind the three folders at 3 and 4, and their index gets the same
    // number as their position.
    EXPECT_EQ(rows.at(abc), "Default/3/3");
    EXPECT_EQ(rows.at(zed), "Default/4/4");
    // Servers inside a folder are not renumbered, so the index 4 given above stays although no
    // other server is in there.
    EXPECT_EQ(rows.at(inside), "Alpha/4/-");
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"server.getGroups", "server.getAllServers"}));
}

TEST(ServerGroups, DeleteAndRename) {
    ServerLibrary lib;
    Rows rows{lib};
    const GroupId d = rows.D();
    for (int i = 0; i < 3; ++i) rows.server("d" + std::to_string(i), d, i, i);
    const GroupId f = rows.folder("F", 4);
    const ServerId x = rows.server("x", f, 0, std::nullopt), y = rows.server("y", f, 1, std::nullopt);
    // A name that shows nothing is refused; any other is kept as given.
    EXPECT_EQ(lib.run(server::rename_server_group(lib.manager(), f, "")).error().display(), "group name cannot be empty");
    EXPECT_EQ(lib.run(server::rename_server_group(lib.manager(), f, " \t")).error().display(),
              "group name cannot be blank");
    ASSERT_TRUE(lib.run(server::rename_server_group(lib.manager(), f, " g ")).ok());
    ASSERT_TRUE(lib.run(server::delete_server_group(lib.manager(), f)).ok());
    // The folder's servers are kept and go to the end of the default group in their old order.
    // That group held the indexes 0 to 2, so x gets 3 and y gets 4, both without a library
    // position.
    EXPECT_EQ(rows.at(x), "Default/3/-");
    EXPECT_EQ(rows.at(y), "Default/4/-");
    EXPECT_EQ(rows.group_at(f), "gone");
    EXPECT_FALSE(lib.run(server::delete_server_group(lib.manager(), f)).ok());
    EXPECT_FALSE(lib.run(server::rename_server_group(lib.manager(), f, "again")).ok());
    // The default group holding servers: refused, nothing changed.
    EXPECT_FALSE(lib.run(server::delete_server_group(lib.manager(), d)).ok());
    EXPECT_EQ(rows.at(x), "Default/3/-");
}

// An empty default group stays too: servers made without a group land there.
TEST(ServerGroups, TheDefaultGroupCannotBeDeleted) {
    ServerLibrary lib;
    Rows rows{lib};
    const GroupId d = rows.D();
    // The group holds no servers here, so the refusal comes from its being the default group.
    auto deleted = lib.run(server::delete_server_group(lib.manager(), d));
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().display(), "The default group cannot be deleted");
    EXPECT_NE(rows.group_at(d), "gone");
    auto found = lib.run(server::get_default_group(lib.manager()));
    ASSERT_TRUE(found.ok()) << found.error().display();
    EXPECT_EQ(*found, d);
}

TEST(ServerFolders, CreateFromServers) {
    ServerLibrary lib;
    Rows rows{lib};
    const GroupId d = rows.D();
    const ServerId a = rows.server("a", d, 0, 2), b = rows.server("b", d, 1, 4), c = rows.server("c", d, 2, 5);
    const GroupId other = rows.folder("other", 6);

    // The new folder first takes b's position 4, which pushes b to 5, c to 6 and "other" to 7.
    // Then a leaves position 2 for the folder and everything behind it drops by one: folder 3, b
    // 4, c 5. A folder may be created with a single server.
    auto first = lib.run(server::create_folder_from_servers(lib.manager(), {a}, b));
    ASSERT_TRUE(first.ok()) << first.error().display_chain();
    EXPECT_EQ(rows.group_at(*first), "2/3");  // two groups before it; a left position 2 of the root
    EXPECT_EQ(rows.at(a), "New Folder/0/-");
    EXPECT_EQ(rows.at(b), "Default/0/4");  // behind the new folder
    EXPECT_EQ(rows.at(c), "Default/1/5");

    auto second = lib.run(server::create_folder_from_servers(lib.manager(), {c}, std::nullopt));
    ASSERT_TRUE(second.ok());
    // An unknown server to place the folder in front of is no error here and the folder is still
    // made, whereas move_server refuses an unknown target.
    auto third = lib.run(server::create_folder_from_servers(lib.manager(), {b}, ServerId{999}));
    ASSERT_TRUE(third.ok());
    auto names = [&](GroupId g) { return (*lib.run(lib.client().server_group().find_unique(db::server_group::id.equals(g)).exec()))->name; };
    // A name already in use gets the next number in brackets: "New Folder", then "New Folder (1)",
    // then "New Folder (2)".
    EXPECT_EQ(names(*second), "New Folder (1)");
    EXPECT_EQ(names(*third), "New Folder (2)");
    EXPECT_EQ(lib.run(server::create_folder_from_servers(lib.manager(), {}, std::nullopt)).error().display(),
              "Cannot create folder from empty list of servers");
    // A failing move undoes the whole creation.
    const auto groups_before = *lib.run(lib.client().server_group().count({}).exec());
    // The count is compared because the folder's own row is part of the creation and must not stay
    // behind when the server cannot be moved in.
    EXPECT_FALSE(lib.run(server::create_folder_from_servers(lib.manager(), {ServerId{999}}, std::nullopt)).ok());
    EXPECT_EQ(*lib.run(lib.client().server_group().count({}).exec()), groups_before);
    (void)other;
}

TEST(ServerRecords, DetailsUpdatesFavouriteAndEula) {
    ServerLibrary lib;
    Rows rows{lib};
    const ServerId loaded = lib.add_server("loaded", false);
    const ServerId unloaded = rows.server("unloaded", rows.D(), 5, std::nullopt);
    (void)lib.run(lib.client().server().update(db::server::id.equals(unloaded.value),
                                               {db::server::modpack_platform.set("modrinth"), db::server::modpack_file_id.set("v1")}).exec());
    auto details = lib.run(server::server_details(lib.manager(), unloaded));
    ASSERT_TRUE(details.ok());
    // A server that has only its row is still answered, as stopped. The modpack info is given
    // although just the platform and the file id were set, and the part between them reads as
    // empty text.
    EXPECT_EQ(details->state, server::ServerState(server::Stopped{}));
    EXPECT_EQ(details->modpack_info, (server::ServerModpackInfo{"modrinth", "", "v1"}));
    EXPECT_EQ(details->motd, "A Minecraft Server");
    EXPECT_EQ(details->xmx, 2048);
    EXPECT_EQ(lib.run(server::server_details(lib.manager(), ServerId{999})).error().display(), "Server not found");

    lib.drain_events();
    ASSERT_TRUE(lib.run(server::update_server(lib.manager(), loaded, {})).ok());  // nothing written, still announced
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"server.getAllServers", "server.getServerDetails"}));
    // An xms above the xmx the update leaves stored is refused, also when the
    // update sets only one of them; nothing of a refused update is written.
    const struct {
        std::optional<std::int32_t> xmx, xms;
        const char* error;
    } refused[] = {
        {512, 4096, "xms (4096 MiB) is above xmx (512 MiB)"},
        {std::nullopt, 4096, "xms (4096 MiB) is above xmx (2048 MiB)"},
        {256, std::nullopt, "xms (1024 MiB) is above xmx (256 MiB)"},
    };
    // Each update also carries the name "refused". A bound left out is taken from the row, 2048
    // for xmx and 1024 for xms, so setting xmx to 256 alone fails against the stored 1024. The
    // details read afterwards still show the name "loaded".
    for (const auto& c : refused) {
        const auto answer = lib.run(server::update_server(lib.manager(), loaded, {"refused", c.xmx, c.xms, {}, {}}));
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().display(), c.error);
    }
    details = lib.run(server::server_details(lib.manager(), loaded));
    EXPECT_EQ(details->name, "loaded");
    EXPECT_EQ(details->xmx, 2048);
    EXPECT_EQ(details->xms, 1024);
    EXPECT_TRUE(lib.drain_events().empty());
    // The values stand for name, xmx, xms, extra Java arguments and auto restart; an empty one
    // leaves its column as it is.
    ASSERT_TRUE(lib.run(server::update_server(lib.manager(), loaded, {"renamed", 4096, 512, "-Dx=1", true})).ok());
    details = lib.run(server::server_details(lib.manager(), loaded));
    EXPECT_EQ(details->name, "renamed");
    EXPECT_EQ(details->xmx, 4096);
    EXPECT_EQ(details->xms, 512);
    ASSERT_TRUE(lib.run(server::update_server(lib.manager(), loaded, {{}, {}, 4096, {}, {}})).ok());  // equal bounds
    EXPECT_EQ(lib.run(server::server_details(lib.manager(), loaded))->xms, 4096);
    // Brings xms back down from 4096. The two checks below still use the details read before the
    // last two updates, which touched neither of those fields.
    ASSERT_TRUE(lib.run(server::update_server(lib.manager(), loaded, {{}, {}, 512, {}, {}})).ok());
    EXPECT_EQ(details->extra_java_args, "-Dx=1");
    EXPECT_TRUE(details->auto_restart);
    EXPECT_FALSE(lib.run(server::update_server(lib.manager(), ServerId{999}, {"x", {}, {}, {}, {}})).ok());
    // Three updates succeeded since the last drain, with two events each; the refused one for
    // server 999 adds none.
    EXPECT_TRUE(lib.drain_events().size() == 6u);  // only the successful updates

    ASSERT_TRUE(lib.run(server::set_favorite(lib.manager(), loaded, true)).ok());
    EXPECT_TRUE(lib.run(server::server_details(lib.manager(), loaded))->favorite);
    EXPECT_FALSE(lib.run(server::set_favorite(lib.manager(), ServerId{999}, true)).ok());

    ASSERT_TRUE(lib.run(server::accept_eula(lib.manager(), loaded)).ok());
    // Accepting a second time succeeds and leaves the same single line in the file.
    ASSERT_TRUE(lib.run(server::accept_eula(lib.manager(), loaded)).ok());
    EXPECT_EQ(slurp(lib.data_dir(loaded) / "eula.txt"), "eula=true\n");
    fs::remove_all(lib.data_dir(loaded));
    EXPECT_EQ(lib.run(server::accept_eula(lib.manager(), loaded)).error().display(), "Failed to write eula.txt");
    // The missing data directory is not created on the way, so a failed acceptance leaves nothing
    // on disk.
    EXPECT_FALSE(fs::exists(lib.data_dir(loaded)));
    EXPECT_EQ(lib.run(server::accept_eula(lib.manager(), ServerId{999})).error().display(), "Server not found");
}

// The EULA file the game wrote keeps its comments and its line breaks.
TEST(ServerRecords, AcceptedEulaReplacesWhatStandsThere) {
    ServerLibrary lib;
    const ServerId id = lib.add_server("Eula");
    const fs::path eula = lib.data_dir(id) / "eula.txt";
    write_file(eula, testkit::read_source_file("tarnel_app/managers/server/tests/fixtures/eula-crlf.txt"));
    ASSERT_TRUE(lib.run(server::accept_eula(lib.manager(), id)).ok());
    // Whatever the fixture held, the file ends up as this one line with a plain line feed; nothing
    // of the old text is merged in.
    EXPECT_EQ(slurp(eula), "eula=true\n");
    // A pipe in its place is replaced without waiting for a writer.
    fs::remove(eula);
    // mkfifo fails on a path that exists, so the file has to be removed first.
    ASSERT_EQ(::mkfifo(eula.c_str(), 0600), 0);
    ASSERT_TRUE(lib.run(server::accept_eula(lib.manager(), id)).ok());
    EXPECT_EQ(slurp(eula), "eula=true\n");
}

}  // namespace
}  // namespace tarnel::server_test
