#!/usr/bin/python3
"""Whose login gets its turn while others guess alice's password, on a remote
server (a `kvhost session` process on loopback), judged from outside by how
soon each of her logins was answered:

- alice logs in three times from home (127.0.0.1, her kvhost client), then
  from nine other addresses she roams to, once each (the file port);
- her password is guessed over SIP (the Python peer of tools/sip-peer) at
  10 a second, each guess from a network (/24) of its own that never
  guessed before, each given up after 4 s: from home she still gets in
  within 1 s (4 of 4 by SIP, 4 of 4 on the file port), and from new
  addresses, each of a network of its own, at least 3 of 8 by SIP and 3 of
  8 on the file port get in within 15 s;
- the same at 50 guesses a second, half of them on the file port;
- guesses at 10 a second that do not give up (each sent again every
  second for 25 s, each from a network of its own), once the oldest has
  waited longer than the server takes waiting checks in turn (8 s): from
  new addresses, at least 1 of her 20 SIP logins gets in within 15 s;
- a neighbour behind her home address guesses her password there 5 times
  a second: of 8 logins of hers from there, at least 2 get in within 15 s;
- the server is stopped and started again (a new `kvhost session`
  process on the same user folder) under guesses at 10 a second: from home
  she gets in within 1 s at once, 4 of 4 by SIP and 4 of 4 on the file
  port, as the server kept her usual addresses (its file in the user folder
  is private to its owner, mode 0600).

The guessing peers run at the lowest priority, as other machines would.

Usage: remote_turns_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import os
import stat
import subprocess
import sys
import threading
import time

# The shared stations and the lock-out script's peers, imported without
# leaving a compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_lockout_test import (USUAL_SECONDS, FilePortGuesses, Peer, client_login, file_port_login,  # noqa: E402
                                 guessed)
from remote_stations import Station, check, remote_jobs, run_flood_script  # noqa: E402

HOME = "127.0.0.1"
NEW_ADDRESS_SECONDS = 15.0
NEW_LOGINS = 8
NEW_IN_TIME = 3
NEIGHBOUR_RATE = 5
NEIGHBOUR_LOGINS = 8
NEIGHBOUR_IN_TIME = 2
USUAL_ADDRESSES_FILE = "Remote_usual_addresses.txt"
# Once the oldest waiting check has waited this long, the next is drawn.
TOO_LONG_SECONDS = 8


def networks(first, count, host=1):
    """`count` addresses, each of a network (/24) of its own: 127.`first`.0.`host`,
    127.`first`.1.`host`, ..., 250 networks to each second number."""
    return ["127.%d.%d.%d" % (first + i // 250, i % 250, host) for i in range(count)]


class Guessing:
    """Wrong passwords for alice, `rate` a second for `seconds`, each from
    an address of a network of its own: `file_port_share` of them on the
    file port, the others over SIP (a peer at the lowest priority). Each
    guess gives up after 4 s, as a guesser after answers does."""

    def __init__(self, args, sip_port, file_port, rate, seconds, first_network, file_port_share=0.0):
        self.rate, self.seconds = rate, seconds
        self.planned = int(rate * seconds)
        on_file_port = int(self.planned * file_port_share)
        sources = networks(first_network, self.planned)
        self.sip = Peer(args, sip_port, "alice", "secret-a",
                        ["guess-logins alice %s %s %s" % (seconds, rate * (1 - file_port_share),
                                                          " ".join(sources[on_file_port:]))],
                        attacker=True)
        self.file_port = FilePortGuesses(file_port, "alice", rate * file_port_share, seconds, sources[:on_file_port])
        self.file_port.start()

    def lead(self):
        """Long enough for checks to wait behind the bound of all addresses
        (10 at once, then 5 a second) at this rate."""
        time.sleep(max(3.0, 1.0 + 40.0 / self.rate))

    def finish(self, name, failures):
        """Waits for both to end; (started, checked)."""
        if self.sip.process.poll() is not None or not self.file_port.is_alive():
            failures.append("%s: the guesses ended before alice's logins did" % name)
        code, result, _ = self.sip.finish(self.seconds + 60)
        check(code == 0, "the guessing peer failed: %s" % result)
        self.file_port.join(self.seconds + 30)
        started, checked = guessed(result)
        started += self.file_port.started
        checked += self.file_port.checked
        if started < self.planned / 2:
            failures.append("%s: %d of %d guesses were sent: no attack was made" % (name, started, self.planned))
        return started, checked


# The Python peer whose guesses are sent again each second instead of
# backing off, and given up only after the seconds its first argument
# says: a guesser who keeps every guess waiting as long as the server lets
# him.
PATIENT_PEER = """
import importlib.util, sys
sys.dont_write_bytecode = True
found = importlib.util.spec_from_file_location("sip_peer", sys.argv[1])
peer = importlib.util.module_from_spec(found)
found.loader.exec_module(peer)
class Steady(float):
    def __mul__(self, other):
        return self
