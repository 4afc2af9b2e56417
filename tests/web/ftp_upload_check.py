"""Publishes exported pages and a diagram by FTP to a server this check
starts on 127.0.0.1 (pyftpdlib), then reads the files back from the
server's folder and compares them with the local export; a wrong password
is reported as an error.

Usage: ftp_upload_check.py KELVRA_CLI"""

import filecmp
import logging
import os
import shutil
import sys
import tempfile
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from export_web_util import Checks, make_database, run_cli


def start_server(root):
    authorizer = DummyAuthorizer()
    authorizer.add_user("kelvra", "s3cret pass", root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.masquerade_address = None
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 8
    thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.5}, daemon=True)
    thread.start()
    return server, server.address[1]


def main():
    # A handler on the root logger keeps the server from logging every command.
    logging.basicConfig(level=logging.WARNING)
    cli = os.path.abspath(sys.argv[1])
    checks = Checks()
    work = tempfile.mkdtemp(prefix="kelvra_ftp_")
    root = os.path.join(work, "ftproot")
    os.makedirs(os.path.join(root, "pub"))
    server = None
    try:
        base = make_database(cli, work)
        server, port = start_server(root)
        site = f"127.0.0.1:{port}"
        env = dict(os.environ, KELVRA_FTP_PASSWORD="s3cret pass")
        local = os.path.join(work, "out", "club.htm")
        os.makedirs(os.path.dirname(local))

        # The active page set, its ".files" folder and the board pictures.
        r = run_cli(cli, "export", "html", "--db", base, "--active", "--static-diagrams",
                    "--out", local, "--ftp-site", site, "--ftp-user", "kelvra",
                    "--ftp-folder", "pub/games", "--ftp-file-name", "club.htm",
                    "--ftp-web-folder", "http://example.invalid/games", env=env)
        checks.check("uploaded 14 files to " + site in r.stdout, f"upload summary: {r.stdout!r}")
        checks.check("address http://example.invalid/games/club.htm" in r.stdout, "address line")
        remote = os.path.join(root, "pub", "games")
        for name in ["club.htm", "club.files/game1.htm", "club.files/game2.htm",
                     "club.files/brd.htm", "club.files/links.htm", "club.files/club.pdn",
                     "club.files/1.gif", "pics/light.gif", "pics/clear.gif", "pics/bk.gif"]:
            here = os.path.join(os.path.dirname(local), name)
            there = os.path.join(remote, name)
            checks.check(os.path.isfile(there) and filecmp.cmp(here, there, shallow=False),
                         f"{name} uploaded unchanged")

        # Publishing without a local copy: the page name comes from --ftp-file-name.
        r = run_cli(cli, "export", "html", "--db", base, "--ftp-site", site, "--ftp-user", "kelvra",
                    "--ftp-folder", "/pub/plain", "--ftp-file-name", "all games.htm", env=env)
        page = os.path.join(root, "pub", "plain", "all games.htm")
        checks.check(os.path.isfile(page), "plain page uploaded to an absolute folder")
        checks.check(os.path.isfile(os.path.join(root, "pub", "plain", "all games.files",
                                                 "all games.pdn")), "PDN beside the plain page")

        # A diagram: a random name, and the image element that shows it.
        r = run_cli(cli, "export", "gif", "--type", "russian", "--ftp-site", site,
                    "--ftp-user", "kelvra", "--ftp-folder", "pub",
                    "--ftp-web-folder", "http://example.invalid/d", env=env)
        line = r.stdout.strip()
        name = line[len('<img src="http://example.invalid/d/'):-2]
        checks.check(line.startswith('<img src="http://example.invalid/d/') and len(name) == 14
                     and name.endswith(".gif"), f"image element {line!r}")
        checks.check(os.path.isfile(os.path.join(root, "pub", name)), "diagram uploaded")

        # A wrong password: exit code 2 and the error on stderr, nothing reported as done.
        bad = dict(os.environ, KELVRA_FTP_PASSWORD="wrong")
        r = run_cli(cli, "export", "html", "--db", base, "--out", os.path.join(work, "x.htm"),
                    "--ftp-site", site, "--ftp-user", "kelvra", "--ftp-folder", "pub/bad",
                    env=bad, check=False)
        checks.check(r.returncode == 2 and "FTP upload" in r.stderr and "uploaded" not in r.stdout,
                     f"wrong password reported: {r.returncode} {r.stderr!r}")
        checks.check(not os.path.exists(os.path.join(root, "pub", "bad")), "nothing uploaded")
    except Exception as e:
        checks.check(False, f"exception {e!r}")
    finally:
        if server:
            server.close_all()
        shutil.rmtree(work, ignore_errors=True)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
