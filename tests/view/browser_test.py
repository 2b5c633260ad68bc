#!/usr/bin/env python3
"""gridharvest-view's page in a real browser: Debian's chromium, headless, driven through its
DevTools protocol (python3-websocket). Makes the sample atlas's run with statistics files beside
it, and a run of one cell and one year with every value missing, then checks that each page
opens without a console error or a request, that #year=Y shows year Y (title, and the pixel at a
cell's centre in the colour of that cell's value in the palette GMT makes), that the arrow key
steps the year and the map, that a click shows the cell's values, and that a composite is shown
with its significant cells marked; prints the timings measured in the page.

    browser_test.py GRIDHARVEST GRIDHARVEST_VIEW MAKE_SAMPLE_ATLAS
    browser_test.py --bench PAGE.html      (only the timings of an existing page)

Exits 77 (skipped) without chromium or the websocket client."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77

try:
    import websocket  # Debian python3-websocket
except ImportError:
    # The interpreter first on PATH may not be Debian's, where the client is installed.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath(
            "/usr/bin/python3") and not os.environ.get("GRIDHARVEST_VIEW_REEXEC"):
        os.environ["GRIDHARVEST_VIEW_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("SKIPPED: the python3 websocket client is not installed (Debian: python3-websocket)")
    sys.exit(SKIP)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
if CHROMIUM is None:
    print("SKIPPED: chromium is not installed (Debian: chromium)")
    sys.exit(SKIP)

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


class Browser:
    """A headless chromium and one page of it, spoken to over the DevTools protocol."""

    def __init__(self, folder):
        self.profile = os.path.join(folder, "profile")
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-extensions", "--disable-background-networking", "--disable-sync",
             "--disable-component-update", "--hide-scrollbars", "--window-size=1100,1300",
             "--remote-debugging-port=0", "--user-data-dir=" + self.profile, "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError("chromium did not start")
            time.sleep(0.1)
        port = open(port_file).read().split()[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
        page = next(t for t in targets if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60)
        self.next_id = 0
        self.events = []
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.send(domain + ".enable")

    def send(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            self.socket.settimeout(max(0.1, deadline - time.time()))
            self.events.append(json.loads(self.socket.recv()))
        raise RuntimeError("no " + method)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url):
        """Opens the page and waits until its first map is drawn."""
        self.events.clear()
        started = time.time()
        self.send("Page.navigate", url=url)
        self.wait_for("Page.loadEventFired")
        self.evaluate("window.gridharvestView && gridharvestView.ready")
        return time.time() - started

    def problems(self, page_url):
        """Console errors, exceptions and requests other than the page itself, so far."""
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(params["exceptionDetails"])[:300])
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append("console error: " + json.dumps(params.get("args"))[:300])
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                found.append("log error: " + params["entry"].get("text", "")[:300])
            elif method == "Network.requestWillBeSent":
                url = params["request"]["url"]
                if url.split("#")[0] != page_url.split("#")[0]:
                    found.append("request: " + url[:200])
        return found

    def key(self, key, code):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                      windowsVirtualKeyCode={"ArrowRight": 39, "ArrowLeft": 37}[key])

    def click(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


# The pixel under a map position, and where that is on the page.
PIXEL = """(() => {
  const map = document.getElementById("map");
  const [x, y] = gridharvestView.cellCentre(%s, %s);
  const p = map.getContext("2d").getImageData(x, y, 1, 1).data;
  const box = map.getBoundingClientRect();
  return {rgb: [p[0], p[1], p[2]], pageX: box.left + x + 0.5, pageY: box.top + y + 0.5};
})()"""

YEAR_CHANGE = """(() => {
  const shown = gridharvestView.shown();
  const years = Array.from(document.getElementById("list").options)
    .filter(o => o.value[0] === "y").map(o => +o.text);
  const times = [];
  for (let i = 1; i <= 20; i++) {
    const started = performance.now();
    gridharvestView.showYear(years[(years.indexOf(shown) + i * 37) %% years.length]);
    times.push(performance.now() - started);
  }
  gridharvestView.showYear(shown);
  times.sort((a, b) => a - b);
  return {median: times[10], worst: times[19]};
})()"""


def timings(browser, label):
    """The page's own timings; the year changes once every value is decoded (before, a change to
    a year of a chunk not yet decoded decodes that chunk first)."""
    first = browser.evaluate("gridharvestView.timing.firstMap")
    browser.evaluate("gridharvestView.complete")
    parts = browser.evaluate("gridharvestView.timing")
    print("%s: script started by %.0f ms; the first map's frame by %.0f ms; page read by %.0f "
          "ms; every value decoded by %.0f ms" % (label, parts["scriptStart"],
                                                  parts["firstMapFrame"], parts["pageRead"],
                                                  parts["allDecoded"]))
    change = browser.evaluate(YEAR_CHANGE % ())
    print("%s: first map drawn %.0f ms after navigation started (target 3000); year change "
          "median %.1f ms, worst %.1f ms of 20 (target 30)" % (label, first, change["median"],
                                                               change["worst"]))


def palette():
    """GMT's palette for the range -6/6 as its makecpt writes it, when GMT is installed: the
    colour of a value found independently of the page."""
    if shutil.which("gmt") is None:
        return None
    text = subprocess.run(["gmt", "makecpt", "-Croma", "-T-6/6", "-D", "-Fr"], check=True,
                          capture_output=True, text=True, cwd=tempfile.gettempdir()).stdout
    segments = []
    for line in text.splitlines():
        f = line.split()
        if len(f) == 5 and not line.startswith("#"):
            segments.append((float(f[0]), [int(c) for c in f[1].split("/")], float(f[2]),
                             [int(c) for c in f[3].split("/")]))

    def colour(value):
        value = min(max(value, segments[0][0]), segments[-1][2])
        for z0, c0, z1, c1 in segments:
            if z0 <= value <= z1:
                f = (value - z0) / (z1 - z0)
                return [c0[i] + (c1[i] - c0[i]) * f for i in range(3)]
    return colour


def read_table(path):
    """The extract table: years, and per row its longitude, latitude and value texts."""
    lines = open(path).read().splitlines()
    years = [int(y) for y in lines[2].split()[2:]]
    rows = [line.split() for line in lines[3:] if line.strip()]
    return years, rows


# The table's text of a missing value.
MISSING = "-99.999"

# Every value the page shows or draws lies within 0.001 of the table's (and a hair for the
# binary fractions of both).
TOLERANCE = 0.001 + 1e-9


def values_checks(browser, label, rows, positions):
    """The page's stored values against the table's texts: rows[r][2 + k] for every row r and
    year position k in `positions`, missing where the table says so."""
    wrong = []
    for first in range(0, len(positions), 200):
        batch = positions[first:first + 200]
        stored = browser.evaluate("[%s].map(([r, k]) => gridharvestView.valueAt(r, k))" % ",".join(
            "[%d,%d]" % (r, k) for r, k in batch))
        for (r, k), value in zip(batch, stored):
            text = rows[r][2 + k]
            if float(text) == float(MISSING):
                ok = value is None
            else:
                ok = value is not None and abs(value - float(text)) <= TOLERANCE
            if not ok:
                wrong.append((r, k, text, value))
    check(not wrong, "%s: %d values stored within 0.001 of the table's, missing ones missing: "
          "%s" % (label, len(positions), wrong[:5]))


def close_to(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def make_run(work, gridharvest, atlas_tool, name, answers_region):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    subprocess.run([atlas_tool, folder], check=True, stdout=subprocess.DEVNULL)
    answers = "grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n%s\nt\nn\n3\n\n" % answers_region
    subprocess.run([gridharvest], input=answers, text=True, cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder


def whole_page_checks(browser, folder, years, rows, colour):
    page = os.path.join(folder, "Gridharvest.html")
    url = "file://" + page + "#year=1934"
    browser.open(url)
    check(browser.problems(url) == [], "the page opens without console errors or requests: %s"
          % browser.problems(url))
    title = browser.evaluate("document.title")
    check(title == "gridharvest 1934 Sample atlas", "#year=1934 titles the page: %r" % title)

    # A cell with values in 1934 and 1935 that differ in colour.
    k = years.index(1934)
    row = next(r for r in rows if float(r[2 + k]) != float(MISSING) and
               float(r[3 + k]) != float(MISSING) and
               abs(float(r[2 + k]) - float(r[3 + k])) > 1.0)
    lon, lat = row[0], row[1]
    shown = browser.evaluate(PIXEL % (lon, lat))
    expected = colour(float(row[2 + k]))
    check(close_to(shown["rgb"], expected), "cell %s %s in 1934 is drawn %s for %s, the "
          "palette's %s" % (lon, lat, shown["rgb"], row[2 + k], [round(c) for c in expected]))

    browser.key("ArrowRight", "ArrowRight")
    title = browser.evaluate("document.title")
    # The address follows within 300 ms (it is not set more often).
    deadline = time.time() + 2
    while browser.evaluate("location.hash") != "#year=1935" and time.time() < deadline:
        time.sleep(0.05)
    fragment = browser.evaluate("location.hash")
    check(title == "gridharvest 1935 Sample atlas" and fragment == "#year=1935",
          "the right arrow shows 1935: %r %r" % (title, fragment))
    stepped = browser.evaluate(PIXEL % (lon, lat))
    check(close_to(stepped["rgb"], colour(float(row[3 + k]))),
          "and the map: the cell is drawn %s for %s" % (stepped["rgb"], row[3 + k]))

    browser.click(stepped["pageX"], stepped["pageY"])
    info = browser.evaluate("document.getElementById('info').textContent")
    words = info.split()
    try:
        shown_lon = float(words[1].rstrip(","))
        shown_value = float(words[words.index("value") + 1])
    except (ValueError, IndexError):
        shown_lon = shown_value = None
    check(shown_lon == float(lon) and "1935" in info and shown_value is not None
          and abs(shown_value - float(row[3 + k])) <= TOLERANCE,
          "a click on the cell shows its position and value %s: %r" % (row[3 + k], info))
    legend = browser.evaluate("document.getElementById('series-legend').textContent")
    check("(blue)" in legend, "and draws its series: %r" % legend)

    # The statistics: the area chart is shown, the composite is an entry of the list.
    check(browser.evaluate("!document.getElementById('area').hidden"),
          "the area fraction file is drawn")
    options = browser.evaluate(
        "Array.from(document.getElementById('list').options).map(o => o.text)")
    check(options[-1] == "composite composite.csv" and len(options) == len(years) + 1,
          "the composite is the last entry of the list: %r" % options[-3:])
    browser.evaluate("location.hash = '#composite=1'")
    time.sleep(0.3)
    marked = browser.evaluate(PIXEL % (COMPOSITE[0][0], COMPOSITE[0][1]))
    plain = browser.evaluate(PIXEL % (COMPOSITE[1][0], COMPOSITE[1][1]))
    check(marked["rgb"] == [0, 0, 0], "a significant composite cell is marked: %s" % marked["rgb"])
    check(close_to(plain["rgb"], colour(COMPOSITE[1][2])),
          "a composite cell is drawn in its mean's colour: %s" % plain["rgb"])
    legend = browser.evaluate("document.getElementById('map-legend').textContent")
    check("q \u2264 0.10, false discovery rate" in legend and "grey" in legend,
          "the marks and the cells without a value have their legend: %r" % legend)
    values_checks(browser, "sample atlas page", rows,
                  [(r, k) for r in range(len(rows)) for k in range(len(years))])
    check(browser.problems(url) == [], "no errors or requests after it all: %s"
          % browser.problems(url))
    timings(browser, "sample atlas page (%d cells x %d years)" % (len(rows), len(years)))


# A composite's cells of the sample atlas: (lon, lat, mean, p, q). The first is marked, its q at
# most 0.10; the second not, nor would a p of 0.04 alone mark it.
COMPOSITE = [(-95.0, 37.5, -2.5, 0.01, 0.1), (-97.5, 37.5, 1.25, 0.04, 0.12)]


def write_statistics(folder):
    with open(os.path.join(folder, "area.csv"), "w", newline="") as f:
        f.write("year,cells,below,fraction\r\n")
        for year in range(1850, 2006):
            f.write("%d,264,%d,%.4f\r\n" % (year, year % 50, (year % 50) / 264))
    with open(os.path.join(folder, "events.csv"), "w", newline="") as f:
        f.write("start,end,years,severity,intensity,peak_year,peak\r\n1930,1938,9,-20.5,-2.28,1934,-4.1\r\n")
    with open(os.path.join(folder, "composite.csv"), "w", newline="") as f:
        f.write("lon,lat,mean,years,p,q\r\n")
        for lon, lat, mean, p, q in COMPOSITE:
            f.write("%s,%s,%s,7,%s,%s\r\n" % (lon, lat, mean, p, q))
    with open(os.path.join(folder, "other.csv"), "w", newline="") as f:
        f.write("name,value\r\n\"a, b\",1\r\n")


def run_average(cells, years, rows):
    """The regional average a run writes for these rows: single-precision running sums in row
    order, of every row's coordinates and of each year's present values, each divided by its
    count. A float's sum or quotient is taken in double, then rounded to single precision."""
    import struct

    def f32(x):
        return struct.unpack("f", struct.pack("f", x))[0]

    def mean(terms):
        total = 0.0
        for term in terms:
            total = f32(total + f32(term))
        return f32(total / len(terms)) if terms else f32(-99.999)

    text = "%10.4f%10.4f\n" % (mean([c[0] for c in cells]), mean([c[1] for c in cells]))
    for k, year in enumerate(years):
        present = [float(row[2 + k]) for row in rows if row[2 + k] != MISSING]
        text += "%5d\t%10.4f\n" % (year, mean(present))
    return text


