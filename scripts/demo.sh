#!/usr/bin/env bash
# Registers the built modules in a fresh registry and shows what the host
# finds: modules, classes and categories.
#   scripts/demo.sh BUILD_DIR OUT_DIR
set -euo pipefail

BUILD_DIR=${1:?usage: demo.sh BUILD_DIR OUT_DIR}
OUT_DIR=${2:?usage: demo.sh BUILD_DIR OUT_DIR}

# Modules are the shared objects in lib/ whose names start with a capital
# letter; until the product modules exist, these test modules stand in.
SHOWN_TEST_MODULES=(kvtest_alpha.so kvtest_beta.so kvtest_empty.so kvtest_delta.so)

KVHOST="$BUILD_DIR/bin/kvhost"
mkdir -p "$OUT_DIR"
OUT_DIR=$(cd "$OUT_DIR" && pwd)
REGISTRY="$OUT_DIR/registry.reg"
LISTING="$OUT_DIR/registry-listing.txt"
RUN_LOG="$OUT_DIR/run-log.txt"
rm -f "$REGISTRY" "$REGISTRY.lock"

modules=()
shopt -s nullglob
for so in "$BUILD_DIR"/lib/[A-Z]*.so; do modules+=("$so"); done
for name in "${SHOWN_TEST_MODULES[@]}"; do
  [ -f "$BUILD_DIR/lib/$name" ] && modules+=("$BUILD_DIR/lib/$name")
done
if [ ${#modules[@]} -eq 0 ]; then
  echo "demo: no modules found in $BUILD_DIR/lib" >&2
  exit 1
fi

for so in "${modules[@]}"; do
  echo "registering $(basename "$so")"
  "$KVHOST" --registry "$REGISTRY" reg add "$so"
done

"$KVHOST" --registry "$REGISTRY" reg list > "$LISTING"
cat "$LISTING"

# A command of a registered module runs its engine session through the
# host's runner; the log tree is what the host collected.
if [ -f "$BUILD_DIR/lib/kvtest_delta.so" ]; then
  echo
  echo "running KvTest.DeltaRun.1:"
  "$KVHOST" --registry "$REGISTRY" run --command KvTest.DeltaRun.1 \
    --param Message="Sample job processed" > "$RUN_LOG"
  cat "$RUN_LOG"
fi

echo
echo "demo made:"
echo "  $REGISTRY"
echo "  $LISTING"
[ -f "$RUN_LOG" ] && echo "  $RUN_LOG"
echo "  $REGISTRY.lock (the registry's lock file)"
