#!/bin/sh
# one_at_a_time.sh: while one installer runs, every other one is refused with
# 1618 and changes nothing; the usage box is still shown. Once the first has
# ended, the next one runs.
. "$(dirname "$0")/lib.sh"
private_display

dir='C:\Host Dir\Plugins'
mkdir -p "$(cpath "$dir")"
host_setup HKLM "$dir"

# The first stays at its start-up box while the others come and go.
drive startup-box || fail "the first installer differs"
drive busy-box press OK exit 1618 || fail "a second installer with a window differs"
drive_with /S exit-unseen 1618 || fail "a second silent installer differs"
drive_with '/uninstall /S' exit-unseen 1618 || fail "a second silent removal differs"
drive_with /uninstall busy-box press OK exit 1618 || fail "a second removal differs"
drive_with '/?' usage-box press OK exit 0 || fail "the usage box differs while another runs"
left=$(ls -A "$(cpath "$dir")")
[ -z "$left" ] || fail "expected nothing written to $dir yet, saw: $left"
expect_not_registered

drive_on startup-box press Yes window ready "$dir" click Install success-box press OK exit 0 ||
    fail "the first installer did not finish"
cmp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.dll" || fail "the installed file differs from the DLL"
drive_with '/uninstall /S' exit-unseen 0 || fail "the removal after the first installer ended failed"
