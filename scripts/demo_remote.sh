#!/usr/bin/env bash
# The remote collaboration part of the demo, in OUT_DIR/remote: a server job
# made from the bundled sample survey admits the users alice and bob; the
# server and both clients run as `kvhost session` processes on free loopback
# ports, each with user, run and transfer folders of its own. alice and bob
# log in and chat through the server, the server sends the sample exchange
# file to bob, and a change file of a field job adding the point "DEMO-1"
# (make_sample_job, the exchange-XML exporter in change mode) is placed into
# the server job's incoming folder; then all three quit. Judged from
# outside: sha256sum of the file sent and the file bob received,
# `kvhost project dump` of the server's saved job, the history store read by
# the Python reader of the object-storage format, and xmllint on the
# imported change files (OUT_DIR/remote.txt). Transcripts go to
# OUT_DIR/remote/*.txt. A failure kills the processes this script started,
# by their ids, and ends the demo with a non-zero exit. Needs no terminal,
# no standard input and no display.
#   scripts/demo_remote.sh BUILD_DIR OUT_DIR REGISTRY
set -euo pipefail

BUILD_DIR=${1:?usage: demo_remote.sh BUILD_DIR OUT_DIR REGISTRY}
OUT_DIR=${2:?usage: demo_remote.sh BUILD_DIR OUT_DIR REGISTRY}
REGISTRY=${3:?usage: demo_remote.sh BUILD_DIR OUT_DIR REGISTRY}

SCRIPTS=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$SCRIPTS/.." && pwd)
KVHOST=("$BUILD_DIR/bin/kvhost" --registry "$REGISTRY" --quiet)
SAMPLE="$ROOT/samples/survey-0759-3040.xml"
HISTORY_READER="$ROOT/collaboration/messages/tests/history_reader.py"
WORK="$OUT_DIR/remote"
CHECK="$OUT_DIR/remote.txt"
# Seconds any one wait may take; the whole exchange needs a few.
PATIENCE=${KV_DEMO_REMOTE_PATIENCE:-120}

started=()
declare -A pid_of
fail() {
  echo "demo: remote: $*" >&2
  exit 1
}
# On any way out, the sessions still running are ended, each by its id.
stop_started() {
  local pid
  for pid in "${started[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  for pid in "${started[@]}"; do
    wait "$pid" 2> /dev/null || true
  done
}
trap stop_started EXIT

for program in "$BUILD_DIR/bin/kvhost" "$BUILD_DIR/bin/make_sample_job"; do
  [ -x "$program" ] || fail "$program is missing: build first"
done
command -v xmllint > /dev/null || fail "xmllint (Debian package libxml2-utils) is missing: run scripts/install-deps.sh"
/usr/bin/python3 -c "import olefile" 2> /dev/null ||
  fail "python3-olefile (Debian package python3-olefile) is missing: run scripts/install-deps.sh"

# What an earlier run left would pass for this run's: start clean.
rm -rf "$WORK"
rm -f "$CHECK"
mkdir -p "$WORK/server" "$WORK/alice" "$WORK/bob" "$WORK/field"
cd "$WORK"

# The server job: the sample survey imported and saved. Its users and
# grants come from the server's own script lines, as the office adds them.
SERVER_JOB="server/survey-0759-3040.kvp"
"${KVHOST[@]}" import --filter Korvel.ExchangeXMLImport "$SAMPLE" --save "$SERVER_JOB" --force \
  > server-job.txt 2>&1 || { cat server-job.txt >&2; fail "the server job cannot be made"; }
for user in alice bob; do
  "${KVHOST[@]}" project new "$user/$user.kvp" --comment "$user's job" --force > /dev/null ||
    fail "the job of $user cannot be made"
done
# The field job's change file, written under a name the server does not
# take; the server's script moves it in under its final name.
CHANGE="field/change-DEMO-1.part"
"$BUILD_DIR/bin/make_sample_job" --change-adding-point DEMO-1 "$CHANGE" || fail "the change file cannot be written"

ALICE_PASSWORD="alice-demo-pw"
BOB_PASSWORD="bob-demo-pw"
HELLO="Hello bob, the sample survey is on its way"
THANKS="Thanks alice, it arrived"
SAMPLE_SUM=$(sha256sum < "$SAMPLE" | cut -d' ' -f1)
# Clients address the server job by its name: the file's name without its
# extension.
JOB_NAME=$(basename "$SERVER_JOB" .kvp)

# The server admits alice and bob, starts on a free loopback port, sends
# bob the sample once both are online, takes the change file into its
# incoming folder, and is saved once both have gone.
cat > server.script << EOF
user add alice $ALICE_PASSWORD
user add bob $BOB_PASSWORD
grant alice
grant bob
server on
expect-online alice $PATIENCE
expect-online bob $PATIENCE
send-file bob $SAMPLE The sample survey
place-in $CHANGE change-DEMO-1.xml
expect-point DEMO-1 $PATIENCE
expect-message alice "$HELLO" $PATIENCE
expect-message bob "$THANKS" $PATIENCE
expect-offline alice $PATIENCE
expect-offline bob $PATIENCE
save
server off
quit
EOF