peer.GUESS_RETRANSMIT_S = Steady(1.0)
peer.GUESS_GIVE_UP_S = float(sys.argv[2])
sys.argv = sys.argv[:1] + sys.argv[3:]
peer.main()
"""


class PatientGuesses(Peer):
    """Wrong passwords for alice at `rate` a second for `seconds`, each
    from the next of `sources`, each kept waiting for `hold` seconds."""

    def __init__(self, args, sip_port, rate, seconds, sources, hold):
        command = ["nice", "-n", "19", "/usr/bin/python3", "-c", PATIENT_PEER, args.sip_peer, str(hold),
                   "--port", str(sip_port), "--job", "North", "--user", "alice", "--password", "secret-a",
                   "--report", "/dev/stdout", "--step",
                   "guess-logins alice %s %s %s" % (seconds, rate, " ".join(sources[:int(rate * seconds) + 1]))]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def shown(times):
    return ", ".join("-" if t is None else "%.2f" % t for t in times)


def staggered(logins, gap):
    """Runs the logins (functions answering seconds or None), each in a
    thread of its own started `gap` s after the one before; their results."""
    results = [None] * len(logins)

    def run(i):
        results[i] = logins[i]()

    threads = []
    for i in range(len(logins)):
        threads.append(threading.Thread(target=run, args=(i,), daemon=True))
        threads[-1].start()
        time.sleep(gap)
    for thread in threads:
        thread.join()
    return results


def sip_login_from(args, sip_port, source, seconds):
    """An honest digest client's login from `source` (the Python peer):
    seconds until it got in, with the peer's start, or None."""
    code, _, took = Peer(args, sip_port, "alice", "secret-a", ["login-from %s %s" % (source, seconds)]).finish(60)
    return took if code == 0 else None


def logins_from(args, sip_port, file_port, sources, seconds):
    """alice's logins from `sources`: by SIP from the first half, on the
    file port from the second, started in turn 0.75 s apart. Answers
    {"sip": [...], "file port": [...]} in seconds (None: not in)."""
    half = len(sources) // 2
    logins = []
    for i in range(half):
        logins.append(lambda source=sources[i]: sip_login_from(args, sip_port, source, seconds))
        logins.append(lambda source=sources[half + i]: file_port_login(file_port, source, "alice", "secret-a"))
    times = staggered(logins, 0.75)
    return {"sip": times[0::2], "file port": times[1::2]}


def in_time(times, seconds):
    return [t for t in times if t is not None and t <= seconds]


def home_logins(alice, sip_port, file_port):
    """alice's logins from home, one after another: 4 by her kvhost client,
    4 on the file port."""
    return {"sip": [client_login(alice, sip_port, "alice", "secret-a") for _ in range(4)],
            "file port": [file_port_login(file_port, HOME, "alice", "secret-a") for _ in range(4)]}


def judge_home(name, times, failures):
    print("%s: alice from home, SIP %s s, file port %s s" % (name, shown(times["sip"]), shown(times["file port"])))
    for kind, took in times.items():
        if len(in_time(took, USUAL_SECONDS)) < len(took):
            failures.append("%s: %d of alice's %d %s logins from home took longer than %.0f s (%s)"
                            % (name, len(took) - len(in_time(took, USUAL_SECONDS)), len(took), kind, USUAL_SECONDS,
                               shown(took)))


