# The page and its embedded asset table, and the packaging icons.
#
# The page is built by Vite into the build folder (never into the source tree,
# so several build folders can build side by side); a tool of ours then
# compresses every built file into a generated C++ source of ulvaro_lib.
# Sets ULVARO_ASSET_SOURCES, ULVARO_GENERATED_DIR and ULVARO_ASSET_DEPENDS.

set(ULVARO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ULVARO_PAGE_DIR ${CMAKE_BINARY_DIR}/frontend-dist)
set(ULVARO_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)

find_program(NPM_EXECUTABLE npm REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

file(GLOB_RECURSE ULVARO_PAGE_INPUTS CONFIGURE_DEPENDS
  ${ULVARO_FRONTEND_DIR}/src/*
  ${ULVARO_FRONTEND_DIR}/public/*)
list(APPEND ULVARO_PAGE_INPUTS
  ${ULVARO_FRONTEND_DIR}/index.html
  ${ULVARO_FRONTEND_DIR}/package.json
  ${ULVARO_FRONTEND_DIR}/package-lock.json
  ${ULVARO_FRONTEND_DIR}/vite.config.ts
  ${ULVARO_FRONTEND_DIR}/tsconfig.json)
list(FILTER ULVARO_PAGE_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")

# ULVARO_PREBUILT_PAGE names an already built page folder, so a back-end
# build need not wait for the page to compile.
set(ULVARO_PREBUILT_PAGE "" CACHE PATH "Use this built page folder instead of building frontend/")
if(ULVARO_PREBUILT_PAGE)
  set(ULVARO_PAGE_DIR ${ULVARO_PREBUILT_PAGE})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/frontend-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/frontend-dist.stamp
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/frontend-dist.stamp
    COMMAND ${NPM_EXECUTABLE} run --silent build -- --outDir ${ULVARO_PAGE_DIR} --emptyOutDir
            --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/frontend-dist.stamp
    WORKING_DIRECTORY ${ULVARO_FRONTEND_DIR}
    DEPENDS ${ULVARO_PAGE_INPUTS}
    COMMENT "Building the page"
    VERBATIM)
endif()

add_executable(ulvaro-embed-assets
  ${CMAKE_SOURCE_DIR}/src/tools/embed_assets.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/assets.cpp
  ${CMAKE_SOURCE_DIR}/src/core/digest.cpp)
target_include_directories(ulvaro-embed-assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ulvaro-embed-assets PRIVATE PkgConfig::BROTLI PkgConfig::GLIB)

add_custom_command(
  OUTPUT ${ULVARO_GENERATED_DIR}/embedded_assets.cpp
  COMMAND ulvaro-embed-assets ${ULVARO_PAGE_DIR} ${ULVARO_GENERATED_DIR}/embedded_assets.cpp
  DEPENDS ulvaro-embed-assets ${CMAKE_BINARY_DIR}/frontend-dist.stamp
  COMMENT "Embedding the page"
  VERBATIM)
add_custom_target(ulvaro_assets DEPENDS ${ULVARO_GENERATED_DIR}/embedded_assets.cpp)

set(ULVARO_ASSET_SOURCES ${ULVARO_GENERATED_DIR}/embedded_assets.cpp)
set(ULVARO_ASSET_DEPENDS ulvaro_assets)

# Packaging icons and the desktop's icon-theme sizes, drawn by the same code as
# the window icon.
set(ULVARO_ICON_SIZES 16 24 32 48 64 128 256)
set(ULVARO_THEME_ICONS_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(ULVARO_ICONS
  ${CMAKE_BINARY_DIR}/icons/32x32.png
  ${CMAKE_BINARY_DIR}/icons/128x128.png
  ${CMAKE_BINARY_DIR}/icons/128x128@2x.png
  ${CMAKE_BINARY_DIR}/icons/icon.ico)
foreach(size ${ULVARO_ICON_SIZES})
  list(APPEND ULVARO_ICONS ${ULVARO_THEME_ICONS_DIR}/${size}x${size}/apps/${ULVARO_APP_ID}.png)
endforeach()
add_executable(ulvaro-make-icons
  ${CMAKE_SOURCE_DIR}/src/tools/make_icons.cpp
  ${CMAKE_SOURCE_DIR}/src/app/icon.cpp)
target_include_directories(ulvaro-make-icons PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ulvaro-make-icons PRIVATE PkgConfig::GDK_PIXBUF)
add_custom_command(
  OUTPUT ${ULVARO_ICONS}
  COMMAND ulvaro-make-icons ${CMAKE_BINARY_DIR}/icons ${ULVARO_APP_ID} ${ULVARO_ICON_SIZES}
  DEPENDS ulvaro-make-icons
  COMMENT "Drawing the icons"
  VERBATIM)
add_custom_target(ulvaro_icons ALL DEPENDS ${ULVARO_ICONS})
