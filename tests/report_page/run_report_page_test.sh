#!/usr/bin/env bash
# The rescue's report in the programs its users open it with: the page in a
# real browser (Debian's Chromium, driven by puppeteer-core, which downloads
# no browser of its own) and the CSV in a real spreadsheet (LibreOffice Calc
# set up for French). Installs the test's npm packages as its lock file pins
# them, makes the recordings, and runs report.test.mjs under node's own test
# runner. A screenshot of the page is kept in BUILD_DIR/artifacts/.
#
#   run_report_page_test.sh BUILD_DIR
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: run_report_page_test.sh BUILD_DIR}" && pwd)

for tool in magnetrix rescue_corpus make_tape_wav; do
    if [ ! -x "$BUILD/bin/$tool" ]; then
        echo "$BUILD/bin/$tool is not built: the report page test cannot run." >&2
        exit 1
    fi
done
for command in node npm chromium soffice; do
    if ! command -v "$command" >/dev/null; then
        echo "$command is not installed: the report page test cannot run." >&2
        exit 1
    fi
done

# The packages exactly as package-lock.json has them, installed again only
# when the lock file changed.
if ! cmp -s "$HERE/package-lock.json" "$HERE/node_modules/.package-lock.json.installed" 2>/dev/null; then
    (cd "$HERE" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$HERE/package-lock.json" "$HERE/node_modules/.package-lock.json.installed"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/report-page.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$BUILD/artifacts"
REPORT_BIN=$BUILD/bin REPORT_WORK=$WORK REPORT_ARTIFACTS=$BUILD/artifacts \
    REPORT_SAMPLE=$HERE/../../samples/demo.wav \
    node --test "$HERE/report.test.mjs"
