# shellcheck shell=bash
# The road to a library with a CID made in the console, which the CID's
# end-to-end scripts share: Lib subscribed to A (lib/console.sh), the
# share Tolvarn for CIDs, the schedule kinds registered, the services, a
# second library Lib2 with a job of its own, an account for the CID; then,
# driven in the console, a daily 03:00 schedule "Nightly" and the CID C1
# of package A with that account, the default location under Tolvarn, the
# schedule ticked and the high integrity level. Sourced after
# lib/console.sh, with $bin, $tree, $data and $TMP set.

Tolvarn="$TMP/Tolvarn"
Lib2="$TMP/Lib2"
secure="$scheduler_settings\\Secure"
cid_user=cidwriter
cid_password='Cid-Wr1ter-5Kp'
# The schedule kinds the schedule wizard offers, by their class ids.
kinds=("{3748DE47-ED7F-4E51-9BC8-CC6C510FEDE5}=Daily" "{1619AB00-491C-4EE2-82D9-3EE96917A63F}=Weekly"
  "{317C6311-A3C3-4B83-9F16-C0718E88E880}=Monthly" "{374E8F3E-92DE-4836-A5F1-0B679F5B220B}=Day of the week")

# The job lines ssctl lists for a library.
jobs_of() { "$bin/ssctl" jobs --library "$1"; }
# The account ids of the scheduler's account store, one a line.
stored_accounts() { "$bin/regtool" dump "$secure" | sed -n 's/^\[.*\\Secure\\\([^\\]*\)\]$/\1/p' | sort; }

# Lib, the shares, the services and Lib2 with its job ($lib2_job); the
# account store's ids before C1 in $TMP/accounts-before.txt, Lib's
# generation in $before.
cid_road_setup() {
  for kind in "${kinds[@]}"; do
    "$bin/regtool" set "HKLM\\software\\veltra\\mobrey\\types\\${kind%%=*}" "" sz "${kind#*=}" > /dev/null ||
      fail "the schedule kind ${kind#*=} could not be registered"
  done
  mkdir -p "$Tolvarn"
  printf 'Tolvarn\t%s\n' "$Tolvarn" >> "$TARNHOLD_ROOT/shares.tab"
  make_library
  [ "$(id -u)" -eq 0 ] && chown nobody "$Tolvarn"
  start_services
  "$bin/lumet-run" create "$Lib2" > /dev/null || fail "lumet-run create Lib2"
  "$bin/ssctl" add --library "$Lib2" --task update-deploy --daily 05:00 > "$TMP/lib2-add.txt" || fail "ssctl add for Lib2"
  lib2_job=$(sed -n 's/^job \([0-9]*\) next .*/\1/p' "$TMP/lib2-add.txt")
  [ -n "$lib2_job" ] || fail "ssctl add gave Lib2 no job: $(cat "$TMP/lib2-add.txt")"
  echo "$cid_password" | "$bin/hostctl" account add "$cid_user" > /dev/null || fail "hostctl account add $cid_user"
  stored_accounts > "$TMP/accounts-before.txt"
  [ -s "$TMP/accounts-before.txt" ] || fail "the account store lists no account (the library account is one)"
  "$bin/corrinfile" "$console_file" "$lib_unc" "$computer" || fail "corrinfile"
  before=$(current "$Lib")
  echo "Lib at $before; Lib2's job $lib2_job; stored accounts: $(tr '\n' ' ' < "$TMP/accounts-before.txt")"
}

# C1 added in the console (its run in $TMP/add.out); Finish saves the
# library, whose new generation is $after.
add_c1_in_console() {
  drive add << EOS
open $console_file
select "Vesk Library"
command 140
select "Vesk Library" Schedules
on "Schedule Wizard" press next set 4054 Nightly set 4055 "Every night at three" press next choose 4070 Daily press next set 1001 3 set 1002 00 press next press finish
command 114
select "Vesk Library" Packages All
select-row A
answer yes
answer yes
on "Add CID Wizard" press next press next set 4058 C1 set 4059 "The workstations of the first floor" press next check 4281 1 set 4282 $cid_user set 4247 $cid_password set 4318 $cid_password press next check 4109 1 press next tick 4051 0 1 press next check 4227 1 press next show press finish
command 106 row
select "Vesk Library"
menu
EOS
  grep -qF 'Integrity Check:\n   High\n' "$TMP/add.out" || fail "the summary does not read High"
  grep -qF '\\LIBSRV\Tolvarn\A' "$TMP/add.out" || fail "the summary does not show the default location under Tolvarn"
  # Finish saves the CID at once (the session commits what the wizard
  # changed), so the root offers no Commit afterwards.
  saw add "menu 142 on Rollback Changes" || fail "the root menu after Finish: $(grep '^menu ' "$TMP/add.out")"
  saw add "menu 141 on Commit Changes" && fail "Commit is still offered after Finish: the change was not saved"
  after=$(current "$Lib")
  [ "$after" != "$before" ] || fail "the library is still at $before after Finish"
  "$bin/hsdump" "$Lib$after" > "$TMP/generation.txt" || fail "hsdump $Lib$after"
}
