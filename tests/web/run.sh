#!/bin/sh
# Runs the browser tests of kvl export: installs puppeteer-core, axe-core and
# Lighthouse, pinned by package-lock.json, into BUILD/web once (again when the
# lock changes), then runs the tests with Node's test runner.
#   tests/web/run.sh BUILD KVL EXPORT_FIXTURES
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
web="$build/web"
mkdir -p "$web"
if ! cmp -s "$here/package-lock.json" "$web/package-lock.json" || [ ! -d "$web/node_modules/puppeteer-core" ] || [ ! -d "$web/node_modules/lighthouse" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$web/"
    (cd "$web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
fi
[ -x "${CHROMIUM:-/usr/bin/chromium}" ] || { echo "web test: ${CHROMIUM:-/usr/bin/chromium} is not installed (./korval.sh test installs it)"; exit 1; }
# One file after the other, never side by side: Lighthouse's timings would
# count the other browser's work.
export NODE_PATH="$web/node_modules" KVL="$2" EXPORT_FIXTURES="$3" SAMPLES_DIR="$build/samples"
status=0
for file in site lighthouse; do
    node --test --test-reporter=tap "$here/$file.test.js" || status=1
done
exit $status