def write_files(folder, years, rows):
    """The table of `rows` (longitude, latitude and the values, as text) over `years`, and the
    average a run writes for it."""
    with open(os.path.join(folder, "Gridharvest.out"), "w") as f:
        f.write(" nrows = %6d\n ncols = %6d\n lon  lat %s\n" % (
            len(rows), len(years) + 2, " ".join(str(y) for y in years)))
        for row in rows:
            f.write("  " + " ".join(row) + "\n")
    with open(os.path.join(folder, "Gridharvest.ave"), "w") as f:
        f.write(run_average([(float(row[0]), float(row[1])) for row in rows], years, rows))


def patterned_checks(browser, work, view):
    """A table of three chunks of years made for the three predictions of the page's coding:
    values smooth from cell to cell (each told from the cell before), then steady from year to
    year (from the year before), then at random (from the middle code), with values missing
    here and there and values of more than three decimals."""
    import math
    import random
    folder = os.path.join(work, "patterned")
    os.makedirs(folder)
    cells = [(-100 + (r % 40) * 0.5, 30 + (r // 40) * 0.5) for r in range(1200)]
    span = (1 << 18) // len(cells)  # year positions in a chunk: 218
    years = list(range(201, 201 + 3 * span))
    chosen = random.Random(1934)
    steady = [round(chosen.uniform(-5, 5), 3) for _ in cells]
    rows = []
    for r, (lon, lat) in enumerate(cells):
        row = ["%.4f" % lon, "%.4f" % lat]
        for k in range(len(years)):
            if (r * 31 + k * 17) % 97 == 0:
                row.append(MISSING)
            elif k < span:
                row.append("%.3f" % (3 * math.sin(0.002 * r + 0.9 * k)))
            elif k < 2 * span:
                row.append("%.3f" % (steady[r] + 0.002 * ((k * 7) % 5)))
            else:
                row.append("%.5f" % chosen.uniform(-6, 6))
        rows.append(row)
    write_files(folder, years, rows)
    subprocess.run([view, "-d", folder], check=True)
    url = "file://" + os.path.join(folder, "Gridharvest.html")
    browser.open(url)
    check(browser.problems(url) == [], "the patterned page opens without errors: %s"
          % browser.problems(url))
    predictors = browser.evaluate("gridharvestView.codingOf()")
    check(predictors == [2, 1, 0], "its chunks are told from the cell before, the year before "
          "and the middle code: %s" % predictors)
    positions = [0, 1, span // 2, span - 1, span, span + 1, 2 * span - 1, 2 * span,
                 len(years) - 1]
    values_checks(browser, "patterned page", rows,
                  [(r, k) for k in positions for r in range(len(cells))])


def gaussian_latitudes(n):
    """The n latitudes of a Gaussian grid, north to south: the arcsines of the roots of the
    Legendre polynomial of degree n, by Newton's method from the usual first guesses."""
    import math
    latitudes = []
    for i in range(1, n + 1):
        x = math.cos(math.pi * (i - 0.25) / (n + 0.5))
        for _ in range(100):
            p0, p1 = 1.0, x
            for k in range(2, n + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            step = p1 / (n * (x * p1 - p0) / (x * x - 1))
            x -= step
            if abs(step) < 1e-15:
                break
        latitudes.append(math.degrees(math.asin(x)))
    return latitudes


# Pages made without GMT on the PATH, so that no coastline crosses the pixels looked at.
NO_GMT = dict(os.environ, PATH="/nonexistent")


def write_run(folder, cells, years, value_of):
    """A table and an average of `cells` (longitude, latitude) and `years`, the value of cell r
    in year position k being value_of(r, k); returns the rows as read_table gives them."""
    os.makedirs(folder)
    rows = []
    for r, (lon, lat) in enumerate(cells):
        rows.append(["%.4f" % lon, "%.4f" % lat] + [value_of(r, k) for k in range(len(years))])
    write_files(folder, years, rows)
    return rows


def tile_checks(browser, work, view, colour):
    """Grids no common step fits: a Gaussian grid's latitudes, and a grid of 1/24 degree written
    to four decimals; and two regions of cells far apart. Every cell must be drawn in its
    value's colour at its centre, and the point halfway to its eastern and northern neighbours
    a step away must be one of the two cells' colours, not the blank of a gap between tiles;
    the sea between two regions stays blank, not filled by their outer tiles."""
    # Each grid with the points that must stay blank.
    grids = {
        "gaussian": ([(-120 + 1.875 * i, lat) for lat in gaussian_latitudes(94)
                      if 20 < lat < 55 for i in range(33)], []),
        "24th": ([(-100 + i / 24, 40 + j / 24) for j in range(36) for i in range(48)], []),
        # Two regions of half-degree cells 15 degrees apart: the sea between them stays blank.
        "apart": ([(lon + 0.5 * i, 40 + 0.5 * j) for lon in (-100, -83) for j in range(5)
                   for i in range(5)], [(-90.5, 41.0), (-97.5, 42.5), (-85.5, 41.0)]),
    }
    for name, (cells, blanks) in grids.items():
        folder = os.path.join(work, name)
        rows = write_run(folder, cells, [1934],
                         lambda r, k: "%.3f" % (-5 + 10 * ((r * 7) % 17) / 16))
        subprocess.run([view, "-d", folder], check=True, stderr=subprocess.DEVNULL, env=NO_GMT)
        url = "file://" + os.path.join(folder, "Gridharvest.html")
        browser.open(url)
        check(browser.problems(url) == [], "the %s grid's page opens without errors: %s"
              % (name, browser.problems(url)))
        points = [(float(row[0]), float(row[1])) for row in rows]
        drawn = browser.evaluate("[%s].map(([x, y]) => { const [px, py] = gridharvestView."
                                 "cellCentre(x, y); return Array.from(document.getElementById"
                                 "('map').getContext('2d').getImageData(px, py, 1, 1).data)"
                                 ".slice(0, 3); })" % ",".join("[%r,%r]" % p for p in points))
        wrong = [(rows[r][:3], drawn[r]) for r in range(len(rows))
                 if not close_to(drawn[r], colour(float(rows[r][2])))]
        check(not wrong, "every cell of the %s grid (%d) is drawn in its value's colour: %s"
              % (name, len(rows), wrong[:3]))
        lons = sorted(set(p[0] for p in points))
        lats = sorted(set(p[1] for p in points))
        at = {p: r for r, p in enumerate(points)}
        # Neighbours a grid step apart (within half of the smallest step).
        step = min(min(b - a for a, b in zip(axis, axis[1:])) for axis in (lons, lats))
        halfway = []
        for (lon, lat), r in at.items():
            i, j = lons.index(lon), lats.index(lat)
            if i + 1 < len(lons) and lons[i + 1] - lon < 1.5 * step and (lons[i + 1], lat) in at:
                halfway.append(((lon + lons[i + 1]) / 2, lat, r, at[(lons[i + 1], lat)]))
            if j + 1 < len(lats) and lats[j + 1] - lat < 1.5 * step and (lon, lats[j + 1]) in at:
                halfway.append((lon, (lat + lats[j + 1]) / 2, r, at[(lon, lats[j + 1])]))
        seen = browser.evaluate("[%s].map(([x, y]) => { const [px, py] = gridharvestView."
                                "cellCentre(x, y); return Array.from(document.getElementById"
                                "('map').getContext('2d').getImageData(px, py, 1, 1).data)"
                                ".slice(0, 3); })" % ",".join("[%r,%r]" % (h[0], h[1])
                                                               for h in halfway))
        gaps = [h for h, rgb in zip(halfway, seen)
                if not any(close_to(rgb, colour(float(rows[c][2]))) for c in h[2:])]
        check(halfway and not gaps, "no gap between the %s grid's tiles (%d points halfway): %s"
              % (name, len(halfway), gaps[:3]))
        for lon, lat in blanks:
            shown = browser.evaluate(PIXEL % (lon, lat))
            check(shown["rgb"] == [255, 255, 255], "%s %s, between the %s grid's regions, is "
                  "blank: %s" % (lon, lat, name, shown["rgb"]))


def extreme_checks(browser, work, view, colour):
    """Values beyond any colour range (1e38, -1e38) beside ordinary ones: the ordinary ones keep
    their thousandths, the extreme ones are drawn in the end colours and said to be beyond the
    values stored when pointed at. (The two extremes cancel in the run's average, whose file
    has room for a mean of 10 columns only.)"""
    folder = os.path.join(work, "extreme")
    values = ["1e38", "0.512", "-1e38", "-2.345"]
    rows = write_run(folder, [(-100 + 0.5 * r, 40) for r in range(len(values))], [1934],
                     lambda r, k: values[r])
    subprocess.run([view, "-d", folder], check=True, stderr=subprocess.DEVNULL, env=NO_GMT)
    url = "file://" + os.path.join(folder, "Gridharvest.html")
    browser.open(url)
    check(browser.problems(url) == [], "the extreme values' page opens without errors: %s"
          % browser.problems(url))
    stored = browser.evaluate("[1, 3].map((r) => gridharvestView.valueAt(r, 0))")
    check(stored == [0.512, -2.345], "the ordinary values keep their thousandths: %s" % stored)
    for r, end in ((0, 6), (2, -6)):
        shown = browser.evaluate(PIXEL % (rows[r][0], rows[r][1]))
        check(close_to(shown["rgb"], colour(end)), "%s is drawn in the end colour %s: %s"
              % (values[r], [round(c) for c in colour(end)], shown["rgb"]))
        browser.click(shown["pageX"], shown["pageY"])
        info = browser.evaluate("document.getElementById('info').textContent")
        said = "above 18" if end > 0 else "below -18"
        check(said + " (beyond the values stored)" in info, "and pointed at, said to be %s: %r"
              % (said, info))


def main():
    if sys.argv[1] == "--bench":
        browser = Browser(tempfile.mkdtemp())
        try:
            url = "file://" + os.path.abspath(sys.argv[2])
            seconds = browser.open(url)
            print("page loaded in %.2f s" % seconds)
            problems = browser.problems(url)
            if problems:
                print("FAILED: " + "; ".join(problems))
                return 1
            timings(browser, os.path.basename(sys.argv[2]))
        finally:
            browser.close()
        return 0

    gridharvest, view, atlas_tool = sys.argv[1:4]
    colour = palette()
    work = tempfile.mkdtemp()
    browser = None
    try:
        folder = make_run(work, gridharvest, atlas_tool, "whole", "90.0\n-90.0\n180.0\n-180.0")
        write_statistics(folder)
        subprocess.run([view, "-d", folder, "--title", "Sample atlas"], check=True)
        years, rows = read_table(os.path.join(folder, "Gridharvest.out"))
        browser = Browser(work)
        if colour is None:
            print("(GMT is not installed: the page's own palette stands in for GMT's)")
            browser.open("file://" + os.path.join(folder, "Gridharvest.html"))
            colour = lambda v: browser.evaluate("gridharvestView.colourOf(%r)" % v)
        whole_page_checks(browser, folder, years, rows, colour)

        patterned_checks(browser, work, view)
        tile_checks(browser, work, view, colour)
        extreme_checks(browser, work, view, colour)

        # One cell, one year, every value missing: still a page that says so.
        lone = os.path.join(work, "lone")
        os.makedirs(lone)
        with open(os.path.join(lone, "Gridharvest.out"), "w") as f:
            f.write(" nrows =      1\n ncols =      3\n lon  lat   1934\n  -96.2500  37.5000 -99.999\n")
        with open(os.path.join(lone, "Gridharvest.ave"), "w") as f:
            f.write("  -96.2500  37.5000\n 1934\t  -99.9990\n")
        subprocess.run([view, "-d", lone], check=True)
        url = "file://" + os.path.join(lone, "Gridharvest.html")
        browser.open(url)
        notes = browser.evaluate("document.getElementById('notes').textContent")
        check(browser.problems(url) == [], "the lone cell's page opens without errors: %s"
              % browser.problems(url))
        check("one cell" in notes and "one year" in notes and "missing" in notes,
              "and says it holds one cell, one year, every value missing: %r" % notes)
        grey = browser.evaluate(PIXEL % ("-96.25", "37.5"))
        check(grey["rgb"] == [170, 170, 170], "its missing cell is grey: %s" % grey["rgb"])
    finally:
        if browser:
            browser.close()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
