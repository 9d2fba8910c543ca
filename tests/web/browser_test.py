#!/usr/bin/python3
"""The browser client in headless Chromium against the real programs.

1. A mixed match: the real server, blastgridweb serving the built page, the
   page joined in Chromium and a desktop client under Xvfb. Arrow keys pressed
   in the page make the web player walk: the server reports it (a player of
   the test's own sees the figure's records change) and the desktop client's
   window shows it.
2. The same frame: the datagrams recorded in that match are sent to a fresh
   page and a fresh desktop client (smoothing off) by a stand-in server; the
   canvas equals the desktop window pixel for pixel.
3. Music (?music=on): the theme's tune is fetched at the start, nothing plays
   before the first key press, and after it the tune loops from the match's
   cue while the recorded stream plays; each tune is one loop of whole bars,
   and not silent. The page without the option fetches no tune.
4. Figures: the page's compressed size, the time from opening the link to the
   first frame, Chromium's CPU during play, without music and with it.

Exits 77 (skipped) when Chromium, its driver, Selenium or Xvfb is missing.
usage: browser_test.py GAME_DIR WEB_DIR [IMAGES_DIR]
"""
import base64
import gzip
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIP)

for program in (CHROMIUM, DRIVER, shutil.which("Xvfb") or "/usr/bin/Xvfb"):
    if not os.path.exists(program):
        print(f"skipped: {program} is not installed")
        sys.exit(SKIP)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GAME, WEB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
IMAGES = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
TMP = tempfile.mkdtemp(prefix="blastgrid-browser-")
failures = []
children = []


checks = [0]


def check(condition, what):
    checks[0] += 1
    print(("ok: " if condition else "FAILED: ") + what, flush=True)
    if not condition:
        failures.append(what)


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(args, log, env=None, cwd=None):
    child = subprocess.Popen(args, stdout=open(os.path.join(TMP, log), "w"),
                             stderr=subprocess.STDOUT, env=env, cwd=cwd or TMP)
    children.append(child)
    return child


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def log_has(log, text):
    try:
        with open(os.path.join(TMP, log)) as f:
            return text in f.read()
    except OSError:
        return False


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    children.append(xvfb)
    os.close(write)
    display = os.read(read, 16).decode().strip()
    os.close(read)
    return ":" + display


def start_bridge(server_port, log):
    port = free_port(socket.SOCK_STREAM)
    bridge = start([os.path.join(GAME, "blastgridweb"), "--listen", "127.0.0.1", "--port",
                    str(port), "--server-port", str(server_port), "--root", WEB], log)
    if not wait_for(lambda: log_has(log, "blastgridweb: http"), 5):
        raise RuntimeError("the bridge did not start")
    return bridge, port


def start_desktop(display, server_port, name, log, extra=()):
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
               XDG_CONFIG_HOME=os.path.join(TMP, "config-" + name))
    return start([os.path.join(GAME, "blastgridclient"), "-h", "127.0.0.1", "-s",
                  str(server_port), "-p", str(free_port(socket.SOCK_DGRAM)), "-n", name,
                  *extra], log, env=env, cwd=GAME)


def window_of(display, pid):
    out = subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--all", "--pid", str(pid),
                          "--name", "^Blastgrid$"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def shoot_window(display, window, path):
    subprocess.run(["import", "-window", window, path], env=dict(os.environ, DISPLAY=display),
                   check=True)


def differing_pixels(a, b, crop=None):
    args = ["compare", "-metric", "AE"]
    images = [a, b]
    if crop:
        images = [f"{a}[{crop}]", f"{b}[{crop}]"]
    result = subprocess.run(args + images + ["null:"], capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


def open_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=560,720"):
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(dir=TMP))
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def page_state(browser):
    return browser.execute_script(
        "return {status: window.blastgridStatus || '', frames: window.blastgridFrames || 0,"
        " first: window.blastgridFirstFrameMs || 0}")


def save_canvas(browser, path):
    url = browser.execute_script(
        "return document.getElementById('canvas').toDataURL('image/png')")
    with open(path, "wb") as f:
        f.write(base64.b64decode(url.split(",", 1)[1]))


