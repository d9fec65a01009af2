# Build settings. Each one is compiled in and can be replaced at run time by the
# environment variable TARNEL_<NAME> (tests point outside services at loopback fakes),
# except MS_CLIENT_ID, which only the build sets.
set(TARNEL_VERSION "2.0.40")
set(CURSEFORGE_API_KEY "" CACHE STRING "CurseForge API key (secret; never committed)")
set(CURSEFORGE_API_BASE "https://api.curseforge.com/v1/" CACHE STRING "CurseForge API v1 base address (ends with /v1/)")
set(CURSEFORGE_CDN_BASE "https://edge.forgecdn.net" CACHE STRING "CurseForge file CDN; only its host receives the API key")
set(MODRINTH_API_BASE "https://api.modrinth.com/v2/" CACHE STRING "Modrinth API v2 base address (ends with /v2/)")
# The request paths of the platform clients resolve below these; a cache made
# while they were bare hosts takes the versioned address.
if(CURSEFORGE_API_BASE STREQUAL "https://api.curseforge.com")
  set_property(CACHE CURSEFORGE_API_BASE PROPERTY VALUE "https://api.curseforge.com/v1/")
endif()
if(MODRINTH_API_BASE STREQUAL "https://api.modrinth.com")
  set_property(CACHE MODRINTH_API_BASE PROPERTY VALUE "https://api.modrinth.com/v2/")
endif()
set(VXL_PRODUCTION_API "https://api.vexlar.gg" CACHE STRING "Product web services, production")
set(VXL_TEST_API "https://api-test.vexlar.gg" CACHE STRING "Product web services, test")
set(VXL_META_BASE "https://meta.vexlar.gg/" CACHE STRING "Version-metadata service base address")
set(MC_ASSETS_BASE "https://resources.download.minecraft.net/" CACHE STRING "Game asset object host (ends with /)")
set(MS_CLIENT_ID "" CACHE STRING "Microsoft application client id")
set(MS_AUTH_BASE "https://login.microsoftonline.com" CACHE STRING "Microsoft identity platform")
set(XBOX_USER_AUTH_BASE "https://user.auth.xboxlive.com" CACHE STRING "Xbox Live user authentication")
set(XBOX_XSTS_BASE "https://xsts.auth.xboxlive.com" CACHE STRING "Xbox Live XSTS authorization")
set(MC_SERVICES_BASE "https://api.minecraftservices.com" CACHE STRING "Minecraft services API")
set(MC_SKINS_BASE "https://assets.mojang.com" CACHE STRING "Game vendor's asset host (default skins)")
set(AZUL_API_BASE "https://api.azul.com" CACHE STRING "Azul package metadata service (managed Java)")
set(CRASH_COLLECTOR_ADDRESS "" CACHE STRING "Crash-report collector address (empty: reports are not sent)")
set(RELEASE_CHANNEL "" CACHE STRING "Release channel of the compiled-in release document")
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.hpp.in
               ${PROJECT_BINARY_DIR}/generated/tarnel_build_settings.hpp @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
