# Sourced by test.sh and run.sh: one compiler cache outside the checkout, shared
# by every clone and worktree of the project on this machine. Paths under the
# checkout are hashed relative to it and the working directory is not hashed,
# so a fresh clone in another folder reuses the objects of an earlier one.
# Precompiled headers are cached too (they need the pch sloppiness); objects that
# use one hash the sum of its headers' contents (written beside the .gch by the
# build) instead of the .gch, which holds paths of its build folder.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnel-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_PCH_EXTSUM=1
