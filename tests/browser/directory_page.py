#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The directory's web page in a real browser: Debian's Chromium, headless, driven through
chromedriver, against the built wirelark-directory on 127.0.0.229. Checks what a visitor
sees and does (the list, a search, a subscribe link, a suggestion that the moderation
command then lists, a hostile title shown as text), what axe-core finds for assistive
technology in light and dark, and leaves screenshots at a phone's and a wide screen's width.

Usage: directory_page.py DIRECTORY_BINARY WORK_FOLDER
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

HOST = "127.0.0.229"
ORIGIN = f"http://{HOST}"
HERE = os.path.dirname(os.path.abspath(__file__))
DIRECTORY = sys.argv[1] if len(sys.argv) > 1 else "wirelark-directory"
WORK = sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir()
WAIT = 10  # seconds, for every wait

HOSTILE_TITLE = '<b>Bold</b> & "quoted" <script>alert(1)</script>'
FEEDS = [
    ("Café Société", "Ships and tides of the harbour", "https://societe.example/feed.xml"),
    ("Harbour news", "Daily notes from the quay", "http://quay.example/rss"),
    ("Lighthouse blog", "", "https://lamps.example/atom.xml"),
    (HOSTILE_TITLE, "<i>not italic</i>", "https://hostile.example/feed"),
]


def axe_source():
    """axe-core as package-lock.json pins it, installed into the build folder once."""
    folder = os.path.join(WORK, "npm")
    script = os.path.join(folder, "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(script):
        os.makedirs(folder, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(HERE, name), folder)
        subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund"],
                       cwd=folder, check=True, timeout=300)
    with open(script, encoding="utf-8") as file:
        return file.read()


def command(database, *arguments):
    return subprocess.run([DIRECTORY, *arguments, "--database", database], capture_output=True,
                          text=True, timeout=WAIT, check=True).stdout


class DirectoryPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.axe = axe_source()
        cls.folder = tempfile.TemporaryDirectory()
        cls.database = "sqlite:" + os.path.join(cls.folder.name, "directory.db")
        for title, description, address in FEEDS:
            command(cls.database, "add", address, "--title", title, "--description", description)
        cls.log = open(os.path.join(WORK, "directory.log"), "w", encoding="utf-8")
        cls.server = subprocess.Popen(
            [DIRECTORY, "serve", "--listen", HOST, "--port", "80", "--database", cls.database,
             "--title", "Harbour directory"], stderr=cls.log)
        deadline = time.monotonic() + WAIT
        while True:
            try:
                urllib.request.urlopen(ORIGIN + "/", timeout=1).read()
                break
            except OSError:
                if time.monotonic() > deadline or cls.server.poll() is not None:
                    cls.tearDownClass()
                    raise
                time.sleep(0.1)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--no-proxy-server", "--window-size=1366,900"):
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.set_page_load_timeout(WAIT)
        cls.browser.set_script_timeout(WAIT * 3)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "browser", None):
            cls.browser.quit()
        cls.server.terminate()
        try:
            cls.server.wait(WAIT)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait(WAIT)
        cls.log.close()
        cls.folder.cleanup()

    def open(self, path):
        self.browser.get(ORIGIN + path)
        WebDriverWait(self.browser, WAIT).until(
            expected_conditions.presence_of_element_located((By.TAG_NAME, "footer")))

    def titles(self):
        return [h.text for h in self.browser.find_elements(By.CSS_SELECTOR, "ul.feeds h2")]

    def scheme(self, dark):
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})

    def test_lists_searches_and_subscribes(self):
        self.open("/")
        self.assertEqual(sorted(self.titles()), sorted(feed[0] for feed in FEEDS))
        # A search narrows the list, accents and case aside.
        box = self.browser.find_element(By.ID, "q")
        box.send_keys("CAFE")
        box.submit()
        WebDriverWait(self.browser, WAIT).until(expected_conditions.url_contains("q=CAFE"))
        self.assertEqual(self.titles(), ["Café Société"])
        # The subscribe link hands the feed to a reader; the plain address stands beside it.
        link = self.browser.find_element(By.CSS_SELECTOR, "a[aria-label='Subscribe to Café Société']")
        self.assertEqual(link.get_attribute("href"), "feed:https://societe.example/feed.xml")
        self.assertEqual(
            self.browser.find_element(By.CSS_SELECTOR, "ul.feeds .feed a").text,
            "https://societe.example/feed.xml")

    def test_hostile_title_is_text(self):
        self.open("/")
        self.assertIn(HOSTILE_TITLE, self.titles())
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "ul.feeds b, ul.feeds i, "
                                                                     "ul.feeds script"), [])
        self.assertIn("<i>not italic</i>", self.browser.find_element(By.TAG_NAME, "main").text)

    def test_suggestion_is_stored(self):
        self.open("/")
        self.browser.find_element(By.ID, "L").send_keys("https://tides.example/feed.xml")
        self.browser.find_element(By.ID, "T").send_keys("Tide tables")
        self.browser.find_element(By.ID, "D").send_keys("High and low water")
        self.browser.find_element(By.CSS_SELECTOR, "form.suggest button").click()
        WebDriverWait(self.browser, WAIT).until(expected_conditions.url_contains("/suggest"))
        self.assertIn("Thank you", self.browser.find_element(By.TAG_NAME, "h1").text)
        pending = command(self.database, "suggestions")
        self.assertIn("Tide tables\thttps://tides.example/feed.xml", pending)

    def test_accessibility_and_screenshots(self):
        for dark in (False, True):
            self.scheme(dark)
            for width, height, name in ((390, 844, "phone"), (1366, 900, "wide")):
                self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1,
                    "mobile": width < 600})
                self.open("/")
                # Nothing wider than the screen: no sideways scrolling on a phone.
                self.assertLessEqual(
                    self.browser.execute_script(
                        "return document.documentElement.scrollWidth"), width)
                self.browser.save_screenshot(os.path.join(
                    WORK, f"directory-{name}-{'dark' if dark else 'light'}.png"))
                self.browser.execute_script(self.axe)
                result = self.browser.execute_async_script(
                    "const done = arguments[arguments.length - 1];"
                    "axe.run(document).then(r => done(JSON.stringify(r.violations)),"
                    " e => done(JSON.stringify([{id: 'axe failed', impact: 'critical',"
                    " help: String(e), nodes: []}])));")
                grave = [v for v in json.loads(result) if v["impact"] in ("serious", "critical")]
                self.assertEqual(grave, [], json.dumps(grave, indent=1)[:4000])
        self.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.scheme(False)

    def test_nothing_refused_by_the_policy(self):
        self.open("/?q=harbour")
        refused = [entry["message"] for entry in self.browser.get_log("browser")
                   if "Content Security Policy" in entry["message"]]
        self.assertEqual(refused, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
