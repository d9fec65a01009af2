#pragma once
// What keeps a server's folder in place while work writes into it, and who
// may start the server's process.
//
// Work that writes into a server's folder, or starts its process, holds a
// lease on the server for its whole run; its deletion holds the change. Asked
// for while others are held (R refused, W waits, C the held work is cancelled
// and then waited for, - allowed):
//
//   held \ asked      deletion  install  add-on download  file edit  folder use  start
//   deletion          W         R        R                R          R           R
//   install           C         R        R                R          -           R
//   add-on download   C         R        -                -          -           -
//   file edit         W         W        W                W          W           W
//   folder use        W         W        W                W          W           W
//   start             C         R        -                -          -           R
//
// A file edit (server.properties, the player lists, the icon, an add-on's
// rename or removal) reads, changes and writes, so edits take turns; folder
// use (the folder opened, the EULA accepted) is allowed while an install runs.
// A start holds its lease from its checks until its process runs or it has
// failed: it reads the server's files, so it waits for an edit, and it is
// refused beside an install, another start or a deletion; a deletion cancels
// it (while it waits for its Java) and waits for its end.
// The refusals, as the UI shows them:
//   by a deletion         "Server is being deleted"
//   by an install         "Server is currently installing — wait for install to finish"
//   an install, by a download  "Cannot reinstall while content is being downloaded into the server"
//   by a start            "Server is already starting"
// A deletion waiting for an edit holds back every lease asked for after it
// (they are refused as by the deletion).
//
// What keeps every wait finite: file edits and folder use end by themselves
// and ask for no further lease of the server; an install, a download and a
// start honour their token. A holder takes the server's process lock
// (ServerManager.hpp) only after its lease, and nothing asks for a lease while
// it holds that lock.

#include <memory>

#include "tarnel_app/domain/server/ServerId.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/LeaseTable.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

// Work that writes into a server's folder while it runs.
enum class ServerWork {
    Install,         // a creation's or a reinstall's install, until the server leaves Installing
    AddonDownload,   // a content download into the mods folder
    FileEdit,        // one read-change-write of the server's files
    FolderUse,       // the folder made and opened, or the EULA written
    Start,           // a start of the server's process, from its checks until it runs or has failed
};

// What removes a server's folder.
enum class ServerChange {
    Deletion,
};

class ServerLeases {
public:
    // Held work or a held change, released when destroyed or on release().
    using Lease = rt::LeaseCore::Lease;

    ServerLeases();
    ~ServerLeases();
    ServerLeases(const ServerLeases&) = delete;
    ServerLeases& operator=(const ServerLeases&) = delete;

    // Work on `id`, as the table says; a refusal has the UI's text.
    rt::Task<Result<Lease>> hold(domain::server::ServerId id, ServerWork work);
    // The deletion of `id`: cancels and waits as the table says.
    rt::Task<Result<Lease>> change(domain::server::ServerId id, ServerChange change);
    // Nothing is held on `id` and no deletion waits for it.
    bool idle(domain::server::ServerId id) const;
    // The service's stop: cancels every held lease of `work`, and waits until none is held.
    void cancel_all(ServerWork work);
    rt::Task<void> released_all(ServerWork work) const;

private:
    std::unique_ptr<rt::LeaseTable<domain::server::ServerId, ServerWork, ServerChange>> table_;
};

}  // namespace tarnel::server
