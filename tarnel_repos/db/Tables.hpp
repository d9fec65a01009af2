#pragma once
// Every table module.
//
// Each table header ends by including this one. A record holds the records of
// its relations as `Box<other::Data>` (nullopt when not loaded), and a Box is
// copied and destroyed inline, so every related record must be a complete type
// wherever a record is used; the relations run both ways (an instance and its
// mod files, a mod metadata row and its platform rows), so no header can include
// its neighbours before its own record is defined. Including the whole set
// after its own definitions closes every cycle: whichever table header a file
// includes, all records are complete once it is read. The price is that one
// table header brings all of them (about 2k lines of declarations; the code is
// in their .cpp files): keep them out of widely included headers and include
// them in the .cpp files that query.

#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/FrontendPreference.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/db/Account.hpp"
#include "tarnel_repos/db/Skin.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"
#include "tarnel_repos/db/HttpCache.hpp"
#include "tarnel_repos/db/VersionInfoCache.hpp"
#include "tarnel_repos/db/PartialVersionInfoCache.hpp"
#include "tarnel_repos/db/LwjglMetaCache.hpp"
#include "tarnel_repos/db/AssetsMetaCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/LocalModImageCache.hpp"
#include "tarnel_repos/db/CurseForgeModImageCache.hpp"
#include "tarnel_repos/db/ModrinthModImageCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackCache.hpp"
#include "tarnel_repos/db/ModrinthModpackCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackImageCache.hpp"
#include "tarnel_repos/db/ModrinthModpackImageCache.hpp"
