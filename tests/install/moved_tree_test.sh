#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree elsewhere, registers the
# moved libraries into a temporary registry and creates a class through that registry: the
# class, the platform library and the folders the DTMs are pointed at all come from the moved
# tree (a probe deliverable installed beside the DTMs serves a class of its own). The installed
# simulator with the installed demo.conf and the installed frame host then run the whole road,
# with a registry of the frame host's own and with the user's, reading the moved tree's schemas.
#
#   moved_tree_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $1" >&2
  exit 1
}
# expect_line TEXT LINE: TEXT holds LINE as a whole line.
expect_line() {
  grep -qxF -- "$2" <<<"$1" || fail "expected the line \"$2\" in:
$1"
}

"$cmake" --install "$build" --prefix "$work/installed" >/dev/null
"$cmake" --install "$build" --prefix "$work/installed" --component probe >/dev/null
mv "$work/installed" "$work/moved"
tree="$work/moved"
lib="$tree/lib"
data="$tree/share/kestro7300-dtms"

# Every library path of the installed files is relative to the file itself.
for file in "$tree"/bin/* "$lib"/*.so; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [ -z "$runpath" ] || [[ "$runpath" == '$ORIGIN'* ]] || fail "$file has the library path $runpath"
done
[ -f "$data/schemas/DTMParameterSchema.xml" ] || fail "no schemas in $data"
[ -f "$data/demo.conf" ] || fail "no simulator configuration in $data"

export XT_REGISTRY_FILE="$work/registry.txt"
registered=$("$tree/bin/dtmreg" register "$lib/libSlotDtm.so" "$lib/libBusDTM.so" "$lib/libLinkAgent.so" \
  "$lib/libProbeDeliverable1.so")
expect_line "$registered" "registry file $XT_REGISTRY_FILE"
expect_line "$registered" "registered $lib/libBusDTM.so"
expect_line "$registered" "  schema folder $data/schemas"
expect_line "$registered" "  translation folder $data/translations"
grep -qF "\"value0\"=sz:\"$data/schemas\"" "$XT_REGISTRY_FILE" || fail "no schema folder in the registry"
grep -qF "\"TranslationPath\"=sz:\"$data/translations\"" "$XT_REGISTRY_FILE" || fail "no translation folder"

# Every class of the three deliverables (15 of the DTMs, 1 of the connection object) and the
# probe's, each served from the moved tree.
listed=$("$tree/bin/dtmreg" list)
[ "$(grep -c "	$lib/lib[A-Za-z0-9]*\.so	" <<<"$listed")" -eq 17 ] || fail "not every class is listed from $lib:
$listed"

# The simulator tells its port on its first line; what it prints afterwards is drained.
exec {sim_out}< <(exec "$tree/bin/kestro-sim" --ignore-stdin "$data/demo.conf" </dev/null)
sim_pid=$!
IFS= read -r -t 60 -u "$sim_out" listening || fail "the installed simulator did not start"
port=${listening##*:}
[[ "$listening" == "listening on 127.0.0.1:"* && "$port" =~ ^[0-9]+$ ]] || fail "the simulator said: $listening"
cat <&"$sim_out" >/dev/null &

# road TEXT ORIGIN: the run read the moved tree's schemas and asked the field device for its tag.
road() {
  expect_line "$1" "Schema folder: $data/schemas ($2)"
  grep -qF '    tag "TT101", descriptor "REACTOR INLET"' <<<"$1" || fail "no tag in:
$1"
  ! grep -qF "$build" <<<"$1" || fail "the run names the build tree:
$1"
}
# The road is what is checked, not the scans (the tag's device answers at polling address 0) nor
# how soon the simulator answers: a loaded machine may take seconds over an answer.
road_options=(--controller "127.0.0.1:$port" --timeout 60000 --scan-to 0)
own=$("$tree/bin/kestro-frame" "${road_options[@]}") || fail "kestro-frame failed:
$own"
road "$own" "of the installed tree"
user=$("$tree/bin/kestro-frame" "${road_options[@]}" --user-registry) ||
  fail "kestro-frame --user-registry failed:
$user"
expect_line "$user" "Registry file of the user: $XT_REGISTRY_FILE"
road "$user" "named by the registry"

created=$("$tree/bin/probe-client")
expect_line "$created" "class $lib/libProbeDeliverable1.so"
expect_line "$created" "platform $lib/libplatform.so"

"$tree/bin/dtmreg" unregister "$lib/libSlotDtm.so" "$lib/libBusDTM.so" "$lib/libLinkAgent.so" \
  "$lib/libProbeDeliverable1.so" >/dev/null
[ "$("$tree/bin/dtmreg" list)" = "registry file $XT_REGISTRY_FILE
nothing is registered" ] || fail "classes are left after unregistering"
! grep -qF "$data" "$XT_REGISTRY_FILE" || fail "folder values are left after unregistering:
$(cat "$XT_REGISTRY_FILE")"
echo "1 passed, 0 failed"
