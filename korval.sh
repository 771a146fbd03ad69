#!/usr/bin/env bash
# Builds KORVAL, then starts the viewer (run) or runs the test suite (test).
# Installs the Debian packages it needs when they are missing.
#   ./korval.sh run     build and start the viewer
#   ./korval.sh test    build and run the tests
#   ./korval.sh bench   build and run the benchmarks (in build-bench): the
#                       in-process ones, then the desktop one under Xvfb where
#                       Xvfb is installed (bench/desktop.sh; --install-peers
#                       installs feh, qimgv and openbox to compare with;
#                       KORVAL_BENCH_DESKTOP=0 leaves it out)
# KORVAL_BUILD names the build folder (default: build); KORVAL_SANITIZE=1
# builds with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

BUILD=${KORVAL_BUILD:-build}
PACKAGES=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-base-private-dev libxcb1-dev libwayland-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libsqlite3-dev qt6-image-formats-plugins
          nlohmann-json3-dev fonts-dejavu-core)
# The tests of kvl export: the site in Chromium (driven from Node), the PDF
# read back by poppler-utils and qpdf. The public picture suites the decoder
# is tried on against their reference pictures (tests/SuiteTest.cpp).
# GoogleTest, the test fixtures' picture writer (GraphicsMagick, for formats
# Qt does not write) and lcms2 (the colour tests' reference) are for the tests
# alone: `run` builds without them.
TEST_PACKAGES=(libgtest-dev libgraphicsmagick++1-dev liblcms2-dev chromium poppler-utils qpdf gdk-pixbuf-tests libsdl2-image-tests golang-golang-x-image-dev)
# The desktop benchmark's screen timer gives its input through XTest.
BENCH_PACKAGES=(libxcb-xtest0-dev)

ensure_packages() {
    local missing=() p wanted=("${PACKAGES[@]}")
    [ "${1:-}" = bench ] && wanted+=("${BENCH_PACKAGES[@]}")
    if [ "${1:-}" = test ]; then
        wanted+=("${TEST_PACKAGES[@]}")
        # Node and npm may come from elsewhere than Debian; Debian's are taken only when there are none.
        command -v node >/dev/null 2>&1 || wanted+=(nodejs)
        command -v npm >/dev/null 2>&1 || wanted+=(npm)
    fi
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "korval: installing ${missing[*]}"
        local sudo=""
        [ "$(id -u)" = 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

build() {
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVAL_SANITIZE="${KORVAL_SANITIZE:-0}" "$@" >/dev/null
    cmake --build "$BUILD"
}

case "${1:-}" in
    run)
        ensure_packages
        build -DKORVAL_TESTS=OFF
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            # No display: show the main job as a picture instead.
            preview="$PWD/$BUILD/preview.png"
            "$BUILD/kvl" render "$BUILD/samples/bicycle.kvl" --select 21 -o "$preview"
            echo "korval: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the sample guide with a topic selected is in $preview"
            exit 0
        fi
        exec "$BUILD/korval"
        ;;
    test)
        ensure_packages test
        build -DKORVAL_TESTS=ON
        ctest --test-dir "$BUILD" --output-on-failure -j 2
        ;;
    bench)
        ensure_packages bench
        cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVAL_BENCH=ON -DKORVAL_TESTS=OFF >/dev/null
        cmake --build build-bench --target korval_bench bench_startup bench_plainqt bench_screenwatch kvl korval_library_bench
        build-bench/korval_bench
        build-bench/korval_library_bench
        if [ "${KORVAL_BENCH_DESKTOP:-1}" = 0 ]; then
            echo "desktop benchmark skipped: KORVAL_BENCH_DESKTOP=0"
        elif ! command -v Xvfb >/dev/null; then
            echo "desktop benchmark skipped: no Xvfb (Debian: xvfb); it times real windows on an X screen"
        else
            bench/desktop.sh build-bench "${@:2}"
        fi
        ;;
    *)
        echo "usage: $0 run|test|bench" >&2
        exit 2
        ;;
esac
