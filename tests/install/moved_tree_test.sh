#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree elsewhere, registers the
# moved libraries into a temporary registry and creates a class through that registry: the
# class, the platform library and the folders the DTMs are pointed at all come from the moved
# tree. (The DTMs serve no class yet: a probe deliverable installed beside them stands in.)
#
#   moved_tree_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
# probe's two, each served from the moved tree.
listed=$("$tree/bin/dtmreg" list)
[ "$(grep -c "	$lib/lib[A-Za-z0-9]*\.so	" <<<"$listed")" -eq 18 ] || fail "not every class is listed from $lib:
$listed"

created=$("$tree/bin/probe-client")
expect_line "$created" "class $lib/libProbeDeliverable1.so"
expect_line "$created" "platform $lib/libplatform.so"

"$tree/bin/dtmreg" unregister "$lib/libSlotDtm.so" "$lib/libBusDTM.so" "$lib/libLinkAgent.so" \
  "$lib/libProbeDeliverable1.so" >/dev/null
[ "$("$tree/bin/dtmreg" list)" = "registry file $XT_REGISTRY_FILE" ] || fail "classes are left after unregistering"
! grep -qF "$data" "$XT_REGISTRY_FILE" || fail "folder values are left after unregistering:
$(cat "$XT_REGISTRY_FILE")"
echo "1 passed, 0 failed"