class Player:
    """A UDP player of the test's own: joins, stands and keeps every datagram,
    on a thread of its own, so that the server never finds it silent."""

    def __init__(self, server_port, name):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.server = ("127.0.0.1", server_port)
        self.sock.sendto(bytes([4, 5, len(name)]) + name.encode(), self.server)
        self.slot = None
        self.datagrams = []
        self.last_idle = 0
        self.playing = True
        self.thread = threading.Thread(target=self.pump, daemon=True)
        self.thread.start()

    def stop(self):
        self.playing = False
        self.thread.join()

    def pump(self):
        while self.playing:
            if self.slot is not None and time.time() - self.last_idle > 0.1:
                self.sock.sendto(bytes([5, self.slot]), self.server)
                self.last_idle = time.time()
            self.sock.settimeout(0.05)
            try:
                data, _ = self.sock.recvfrom(64)
            except socket.timeout:
                continue
            if self.slot is None and len(data) == 2 and data[0] == 4:
                self.slot = data[1]
            else:
                self.datagrams.append((time.time(), data))

    def positions(self, slot, since=0):
        """(x, y) of every RecPlayer record for slot in datagrams after since."""
        found = []
        for when, data in list(self.datagrams):
            if when < since:
                continue
            i = 0
            while i < len(data):
                kind = data[i]
                size = {5: 1, 6: 5, 7: 4, 10: 2, 11: 1, 12: 2}.get(kind)
                if kind == 8 and i + 2 < len(data):
                    size = 3 + data[i + 2]
                elif kind == 9 and i + 1 < len(data):
                    size = 4 if data[i + 1] == 5 else 3
                if size is None or kind == 5:
                    break
                if kind == 6 and i + 4 < len(data) and data[i + 1] == slot:
                    found.append((data[i + 2], data[i + 3]))
                i += size
        return found


def chromium_cpu_seconds(driver_pid):
    """User and system CPU of every process under chromedriver, in seconds."""
    tree = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True)
    pairs = [line.split() for line in tree.stdout.strip().splitlines()]
    parents = {int(p): int(pp) for p, pp in pairs}
    def under(pid):
        while pid in parents and pid != 1:
            if pid == driver_pid:
                return True
            pid = parents[pid]
        return False
    ticks = 0
    for pid in parents:
        if pid != driver_pid and under(pid):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                ticks += int(fields[11]) + int(fields[12])
            except (OSError, IndexError):
                pass
    return ticks / os.sysconf("SC_CLK_TCK")


def mixed_match(displays):
    display = displays[0]
    server_port = free_port(socket.SOCK_DGRAM)
    start([os.path.join(GAME, "blastgridserver"), "-h", "127.0.0.1", "-p", str(server_port)],
          "server.log")
    if not wait_for(lambda: log_has("server.log", "running..."), 10):
        raise RuntimeError("the server did not start")
    _, web_port = start_bridge(server_port, "bridge.log")
    browser = open_browser()
    try:
        opened = time.time()
        browser.get(f"http://127.0.0.1:{web_port}/?name=web")
        check(wait_for(lambda: page_state(browser)["frames"] > 0, 15), "the page joins and draws")
        print(f"figure: link to first frame {page_state(browser)['first']:.0f} ms"
              f" (wall clock with the page's load: {(time.time() - opened) * 1000:.0f} ms)")
        check(log_has("server.log", "web (127.0.0.1"), "the server took the web player")
        # On a busy machine a client now and then cannot open its window on
        # the X server: another one tries, on an X server of its own.
        for attempt in range(3):
            desktop = start_desktop(display, server_port, "desk", f"desktop{attempt}.log")
            joined = wait_for(lambda: log_has("server.log", "desk (127.0.0.1"), 20)
            if joined:
                break
            probe = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                   text=True, env=dict(os.environ, DISPLAY=display))
            print(f"the desktop client did not join (status {desktop.poll()}, display"
                  f" {display}: {probe.stdout.strip()} {probe.stderr.strip()}); again")
            desktop.terminate()
            display = start_xvfb()
            displays[0] = display
        check(joined, "the desktop client joined the same match")
        if not joined:
            raise RuntimeError("no desktop client")
        watcher = Player(server_port, "watch")
        time.sleep(1.5)
        window = window_of(display, desktop.pid)
        check(window is not None, "the desktop client has a window")
        before_png = os.path.join(TMP, "desktop-before.png")
        shoot_window(display, window, before_png)
        start_positions = watcher.positions(0)

        # Play: the web player walks on arrow keys; Chromium's CPU is measured meanwhile.
        # A player clicks into the page once, then only presses keys; the
        # first key press (a key the game does not use) starts the page's
        # audio, once, before play is measured.
        ActionChains(browser).click(browser.find_element("id", "canvas")).perform()
        ActionChains(browser).key_down(Keys.SHIFT).key_up(Keys.SHIFT).perform()
        time.sleep(0.5)
        cpu_before, clock_before = chromium_cpu_seconds(browser.service.process.pid), time.time()
        walked_at = time.time()
        for key in (Keys.ARROW_DOWN, Keys.ARROW_RIGHT, Keys.ARROW_DOWN):
            ActionChains(browser).key_down(key).perform()
            time.sleep(1.2)
            ActionChains(browser).key_up(key).perform()
        time.sleep(1.0)
        cpu = (chromium_cpu_seconds(browser.service.process.pid) - cpu_before) / (
            time.time() - clock_before)
        print(f"figure: Chromium's CPU during play {cpu * 100:.1f}% of a core (no music)")
        check(not browser.execute_script(FETCHED_TUNES), "the page without music fetches no tune")
        # The page's audio runs while a sound plays, and rests in silence.
        audio = "return Module.audio ? Module.audio.state : ''"
        browser.execute_script("Module.audioPlay(0)")
        check(wait_for(lambda: browser.execute_script(audio) == "running", 3),
              "a sound starts the page's audio")
        check(wait_for(lambda: browser.execute_script(audio) == "suspended", 5),
              "the page's audio rests after the sound")
        moved = set(watcher.positions(0, walked_at))
        first = start_positions[-1] if start_positions else None
        check(any(p != first for p in moved),
              f"the server reports the web player walking ({first} -> {sorted(moved)[:6]})")
        after_png = os.path.join(TMP, "desktop-after.png")
        shoot_window(display, window, after_png)
        # The arena only: the clock in the status bar changes anyway.
        check(differing_pixels(before_png, after_png, "480x416+0+40") > 0,
              "the desktop client shows the web player's figure moving")
        if IMAGES:
            page_png = os.path.join(IMAGES, "web-page.png")
            browser.save_screenshot(page_png)
            canvas_png = os.path.join(TMP, "web-canvas.png")
            save_canvas(browser, canvas_png)
            subprocess.run(["convert", canvas_png, after_png, "-bordercolor", "#101018",
                            "-border", "8", "+append",
                            os.path.join(IMAGES, "web-mixed-match.png")], check=True)
        for entry in browser.get_log("browser"):
            if entry["level"] == "SEVERE" and "favicon" not in entry["message"]:
                check(False, "the page logged " + entry["message"])
        desktop.terminate()
        watcher.stop()
        return list(watcher.datagrams)
    finally:
        browser.quit()


