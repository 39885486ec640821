#!/usr/bin/env bash
# Registers the built modules in a fresh registry and shows what the host
# finds (modules, classes and categories), runs a command, and makes, reads
# and converts job files.
#   scripts/demo.sh BUILD_DIR OUT_DIR
set -euo pipefail

BUILD_DIR=${1:?usage: demo.sh BUILD_DIR OUT_DIR}
OUT_DIR=${2:?usage: demo.sh BUILD_DIR OUT_DIR}

# The build lists every deliverable module it makes in lib/modules.list;
# these test modules are registered too (the delta module's command runs
# below), though `reg list` shows them only with --all.
SHOWN_TEST_MODULES=(kvtest_alpha.so kvtest_beta.so kvtest_empty.so kvtest_delta.so)

SCRIPTS=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
KVHOST="$BUILD_DIR/bin/kvhost"
mkdir -p "$OUT_DIR"
OUT_DIR=$(cd "$OUT_DIR" && pwd)
REGISTRY="$OUT_DIR/registry.reg"
LISTING="$OUT_DIR/registry-listing.txt"
RUN_LOG="$OUT_DIR/run-log.txt"
rm -f "$REGISTRY" "$REGISTRY.lock"

modules=()
shopt -s nullglob
if [ ! -f "$BUILD_DIR/lib/modules.list" ]; then
  echo "demo: $BUILD_DIR/lib/modules.list is missing: build first" >&2
  exit 1
fi
while IFS= read -r name; do
  [ -n "$name" ] && modules+=("$BUILD_DIR/lib/$name")
done < "$BUILD_DIR/lib/modules.list"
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

# A job: made with a few objects, saved as a job file, loaded again and
# shown; then part of it goes through the job export and import filters.
# Jobs are named relative to the demo folder, where kvhost runs, so the
# files carry no path of this machine (a job keeps the name it was loaded
# under, and the exporters write it).
JOB="demo.kvp"
PART="demo-part.kvp"
JOB_LOG="$OUT_DIR/job.txt"
cd "$OUT_DIR"
if [ -f "$BUILD_DIR/lib/KVProject.so" ]; then
  echo
  echo "making the job $JOB:"
  {
    "$KVHOST" --registry "$REGISTRY" project new "$JOB" --force \
      --comment "Demo survey" --surveyor "Field crew" --layer Roads --layer Fences \
      --point "CP1,Roads,TREE" --point "CP2,Roads" --point "F1,Fences,FENCE" --point "F2,Fences,FENCE"
    echo
    echo "reloaded from $JOB:"
    "$KVHOST" --registry "$REGISTRY" project dump "$JOB"
    echo
    echo "exporting CP1 and CP2 to $PART, then importing it:"
    "$KVHOST" --registry "$REGISTRY" export --filter Korvel.KVProjectExportFilter --job "$JOB" \
      --only CP1 --only CP2 "$PART" --force > /dev/null
    "$KVHOST" --registry "$REGISTRY" import --filter Korvel.KVProjectImportFilter "$PART"
  } > "$JOB_LOG"
  cat "$JOB_LOG"
fi

# The bundled survey job (samples/): its exchange file imported into a new
# job, the job saved as a job file and exported back to an exchange file;
# then both files are checked: the job file by loading it again, the
# exchange file by xmllint and by comparing its content with the sample's.
SAMPLE="$SCRIPTS/../samples/survey-0759-3040.xml"
SURVEY_JOB="survey-0759-3040.kvp"
SURVEY_BACK="survey-0759-3040-export.xml"
SURVEY_LOG="$OUT_DIR/survey.txt"
if [ -f "$BUILD_DIR/lib/KVProject.so" ] && [ -f "$BUILD_DIR/lib/VumoData.so" ]; then
  echo
  echo "importing the sample survey $(basename "$SAMPLE"):"
  {
    "$KVHOST" --registry "$REGISTRY" import --filter Korvel.ExchangeXMLImport "$SAMPLE" --save "$SURVEY_JOB" --force
    echo
    echo "the job file $SURVEY_JOB, loaded again:"
    "$KVHOST" --registry "$REGISTRY" project load "$SURVEY_JOB"
    echo
    echo "exported back to $SURVEY_BACK:"
    "$KVHOST" --registry "$REGISTRY" export --filter Korvel.ExchangeXMLExport --job "$SURVEY_JOB" "$SURVEY_BACK" --force
    xmllint --noout "$SURVEY_BACK"
    echo "xmllint reads it"
    echo "compared with the sample (ids and the job's name set aside; a new job brings its default layer \"0\"):"
    python3 "$SCRIPTS/compare_exchange_files.py" "$SAMPLE" "$SURVEY_BACK"
  } > "$SURVEY_LOG"
  cat "$SURVEY_LOG"
fi

echo
echo "demo made:"
echo "  $REGISTRY"
echo "  $LISTING"
[ -f "$RUN_LOG" ] && echo "  $RUN_LOG"
[ -f "$JOB" ] && echo "  $OUT_DIR/$JOB" && echo "  $OUT_DIR/$PART" && echo "  $JOB_LOG"
[ -f "$SURVEY_JOB" ] && echo "  $OUT_DIR/$SURVEY_JOB" && echo "  $OUT_DIR/$SURVEY_BACK" && echo "  $SURVEY_LOG"
echo "  $REGISTRY.lock (the registry's lock file)"