def new_addresses(args, server_ports, rate, first_network, home_too, alice, failures, file_port_share=0.0):
    """Guesses at `rate` a second while alice logs in from new addresses
    (and from home first, when `home_too`): at least 3 of 8 on each port
    get in within 15 s."""
    sip_port, file_port = server_ports
    name = "%d guesses a second, each from a network of its own%s" % (
        rate, ", %d%% on the file port" % (100 * file_port_share) if file_port_share else "")
    # Long enough for the lead, her logins from home and every login of hers
    # from new addresses to be made while the guesses go on.
    seconds = 3 + (10 if home_too else 0) + 2 * NEW_LOGINS * 0.75 + NEW_ADDRESS_SECONDS + 2
    guessing = Guessing(args, sip_port, file_port, rate, seconds, first_network, file_port_share)
    guessing.lead()
    if home_too:
        judge_home(name, home_logins(alice, sip_port, file_port), failures)
    # alice's new addresses: each of a network no guess came from.
    times = logins_from(args, sip_port, file_port, networks(first_network + 20, 2 * NEW_LOGINS, host=7),
                        NEW_ADDRESS_SECONDS)
    started, checked = guessing.finish(name, failures)
    print("%s: %d guesses, %d checked; alice from new addresses within %.0f s: SIP %d of %d (%s s), "
          "file port %d of %d (%s s)"
          % (name, started, checked, NEW_ADDRESS_SECONDS, len(in_time(times["sip"], NEW_ADDRESS_SECONDS)),
             NEW_LOGINS, shown(times["sip"]), len(in_time(times["file port"], NEW_ADDRESS_SECONDS)), NEW_LOGINS,
             shown(times["file port"])))
    for kind, took in times.items():
        if len(in_time(took, NEW_ADDRESS_SECONDS)) < NEW_IN_TIME:
            failures.append("%s: alice got in from %d of %d new addresses by %s within %.0f s (%s)"
                            % (name, len(in_time(took, NEW_ADDRESS_SECONDS)), NEW_LOGINS, kind, NEW_ADDRESS_SECONDS,
                               shown(took)))


def patient_guessing(args, ports, failures):
    """Guesses at 10 a second, each kept waiting 25 s, while alice logs in
    20 times by SIP from new addresses."""
    name = "10 guesses a second, each kept waiting 25 s"
    hold = 25
    logins = 20
    # Until the oldest guess has waited long enough that they no longer go
    # in turn: the bound lets half of them through, so the oldest waiting
    # came half as long ago as the guessing began, less the first 10.
    lead = 2 * (TOO_LONG_SECONDS + 1) + 2
    seconds = lead + logins * 0.75 + NEW_ADDRESS_SECONDS + 2
    patient = PatientGuesses(args, ports[0], 10, seconds, networks(150, int(10 * seconds) + 1), hold)
    time.sleep(lead)
    times = staggered([lambda source=source: sip_login_from(args, ports[0], source, NEW_ADDRESS_SECONDS)
                       for source in networks(170, logins, host=7)], 0.75)
    if patient.process.poll() is not None:
        failures.append("%s: the guesses ended before alice's logins did" % name)
    code, result, _ = patient.finish(seconds + 60)
    check(code == 0, "the patient guessing peer failed: %s" % result)
    started, checked = guessed(result)
    got_in = in_time(times, NEW_ADDRESS_SECONDS)
    print("%s: %d guesses, %d checked; alice from new addresses within %.0f s: %d of %d by SIP (%s s)"
          % (name, started, checked, NEW_ADDRESS_SECONDS, len(got_in), logins, shown(times)))
    if not got_in:
        failures.append("%s: alice got in from none of %d new addresses" % (name, logins))


