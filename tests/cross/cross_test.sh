#!/bin/sh
# Usage: cross_test.sh ARCH SOURCE WORKDIR CACHE BINFMT_DIR
#        cross_test.sh binfmt-on|binfmt-off BINFMT_DIR
#
# Builds battery-watch for one of Debian's architectures with Debian's cross
# compiler and the flags the package is built with (dpkg-buildflags, hardening
# on, warnings as errors). For i386, s390x and armhf it builds GoogleTest from
# /usr/src/googletest too, takes that architecture's libumockdev-preload from
# its umockdev .deb (apt-get download with lists of our own in CACHE; nothing
# is added to dpkg), and runs the unit and end-to-end tests: i386 natively,
# s390x and armhf under qemu-user-static through binfmt_misc entries of our own
# (binfmt-on registers them, binfmt-off removes them; their names hold a
# checksum of BINFMT_DIR, so that two build folders keep apart). The other
# architectures are built only. GoogleTest, the .deb and the build are kept in
# CACHE.
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lib=$(cd "$here/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"

binfmt=/proc/sys/fs/binfmt_misc
# The ELF headers of 64-bit big-endian s390 and 32-bit little-endian ARM
# executables, and the masks of the bytes that may differ.
s390x_magic='\x7f\x45\x4c\x46\x02\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x16'
s390x_mask='\xff\xff\xff\xff\xff\xff\xff\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff'
arm_magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
arm_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

case $1 in
binfmt-on)
  work=$2
  rm -rf "$work"
  mkdir -p "$work"
  [ "$(id -u)" -eq 0 ] || skip_because "registering qemu-user with binfmt_misc needs root"
  need_commands qemu-s390x-static:qemu-user-static qemu-arm-static:qemu-user-static
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" || skip_because "binfmt_misc cannot be mounted here"
    : >"$work/mounted"
  fi
  # F opens the emulator now, so that it runs in any mount namespace; P hands it
  # the program's own argv[0].
  for entry in "s390x:$s390x_magic:$s390x_mask:$(command -v qemu-s390x-static)" \
    "arm:$arm_magic:$arm_mask:$(command -v qemu-arm-static)"; do
    name=$(binfmt_name "${entry%%:*}" "$work")
    [ ! -e "$binfmt/$name" ] || echo -1 >"$binfmt/$name"
    printf ':%s:M::%s:PF\n' "$name" "${entry#*:}" >"$binfmt/register"
    echo "$name" >>"$work/entries"
  done
  exit 0
  ;;
binfmt-off)
  work=$2
  [ -f "$work/entries" ] || exit 0
  while read -r name; do
    [ ! -e "$binfmt/$name" ] || echo -1 >"$binfmt/$name"
  done <"$work/entries"
  rm -f "$work/entries"
  if [ -f "$work/mounted" ]; then
    umount "$binfmt"
    rm -f "$work/mounted"
  fi
  exit 0
  ;;
esac

arch=$1 source=$2 work=$3 cache=$4 binfmt_dir=$5
run=true
case $arch in
i386) triplet=i686-linux-gnu loader=ld-linux.so.2 ;;
s390x) triplet=s390x-linux-gnu loader=ld64.so.1 qemu=s390x ;;
armhf) triplet=arm-linux-gnueabihf loader=ld-linux-armhf.so.3 qemu=arm ;;
arm64) triplet=aarch64-linux-gnu run=false ;;
armel) triplet=arm-linux-gnueabi run=false ;;
mipsel) triplet=mipsel-linux-gnu run=false ;;
mips64el) triplet=mips64el-linux-gnuabi64 run=false ;;
ppc64el) triplet=powerpc64le-linux-gnu run=false ;;
*) fail "unknown architecture $arch" ;;
esac
compiler=$triplet-g++-12
need_commands "$compiler:g++-$triplet" "$triplet-gcc-12:g++-$triplet" cmake:cmake ninja:ninja-build \
  dpkg-buildflags:dpkg-dev dpkg-architecture:dpkg-dev
if [ -n "${qemu:-}" ]; then
  [ -e "$binfmt/$(binfmt_name "$qemu" "$binfmt_dir")" ] ||
    skip_because "no binfmt_misc entry for qemu-$qemu-static (as root, with qemu-user-static)"
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
build=$cache/build
sysroot=/usr/$triplet

rm -rf "$work"
mkdir -p "$work"
# The package's flags for that architecture, as debian/rules sets them.
flags() {
  (cd "$source" && DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1")
}
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)
# The programs find the cross C library where Debian's cross packages put it
# (an RPATH, which the libraries they load use too):
# i386 runs natively, the others under qemu-user.
if $run; then
  ldflags="$ldflags -Wl,--dynamic-linker=$sysroot/lib/$loader -Wl,--disable-new-dtags,-rpath,$sysroot/lib"
fi

