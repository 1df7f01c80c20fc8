# The outside libraries that quillon's targets link, found in one place: by the build, and
# again by the installed package's quillonConfig.cmake for games that use it through
# find_package. Every imported target is global, so any folder may link it.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL 3 REQUIRED)

# quillon_pkg_config(<name> <modules>...): the global imported target PkgConfig::<name>.
macro(quillon_pkg_config name)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endmacro()

quillon_pkg_config(QUILLON_ZSTD libzstd)                # save file bodies
quillon_pkg_config(QUILLON_ICU icu-uc icu-i18n)         # Unicode: plural rules, number formats, case mapping, bidi, line breaks
quillon_pkg_config(QUILLON_TEXT freetype2 harfbuzz)     # the text engine: font faces, rasterising, shaping
quillon_pkg_config(QUILLON_EGL egl glesv2)              # the GPU layer's GLES backend
quillon_pkg_config(QUILLON_GAMEPAD libudev libevdev)   # the gamepad library: finding and reading pads
quillon_pkg_config(QUILLON_SPNG spng)                   # PNG decoding of textures and icons
quillon_pkg_config(QUILLON_PNG libpng)                  # PNG encoding of frame captures
quillon_pkg_config(QUILLON_TINYOBJ tinyobjloader)       # reading Wavefront OBJ models
quillon_pkg_config(QUILLON_JSON nlohmann_json)          # reading glTF model documents
quillon_pkg_config(QUILLON_SDL2 sdl2)                   # the window layer
quillon_pkg_config(QUILLON_X11 x11)                     # the window layer's pointer grab and fullscreen state on X11
quillon_pkg_config(QUILLON_ALSA alsa)                  # the mixer's output device
quillon_pkg_config(QUILLON_SNDFILE sndfile)            # decoding and writing sound files
quillon_pkg_config(QUILLON_MPG123 libmpg123)           # decoding MPEG audio with its printing silenced
quillon_pkg_config(QUILLON_DBUS dbus-1)                # the audio thread's real-time priority request
quillon_pkg_config(QUILLON_IMGUI imgui)                # the debug overlay's immediate-mode GUI toolkit
quillon_pkg_config(QUILLON_JSON nlohmann_json)          # JSON: Tiled maps (header-only)
