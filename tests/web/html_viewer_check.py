"""Opens the exported HTML pages in headless Chromium (driven through
chromedriver's WebDriver protocol) over a local web server on 127.0.0.1:
the active page set steps through the moves with its buttons and links and
"play" stops at the end of the line, both from the server and from disk
(file://), where the frames can only talk through messages; the plain page shows game texts as
text and runs none of them as script. HTML Tidy checks every page for errors.

Usage: html_viewer_check.py KELVRA_CLI"""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from export_web_util import Checks, free_port, make_database, run_cli


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        caps = {"capabilities": {"alwaysMatch": {"goog:chromeOptions": {
            "binary": shutil.which("chromium") or "/usr/bin/chromium",
            "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1000,800"]}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as response:
            return json.loads(response.read().decode())["value"]

    def s(self, method, path, body=None):
        return self.call(method, f"/session/{self.session}{path}", body)

    def open(self, url):
        self.s("POST", "/url", {"url": url})

    def script(self, code):
        return self.s("POST", "/execute/sync", {"script": code, "args": []})

    def frame(self, index):
        self.s("POST", "/frame/parent", {})
        self.s("POST", "/frame", {"id": index})

    def top(self):
        self.s("POST", "/frame", {"id": None})

    def click(self, css, last=False):
        found = self.s("POST", "/elements", {"using": "css selector", "value": css})
        element = found[-1] if last else found[0]
        key = next(iter(element))
        self.s("POST", f"/element/{element[key]}/click", {})

    def quit(self):
        try:
            self.call("DELETE", f"/session/{self.session}")
        except Exception:
            pass



def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


# Pictures of the board frame, read inside that frame: pages opened from
# disk are separate origins, so the top page cannot look into its frames.
BOARD = "return Array.from(document.images).map(i => i.src.split('/').pop()).join(',');"


def in_frame(driver, index, code):
    driver.top()
    driver.frame(index)
    return driver.script(code)


def check_active_set(driver, checks, url, how):
    """Steps through the active page set with its buttons and links; the
    frames talk through messages, so every step waits for the board."""
    driver.open(url)
    board = lambda: in_frame(driver, 0, BOARD)
    cur = lambda: in_frame(driver, 2, "return cur;")
    checks.check(wait_for(lambda: "w.gif" in board(), 20), f"{how}: start position shown")
    start = board()
    checks.check(len(start.split(",")) == 144, f"{how}: 144 board pictures")
    checks.check(start.count("w.gif") == 20 and start.count("b.gif") == 20, f"{how}: 20 men a side")
    links = in_frame(driver, 1, "return document.body.innerText;")
    checks.check("1. Smith <script>window.injected=1</script> - O'Brien" in links,
                 f"{how}: link text shows the name as text")
    checks.check(in_frame(driver, 1, "return window.injected === undefined;"),
                 f"{how}: no injected script")

    # ">" steps one move: the board changes and the first move is marked.
    driver.top()
    driver.frame(0)
    driver.click('input[value=">"]')
    checks.check(wait_for(lambda: board() != start, 10), f"{how}: '>' changes the board")
    after = board()
    checks.check(cur() == 1, f"{how}: '>' goes to move 1")
    checks.check(in_frame(driver, 2, "return document.anchors[0].style.background;") == "gray",
                 f"{how}: move 1 highlighted")

    # The arrow key on the board goes back to the start.
    driver.top()
    driver.frame(0)
    driver.s("POST", "/actions", {"actions": [{"type": "key", "id": "k", "actions": [
        {"type": "keyDown", "value": "\ue012"}, {"type": "keyUp", "value": "\ue012"}]}]})
    checks.check(wait_for(lambda: board() == start, 10), f"{how}: left arrow goes back")

    # The last move link (the end of the side line).
    driver.top()
    driver.frame(2)
    driver.click('a[name="0"]', last=True)
    last = in_frame(driver, 2, "return totalmoves - 1;")
    checks.check(wait_for(lambda: cur() == last and board() not in (start, after), 10),
                 f"{how}: last link shows the last move")

    # "rev." turns the board; "|<" back to the start, then "play" runs to the
    # end of the main line and stops.
    driver.top()
    driver.frame(0)
    driver.click('input[value="|<"]')
    checks.check(wait_for(lambda: board() == start, 10), f"{how}: '|<' shows the start again")
    driver.top()
    driver.frame(0)
    driver.click('input[value="rev."]')
    checks.check(wait_for(lambda: board() == ",".join(reversed(start.split(","))), 10),
                 f"{how}: 'rev.' turns the board")
    driver.top()
    driver.frame(0)
    driver.click('input[value="rev."]')
    driver.click('input[value="play"]')
    label = lambda: in_frame(driver, 0, "return document.forms[0].elements[4].value;")
    checks.check(wait_for(lambda: label() == "stop", 10), f"{how}: play shows stop")
    checks.check(wait_for(lambda: label() == "play", 60), f"{how}: play stops by itself")
    now = cur()
    checks.check(in_frame(driver, 2, f"return m[{now}][2];") == now,
                 f"{how}: play stopped at the end of the main line")
    checks.check(now > 1, f"{how}: play went through the moves")

    # The second game from the links page.
    driver.top()
    driver.frame(1)
    driver.click('a[href="game2.htm"]')
    checks.check(wait_for(lambda: in_frame(
        driver, 2, "return location.pathname.endsWith('game2.htm') && totalmoves == 5;"), 20),
        f"{how}: second game opens")
    checks.check(wait_for(lambda: board() == start, 10), f"{how}: second game starts at the start")


def main():
    cli = os.path.abspath(sys.argv[1])
    checks = Checks()
    work = tempfile.mkdtemp(prefix="kelvra_web_")
    server = driver = chromedriver = None
    try:
        base = make_database(cli, work)
        site = os.path.join(work, "site")
        os.makedirs(site)
        run_cli(cli, "export", "html", "--db", base, "--active", "--static-diagrams",
                "--out", os.path.join(site, "set.htm"), "--title", "Club <games>")
        run_cli(cli, "export", "html", "--db", base, "--out", os.path.join(site, "plain.htm"),
                "--title", "Plain & simple")

        # Every page parses without errors (warnings for old markup allowed).
        pages = ["plain.htm", "set.htm"] + [os.path.join("set.files", f) for f in
                                            sorted(os.listdir(os.path.join(site, "set.files")))
                                            if f.endswith(".htm")]
        for page in pages:
            tidy = subprocess.run([shutil.which("tidy") or "tidy", "-errors", "-q",
                                   os.path.join(site, page)], capture_output=True, text=True)
            checks.check(tidy.returncode in (0, 1), f"{page} has no HTML errors: {tidy.stderr}")

        handler = functools.partial(QuietHandler, directory=site)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        web = f"http://127.0.0.1:{server.server_address[1]}"

        port = free_port()
        chromedriver = subprocess.Popen([shutil.which("chromedriver") or "/usr/bin/chromedriver",
                                         f"--port={port}"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        ready = wait_for(lambda: _alive(port), 30)
        checks.check(ready, "chromedriver started")
        if not ready:
            return checks.finish()
        driver = WebDriver(port)

        # The active page set from the web server and straight from disk.
        check_active_set(driver, checks, web + "/set.htm", "http")
        check_active_set(driver, checks, "file://" + os.path.join(site, "set.htm"), "file")

        # Plain page: escaped texts, no script from game texts.
        driver.open(web + "/plain.htm")
        driver.top()
        body = driver.script("return document.body.innerText;")
        checks.check("Smith <script>window.injected=1</script> - O'Brien" in body, "plain page name as text")
        checks.check("Cup & <b>final</b>" in body, "plain page event as text")
        checks.check(driver.script("return document.scripts.length;") == 0, "plain page has no script")
        checks.check(driver.script("return document.title;") == "Plain & simple", "plain page title")
        checks.check(driver.script(
            "return Array.from(document.images).every(i => i.complete && i.naturalWidth == 230);"),
            "plain page diagrams load")
    except Exception as e:  # a failed step is a failed check, not a crash
        checks.check(False, f"exception {e!r}")
    finally:
        if driver:
            driver.quit()
        if chromedriver:
            chromedriver.terminate()
            try:
                chromedriver.wait(10)
            except subprocess.TimeoutExpired:
                chromedriver.kill()
        if server:
            server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return checks.finish()


def _alive(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2) as r:
            return json.loads(r.read().decode())["value"]["ready"]
    except Exception:
        return False


if __name__ == "__main__":
    sys.exit(main())
