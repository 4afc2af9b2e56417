"""Shared helpers of the browser and FTP checks: running kelvra-cli and
building a small database of games with awkward texts."""

import os
import socket
import subprocess
import sys

PDN = """[Event "Cup & <b>final</b>"]
[White "Smith <script>window.injected=1</script>"]
[Black "O'Brien"]
[Result "1-1"]
[GameType "20"]

1. 32-28 19-23 2. 28x19 14x23 { see [#] here } 3. 37-32 (3. 33-28 23x32
37x28) 10-14 1-1

[Event "Club"]
[White "Short"]
[Black "Game"]
[Result "2-0"]
[GameType "20"]

1. 32-28 19-23 2. 28x19 14x23 2-0

"""


def run_cli(cli, *args, env=None, check=True):
    result = subprocess.run([cli, *args], capture_output=True, text=True, env=env, timeout=300)
    if check and result.returncode != 0:
        sys.exit(f"kelvra-cli {' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result


def make_database(cli, folder):
    pdn = os.path.join(folder, "games.pdn")
    with open(pdn, "w", encoding="utf-8") as f:
        f.write(PDN)
    base = os.path.join(folder, "games")
    run_cli(cli, "import-pdn", pdn, "--db", base)
    return base


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Checks:
    """Counts checks and prints the closing line 'N passed, N failed'."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {what}", flush=True)

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1
