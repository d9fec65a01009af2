#pragma once
// The two calls that reach entries beneath an open folder by descriptors and
// that differ between systems; everything else on the way (fstatat, unlinkat,
// renameat, mkdirat) is the same everywhere. Each answers as the system does:
// a descriptor or 0, else -1 with errno set. Blocking.
// (Linux: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, and renameat2
// with RENAME_NOREPLACE. Before Linux 5.6, and on macOS, the folder is reached
// one openat(O_NOFOLLOW | O_DIRECTORY) per component, and macOS renames with
// renameatx_np(RENAME_EXCL); where a file system lacks the exclusive rename, a
// file is linked then unlinked, and a folder checked before a plain renameat.)

namespace tarnel::platform {

// Opens the folder `rel` beneath the folder open at `dirfd`: `rel` is
// relative, of plain components ("" or "." is `dirfd` itself), and no
// component may be a symbolic link (ELOOP), climb above `dirfd` (EXDEV) or be
// something other than a folder (ENOTDIR); a missing one fails with ENOENT.
// `flags` are O_PATH or O_RDONLY; O_DIRECTORY and O_CLOEXEC are added.
int open_dir_beneath(int dirfd, const char* rel, int flags);
// The same one component at a time, as where the system cannot resolve a
// path beneath a folder in one call (`open_dir_beneath` falls back to it).
int open_dir_beneath_walking(int dirfd, const char* rel, int flags);

// Renames the entry `from` of the folder open at `from_dir` to `to` in the
// folder open at `to_dir` (plain names, links not followed) unless something
// is at `to` (EEXIST, nothing moved).
int rename_at_no_replace(int from_dir, const char* from, int to_dir, const char* to);

}  // namespace tarnel::platform
