#pragma once
// What keeps a server's folder in place while work writes into it.
//
// Work that writes into a server's folder holds a lease on the server for its
// whole run; its deletion holds the change. Asked for while others are held
// (R refused, W waits, C the held work is cancelled and then waited for,
// - allowed):
//
//   held \ asked      deletion  install  add-on download  file edit  folder use
//   deletion          W         R        R                R          R
//   install           C         R        R                R          -
//   add-on download   C         R        -                -          -
//   file edit         W         W        W                W          W
//   folder use        W         W        W                W          W
//
// A file edit (server.properties, the player lists, the icon, an add-on's
// rename or removal) reads, changes and writes, so edits take turns; folder
// use (the folder opened, the EULA accepted) is allowed while an install runs.
// The refusals, as the UI shows them:
//   by a deletion         "Server is being deleted"
//   by an install         "Server is currently installing — wait for install to finish"
//   an install, by a download  "Cannot reinstall while content is being downloaded into the server"
// A deletion waiting for an edit holds back every lease asked for after it
// (they are refused as by the deletion).
//
// What keeps every wait finite: file edits and folder use end by themselves
// and ask for no further lease of the server; an install and a download honour
// their token; a holder takes the server's operation lock only before its lease.
// The start of a server's process is ruled by the operation lock and the run
// state (ServerManager.hpp), not by this table.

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