def neighbour_guessing(args, ports, failures):
    """A neighbour behind alice's home address guesses her password there
    while she logs in from there 8 times."""
    name = "a neighbour at home guessing %d a second" % NEIGHBOUR_RATE
    seconds = 6 + NEIGHBOUR_LOGINS * 0.75 + NEW_ADDRESS_SECONDS + 2
    neighbour = Peer(args, ports[0], "alice", "secret-a",
                     ["guess-logins alice %s %s %s" % (seconds, NEIGHBOUR_RATE, HOME)], attacker=True)
    time.sleep(6)
    times = logins_from(args, ports[0], ports[1], [HOME] * NEIGHBOUR_LOGINS, NEW_ADDRESS_SECONDS)
    if neighbour.process.poll() is not None:
        failures.append("%s: the guesses ended before alice's logins did" % name)
    code, result, _ = neighbour.finish(seconds + 60)
    check(code == 0, "the guessing peer failed: %s" % result)
    started, checked = guessed(result)
    got_in = in_time(times["sip"] + times["file port"], NEW_ADDRESS_SECONDS)
    print("%s: %d guesses, %d checked; alice from home within %.0f s: %d of %d (SIP %s s, file port %s s)"
          % (name, started, checked, NEW_ADDRESS_SECONDS, len(got_in), NEIGHBOUR_LOGINS, shown(times["sip"]),
             shown(times["file port"])))
    if len(got_in) < NEIGHBOUR_IN_TIME:
        failures.append("%s: alice got in from home %d times of %d within %.0f s"
                        % (name, len(got_in), NEIGHBOUR_LOGINS, NEW_ADDRESS_SECONDS))


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice"))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    alice = Station("alice", root, registry, args.kvhost, jobs["alice"], [])
    stations += [server, alice]
    server.run("user add alice secret-a", "grant alice", "server on")
    ports = tuple(int(port) for port in server.wait_out(r"^server ports: sip (\d+) file (\d+)$").groups())
    failures = []

    # Home three times, then nine places she roams to.
    for _ in range(3):
        check(client_login(alice, ports[0], "alice", "secret-a") is not None, "alice could not log in from home")
    for source in networks(50, 9, host=9):
        check(file_port_login(ports[1], source, "alice", "secret-a") is not None,
              "alice could not log in from %s" % source)

    new_addresses(args, ports, 10, 100, True, alice, failures)
    new_addresses(args, ports, 50, 110, False, alice, failures, file_port_share=0.5)

    # Guesses kept waiting, and meanwhile a neighbour's behind her home
    # address (one bound does not hold the other's checks).
    neighbour = threading.Thread(target=neighbour_guessing, args=(args, ports, failures), daemon=True)
    neighbour.start()
    patient_guessing(args, ports, failures)
    neighbour.join()

    # The server stopped and started again (the job saved with alice's
    # right; the users store is written when kvhost ends), and guessed at
    # once.
    server.run("server off", "save")
    server.quit()
    kept = os.path.join(server.user_dir, USUAL_ADDRESSES_FILE)
    if not os.path.isfile(kept):
        failures.append("the server left no %s in its user folder" % USUAL_ADDRESSES_FILE)
    elif stat.S_IMODE(os.stat(kept).st_mode) != 0o600:
        failures.append("%s has mode %o, not 600" % (kept, stat.S_IMODE(os.stat(kept).st_mode)))
    restarted = Station("server", root, registry, args.kvhost, jobs["server"], [])
    restarted.marks = server.marks  # its marks go into the same folder
    server = restarted
    stations.append(server)
    server.run("server on")
    ports = tuple(int(port) for port in server.wait_out(r"^server ports: sip (\d+) file (\d+)$").groups())
    name = "after a restart, 10 guesses a second"
    guessing = Guessing(args, ports[0], ports[1], 10, 3 + 12, 140)
    guessing.lead()
    judge_home(name, home_logins(alice, ports[0], ports[1]), failures)
    guessing.finish(name, failures)

    server.run("server off")
    for station in (server, alice):
        station.quit()
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    sys.exit(run_flood_script(scenario, "kvturns-",
                              "remote turns: alice got in from new addresses, from home at once, and after a restart"))