toolchain=$cache/toolchain.cmake
cat >"$toolchain.new" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_C_COMPILER $triplet-gcc-12)
set(CMAKE_CXX_COMPILER $compiler)
set(CMAKE_LIBRARY_ARCHITECTURE $triplet)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# A changed compiler or set of flags starts the cached builds afresh.
printf '# %s\n# %s\n' "$cxxflags" "$ldflags" >>"$toolchain.new"
"$compiler" --version | head -n 1 | sed 's/^/# /' >>"$toolchain.new"
if ! cmp -s "$toolchain.new" "$toolchain"; then
  rm -rf "$cache/gtest" "$build"
  mv "$toolchain.new" "$toolchain"
else
  rm -f "$toolchain.new"
fi

tests=OFF
if $run; then
  tests=ON
  [ -f /usr/src/googletest/CMakeLists.txt ] || skip "/usr/src/googletest is missing" googletest
  if [ ! -f "$cache/gtest/done" ]; then
    rm -rf "$cache/gtest"
    mkdir -p "$cache/gtest"
    if ! { cmake -S /usr/src/googletest -B "$cache/gtest/build" -G Ninja --toolchain "$toolchain" \
      -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cxxflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
      -DCMAKE_INSTALL_PREFIX="$cache/gtest/root" -DCMAKE_INSTALL_LIBDIR=lib &&
      cmake --build "$cache/gtest/build" && cmake --install "$cache/gtest/build"; } \
      >"$cache/gtest/log" 2>&1; then
      fail "GoogleTest did not build for $arch: $(tail -n 20 "$cache/gtest/log")"
    fi
    # CMake's generated targets file finds its one configuration with a glob,
    # which a folder with brackets in its path (a glob's character class) turns
    # into none: name the file instead.
    # shellcheck disable=SC2016 # CMake's variables, not the shell's
    sed -i 's|^file(GLOB _cmake_config_files "${CMAKE_CURRENT_LIST_DIR}/GTestTargets-\*.cmake")$|set(_cmake_config_files "${CMAKE_CURRENT_LIST_DIR}/GTestTargets-none.cmake")|' \
      "$cache/gtest/root/lib/cmake/GTest/GTestTargets.cmake"
    grep -q '^set(_cmake_config_files ' "$cache/gtest/root/lib/cmake/GTest/GTestTargets.cmake" ||
      fail "GoogleTest's targets file for $arch is not as expected"
    : >"$cache/gtest/done"
  fi

  # That architecture's umockdev, unpacked: apt's lists for it are our own.
  preload=$(find "$cache/umockdev" -name libumockdev-preload.so.0 2>/dev/null | head -n 1)
  if [ -z "$preload" ]; then
    need_commands apt-get:apt dpkg-deb:dpkg
    apt_dir=$cache/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/umockdev"
    set -- -o APT::Architecture="$arch" -o APT::Architectures::="$arch" \
      -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" \
      -o Dir::State::status=/dev/null -o Debug::NoLocking=true
    if ! { apt-get "$@" update -qq &&
      (cd "$cache/umockdev" && apt-get "$@" download -q "umockdev:$arch"); } >"$cache/apt.log" 2>&1; then
      skip_because "apt-get download umockdev:$arch failed (network or apt sources): $(tail -n 3 "$cache/apt.log")"
    fi
    dpkg-deb -x "$cache"/umockdev/umockdev_*.deb "$cache/umockdev/root"
    preload=$(find "$cache/umockdev" -name libumockdev-preload.so.0 | head -n 1)
    [ -n "$preload" ] || fail "umockdev:$arch has no libumockdev-preload.so.0"
  fi
fi

# LD_PRELOAD cuts its list at spaces, and the build folder may have some: the
# tests take the library through a link in a short folder, kept while they run
# (its name stays the same, so the cached build stays valid).
if [ -n "${preload:-}" ]; then
  links=$(short_dir "umockdev-$arch.$(printf '%s' "$cache" | cksum | cut -d ' ' -f 1)")
  trap 'rm -rf "$links"' EXIT
  ln -s "$preload" "$links/libumockdev-preload.so.0"
  preload=$links/libumockdev-preload.so.0
fi

emulated=OFF
[ -z "${qemu:-}" ] || emulated=ON
cmake -S "$source" -B "$build" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING="$tests" \
  -DGTest_DIR="$cache/gtest/root/lib/cmake/GTest" -DUMOCKDEV_PRELOAD="${preload:-}" \
  -DBATTERY_WATCH_TESTS_EMULATED="$emulated" >"$work/configure.log" 2>&1 ||
  fail "configure for $arch failed: $(cat "$work/configure.log")"
cmake --build "$build" || fail "the build for $arch failed"
$run || exit 0

# The unit and end-to-end tests, the minute-long soak included.
ctest --test-dir "$build" -L 'unit|e2e' --output-on-failure -j 4 --no-tests=error