def same_frame(display, stream):
    """Replays the stream to a page and a desktop client; their frames must match."""
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    server_port = server.getsockname()[1]
    _, web_port = start_bridge(server_port, "bridge-replay.log")
    browser = open_browser()
    try:
        browser.get(f"http://127.0.0.1:{web_port}/?name=web&smoothing=off")
        desktop = start_desktop(display, server_port, "desk", "desktop-replay.log", ["-g"])
        players = []
        server.settimeout(0.2)
        end = time.time() + 15
        restarts = 0
        while len(players) < 2 and time.time() < end:
            if desktop.poll() is not None and restarts < 2:
                print(f"the desktop client ended (status {desktop.poll()}); again")
                restarts += 1
                display = start_xvfb()
                desktop = start_desktop(display, server_port, "desk", "desktop-replay.log", ["-g"])
            try:
                data, source = server.recvfrom(64)
            except socket.timeout:
                continue
            if data[:1] == b"\x04" and source not in players:
                players.append(source)
                server.sendto(bytes([4, 0]), source)
        check(len(players) == 2, "the page and the desktop client asked to join")
        for datagram in stream:
            for player in players:
                server.sendto(datagram, player)
            time.sleep(0.005)
        # One empty datagram after a pause: both present what they hold.
        time.sleep(0.3)
        for player in players:
            server.sendto(bytes([5]), player)
        time.sleep(0.5)
        window = window_of(display, desktop.pid)
        desktop_png = os.path.join(TMP, "replay-desktop.png")
        canvas_png = os.path.join(TMP, "replay-canvas.png")
        shoot_window(display, window, desktop_png)
        save_canvas(browser, canvas_png)
        differing = differing_pixels(desktop_png, canvas_png)
        check(differing == 0, f"the canvas equals the desktop client's frame ({differing} pixels differ)")
        desktop.terminate()
    finally:
        browser.quit()


FETCHED_TUNES = ("return performance.getEntriesByType('resource')"
                 ".filter(e => e.name.endsWith('.ogg')).map(e => e.name)")
MUSIC = "return Module.musicState || {}"
# Decodes a tune apart from the page's audio: [seconds, peak of channel 0].
DECODE_TUNE = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(r => r.arrayBuffer())
  .then(bytes => new OfflineAudioContext(2, 44100, 44100).decodeAudioData(bytes))
  .then(buffer => {
    const data = buffer.getChannelData(0);
    let peak = 0;
    for (let i = 0; i < data.length; i += 7) peak = Math.max(peak, Math.abs(data[i]));
    done([buffer.duration, peak]);
  }, error => done([0, String(error)]));
