#!/usr/bin/env bash
# Builds the libraries the web build links (SDL2, SDL2_image, SDL2_ttf, FreeType, Box2D,
# libsodium) with emscripten from Debian's own source packages, once, into a cache folder:
#   web-deps.sh PREFIX
# Each library is rebuilt only when its source package's version or this recipe changes.
# The header-only libraries (nlohmann-json, spdlog, fmt, CLI11, toml++) are used as Debian
# installs them; see cmake/WebDependencies.cmake.
set -euo pipefail
prefix="$1"
cache="$(dirname "$prefix")"
jobs="${RUMBLE_JOBS:-$(nproc)}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$prefix" "$cache/src" "$cache/work" "$cache/stamps"
# One build at a time in a cache folder: another web build waits here instead of building the
# same library into the same prefix beside it.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "web-deps: another build is using $cache; waiting for it"
  flock 9
fi

# The toolchain's CMake file appends its sysroot to this: packages are looked for in our
# prefix and there, never in the host's /usr.
cmake_web=(emcmake cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
  -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -DCMAKE_C_FLAGS=-O2 -DCMAKE_CXX_FLAGS=-O2)

# Unpacks a source package once; prints its folder.
unpack() {
  local pkg="$1" version dir
  version="$(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -V | tail -1)"
  [ -n "$version" ] || { echo "web-deps: no source package '$pkg' (is deb-src set up?)" >&2; exit 1; }
  dir="$cache/src/$pkg-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$dir.tmp" && mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && apt-get source -q "$pkg=$version" >/dev/null 2>&1) || {
      echo "web-deps: apt-get source $pkg=$version failed" >&2; exit 1; }
    mv "$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir"
    rm -rf "$dir.tmp"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# Runs "build_NAME SOURCE" unless the stamp says this version was built by this recipe (the
# function's own text, and the shared flags).
dep() {
  local name="$1" pkg="$2" src stamp recipe
  src="$(unpack "$pkg")"
  recipe="$( (declare -f "build_$name" cmake_dep; echo "${cmake_web[*]}"; cat "$here/web-deps/$name"-* 2>/dev/null || true) |
    sha256sum | cut -c1-12)"
  stamp="$cache/stamps/$name"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(basename "$src") $recipe" ]; then return; fi
  echo "web-deps: building $name from $(basename "$src")"
  local start=$SECONDS
  rm -rf "$cache/work/$name"
  "build_$name" "$src" > "$cache/work/$name.log" 2>&1 || {
    echo "web-deps: $name failed; the end of $cache/work/$name.log:" >&2
    tail -30 "$cache/work/$name.log" >&2; exit 1; }
  echo "$(basename "$src") $recipe" > "$stamp"
  echo "web-deps: $name built in $((SECONDS - start)) s"
}

# (Called as "build_NAME || ...", where set -e is off: each step chained with &&.)
cmake_dep() {
  local name="$1" src="$2"; shift 2
  "${cmake_web[@]}" -S "$src" -B "$cache/work/$name" "$@" &&
  cmake --build "$cache/work/$name" -j "$jobs" && cmake --install "$cache/work/$name"
}

build_sdl2() {
  # Its configure's answers for this emscripten, when we have them (see the file).
  local checks=() known
  known="$here/web-deps/sdl2-checks-emscripten-$(emcc -dumpversion).cmake"
  if [ -f "$known" ]; then checks=(-C "$known"); fi
  # Only what the game uses: video, render, events, timers and files. Sound is OpenAL (the
  # browser's Web Audio), and there are no joysticks or sensors to read.
  cmake_dep sdl2 "$1" "${checks[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF \
    -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
    -DSDL_LOCALE=OFF
}
build_freetype() {
  cmake_dep freetype "$1" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}
build_sdl2_image() {
  # PNG through the stb decoder SDL2_image carries: no libpng or zlib to build.
  cmake_dep sdl2_image "$1" -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF \
    -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
    -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_JPG=OFF
}
build_sdl2_ttf() {
  cmake_dep sdl2_ttf "$1" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF
}
build_box2d() {
  cmake_dep box2d "$1" -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_DOCS=OFF
}
build_sodium() (
  local work="$cache/work/sodium" known answers=()
  cp -a "$1" "$work" && cd "$work" &&
  # Its configure's answers for this emscripten, when we have them (see the file); configure
  # writes into its cache, so it is given a copy.
  known="$here/web-deps/sodium-configure-emscripten-$(emcc -dumpversion).cache"
  if [ -f "$known" ]; then cp "$known" config.cache && answers=(--cache-file=config.cache); fi
  # Debian's source has no generated configure; as libsodium's own recipe for emscripten:
  # no threads, no assembly, no stack protector.
  autoreconf -fi &&
  CFLAGS="-O2" emconfigure ./configure "${answers[@]}" --prefix="$prefix" --disable-shared --enable-static \
    --without-pthreads --disable-ssp --disable-asm --disable-pie &&
  emmake make -j "$jobs" && emmake make install
)

dep sdl2 libsdl2
dep freetype freetype
dep sdl2_image libsdl2-image
dep sdl2_ttf libsdl2-ttf
dep box2d box2d
dep sodium libsodium
