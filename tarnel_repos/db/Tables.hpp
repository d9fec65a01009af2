#pragma once
// Every table module.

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
#include "tarnel_repos/db/VersionInfoCache.hpp"
#include "tarnel_repos/db/PartialVersionInfoCache.hpp"
#include "tarnel_repos/db/LwjglMetaCache.hpp"
#include "tarnel_repos/db/AssetsMetaCache.hpp"