"""


def tunes():
    """Each tune of the page (its path under WEB) with the tempo of its source."""
    found = {}
    for folder, dirs, files in os.walk(WEB):
        dirs[:] = [d for d in dirs if d not in ("obj", "files")]
        for name in files:
            if name.endswith(".ogg"):
                path = os.path.relpath(os.path.join(folder, name), WEB)
                theme = os.path.dirname(path)
                source = os.path.join(ROOT, "data", theme, "music.txt")
                with open(source) as f:
                    tempo = next(int(line.split()[1]) for line in f if line.startswith("tempo "))
                found[path] = tempo
    return found


def music(stream):
    """A page with ?music=on&theme=frost before a stand-in server, which
    sends the match's cue, then the recorded stream."""
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    _, web_port = start_bridge(server.getsockname()[1], "bridge-music.log")
    browser = open_browser()
    try:
        browser.get(f"http://127.0.0.1:{web_port}/?name=web&music=on&theme=frost")
        server.settimeout(10)
        data, player = server.recvfrom(64)
        check(data[:1] == b"\x04", "the page with music asked to join")
        server.sendto(bytes([4, 0]), player)
        state = lambda: browser.execute_script(MUSIC)
        check(wait_for(lambda: state().get("state") == "fetched", 10),
              f"the page fetched its theme's tune before a key press ({state()})")
        check(state().get("file") == "themes/frost/Blastgrid.ogg", f"the theme's tune ({state()})")
        server.sendto(bytes([11]), player)  # the match starts: its music cue
        time.sleep(0.5)
        check(state().get("starts") == 1 and not state().get("playing")
              and not browser.execute_script("return Boolean(Module.audio)"),
              f"the cue came, and nothing plays before the first key press ({state()})")
        ActionChains(browser).click(browser.find_element("id", "canvas")).perform()
        ActionChains(browser).key_down(Keys.SHIFT).key_up(Keys.SHIFT).perform()
        check(wait_for(lambda: state().get("playing") and state().get("state") == "decoded", 5),
              f"the tune plays after the first key press ({state()})")
        # Play as recorded, at its pace, with the music on.
        time.sleep(0.5)
        cpu_before, clock_before = chromium_cpu_seconds(browser.service.process.pid), time.time()
        start = stream[0][0] if stream else 0
        for when, datagram in stream:
            time.sleep(max(0, when - start - (time.time() - clock_before)))
            server.sendto(datagram, player)
        time.sleep(max(0, 4 - (time.time() - clock_before)))
        cpu = (chromium_cpu_seconds(browser.service.process.pid) - cpu_before) / (
            time.time() - clock_before)
        print(f"figure: Chromium's CPU during play {cpu * 100:.1f}% of a core (music on)")
        check(state().get("playing") and browser.execute_script(
            "return Module.audio.state") == "running", "the tune plays on through the match")
        starts = state().get("starts")
        server.sendto(bytes([11]), player)  # the next match: the tune from its start
        check(wait_for(lambda: state().get("starts") == starts + 1 and state().get("playing"), 3),
              f"the next cue starts the tune again ({state()})")
        for path, tempo in tunes().items():
            seconds, peak = browser.execute_async_script(DECODE_TUNE, path)
            bars = seconds * tempo / 240
            print(f"figure: {path} {os.path.getsize(os.path.join(WEB, path)) / 1e3:.0f} kB,"
                  f" {seconds:.2f} s, {bars:.2f} bars, peak {peak}")
            check(abs(bars - round(bars)) < 0.01 and bars >= 1,
                  f"{path} is one loop of whole bars ({bars:.3f} bars)")
            check(isinstance(peak, float) and peak > 0.05, f"{path} is not silent (peak {peak})")
        for entry in browser.get_log("browser"):
            if entry["level"] == "SEVERE" and "favicon" not in entry["message"]:
                check(False, "the page logged " + entry["message"])
    finally:
        browser.quit()


def page_size():
    total = tunes_total = 0
    for folder, dirs, files in os.walk(WEB):
        dirs[:] = [d for d in dirs if d not in ("obj", "files")]
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                size = len(gzip.compress(f.read(), 9))
            total += size
            if name.endswith(".ogg"):
                tunes_total += size
    print(f"figure: page and files {total / 1e6:.2f} MB compressed"
          f" ({tunes_total / 1e6:.2f} MB of it the tunes)")


def main():
    display = start_xvfb()
    try:
        page_size()
        displays = [display]
        stream = mixed_match(displays)
        display = displays[0]
        check(len(stream) > 10, f"a stream was recorded ({len(stream)} datagrams)")
        same_frame(display, [d for _, d in stream])
        music(stream)
    finally:
        for child in reversed(children):
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
    print(f"{checks[0] - len(failures)} passed, {len(failures)} failed")
    if failures:
        print("logs in " + TMP)
        sys.exit(1)
    shutil.rmtree(TMP, ignore_errors=True)


if __name__ == "__main__":
    main()