# One `kvhost session` on loopback with its own home, user, run and
# transfer folders; its standard output (every log line as written) is its
# transcript NAME.txt.
start_session() {
  local name=$1 job=$2
  mkdir -p "$name/user" "$name/run" "$name/data"
  chmod 700 "$name/run"
  HOME="$WORK/$name" XDG_DATA_HOME="$WORK/$name/data" XDG_RUNTIME_DIR="$WORK/$name/run" \
    KV_USER_DIR="$WORK/$name/user/" KV_RUN_DIR="$WORK/$name/run" "${KVHOST[@]}" --options "$WORK/$name/options.reg" \
    session --job "$job" --script "$name.script" --address 127.0.0.1 --server-port 0 --client-port 0 \
    --file-port 0 --file-tmp "$WORK/$name/FileTmp" < /dev/null > "$name.txt" 2> "$name-errors.txt" &
  started+=($!)
  pid_of[$name]=$!
}

start_session server "$SERVER_JOB"
# `server on` prints the ports the server got once it listens.
port=""
for ((i = 0; i < PATIENCE * 10; ++i)); do
  port=$(sed -n 's/^server ports: sip \([0-9]*\) file [0-9]*$/\1/p' server.txt | head -n 1)
  [ -n "$port" ] && break
  kill -0 "${pid_of[server]}" 2> /dev/null || { cat server-errors.txt >&2; fail "the server ended before it listened"; }
  sleep 0.1
done
[ -n "$port" ] || fail "the server did not say its port within $PATIENCE s (see $WORK/server.txt)"

cat > alice.script << EOF
connect 127.0.0.1:$port $JOB_NAME alice $ALICE_PASSWORD
expect-online bob $PATIENCE
say bob $HELLO
expect-sent bob "$HELLO" $PATIENCE
expect-message bob "$THANKS" $PATIENCE
disconnect
quit
EOF
cat > bob.script << EOF
connect 127.0.0.1:$port $JOB_NAME bob $BOB_PASSWORD
expect-message alice "$HELLO" $PATIENCE
say alice $THANKS
expect-sent alice "$THANKS" $PATIENCE
expect-file $(basename "$SAMPLE") $SAMPLE_SUM $PATIENCE
disconnect
quit
EOF
start_session alice alice/alice.kvp
start_session bob bob/bob.kvp

# Each ends by itself, with exit 0 when every line of its script held.
failed=0
for name in server alice bob; do
  pid=${pid_of[$name]}
  for ((i = 0; i < PATIENCE * 10; ++i)); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    echo "demo: remote: the $name session did not end within $PATIENCE s" >&2
    failed=1
    continue
  fi
  status=0
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "demo: remote: the $name session ended with $status:" >&2
    cat "$name-errors.txt" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || fail "see the transcripts in $WORK"
started=()

# The judges.
: > "$CHECK"
judged() {
  cat "$CHECK" >&2
  fail "$@"
}
{
  echo "remote collaboration on loopback: the server job $SERVER_JOB (job \"$JOB_NAME\") with alice and bob"
  echo
  echo "the file the server sent and the file bob received (sha256sum):"
} >> "$CHECK"
# bob's session names where the file lies: "file: NAME<TAB>PATH".
received=$(sed -n 's/^file: [^\t]*\t//p' bob.txt | head -n 1)
if [ -z "$received" ] || [ ! -f "$received" ]; then
  judged "bob's session names no received file"
fi
sent_sum=$(sha256sum < "$SAMPLE" | cut -d' ' -f1)
received_sum=$(sha256sum < "$received" | cut -d' ' -f1)
echo "  $sent_sum  samples/$(basename "$SAMPLE")" >> "$CHECK"
echo "  $received_sum  ${received#"$WORK"/}" >> "$CHECK"
[ "$sent_sum" = "$received_sum" ] || judged "the received file differs from the sent one"
# The server's session says what became of the file, as its sending dialog
# shows it.
said=$(grep -F "send-file bob $SAMPLE: " server.txt || true)
echo "  the server's session: $said" >> "$CHECK"
[ "$said" = "send-file bob $SAMPLE: sent" ] || judged "the server's session did not say the file was sent"

printf '\nthe saved server job (kvhost project dump), its points:\n' >> "$CHECK"
# The job's grants name remote users of the server's user folder.
KV_USER_DIR="$WORK/server/user/" "${KVHOST[@]}" project dump "$SERVER_JOB" > server-job-dump.txt ||
  judged "the saved server job does not load"
awk -F '\t' '$1 == "Point" { print "  " $2 }' server-job-dump.txt >> "$CHECK"
awk -F '\t' '$1 == "Point" && $2 == "DEMO-1" { found = 1 } END { exit !found }' server-job-dump.txt ||
  judged "the saved server job has no point DEMO-1"

{
  echo
  echo "the server's message history (history.yff) as $(basename "$HISTORY_READER") reads it"
  echo "(direction, readed, sended, time, from, to, text):"
} >> "$CHECK"
HISTORY=server/user/history.yff
[ -f "$HISTORY" ] || judged "the server wrote no $HISTORY"
/usr/bin/python3 "$HISTORY_READER" "$HISTORY" > history.txt || judged "the history store cannot be read"
sed 's/^/  /' history.txt >> "$CHECK"
for text in "$HELLO" "$THANKS"; do
  grep -qF "$text" history.txt || judged "the history lacks \"$text\""
done

printf '\nthe imported change files (xmllint):\n' >> "$CHECK"
shopt -s nullglob
imported=("$SERVER_JOB.data/in.history"/*)
[ ${#imported[@]} -ge 1 ] || judged "no change file reached $SERVER_JOB.data/in.history"
for file in "${imported[@]}"; do
  xmllint --noout "$file" >> "$CHECK" 2>&1 || judged "xmllint does not read $file"
  echo "  $file: xmllint reads it" >> "$CHECK"
done
cat "$CHECK"
