// Lighthouse on the site kvl export writes for the bicycle sample, served
// from the loopback address by a small server of the test's own, in Debian's
// Chromium with a fresh profile: on its default (a phone on a slow network)
// the index and a topic page score 100 for accessibility and best practices
// and at least 95 for performance, each the middle score of three runs. The
// print page, whose every picture a printer needs, is held to accessibility
// and best practices only; its performance is printed.
//
// Environment: KVL (the kvl binary), SAMPLES_DIR (the built samples),
// CHROMIUM (default /usr/bin/chromium).
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const KVL = process.env.KVL;
const SAMPLES = process.env.SAMPLES_DIR;
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

const work = fs.mkdtempSync(path.join(os.tmpdir(), "korval-lighthouse-"));
const site = path.join(work, "site");
let server, chrome, lighthouse, base;

const types = { ".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                ".png": "image/png", ".jpg": "image/jpeg" };

before(async () => {
  childProcess.execFileSync(KVL, ["export", path.join(SAMPLES, "bicycle.kvl"), "-o", site], { stdio: ["ignore", "ignore", "pipe"] });
  server = http.createServer((req, res) => {
    const file = path.join(site, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}/`;
  fs.mkdirSync(path.join(work, "profile"));
  // Both are ES modules: imported by their path, as NODE_PATH finds them.
  lighthouse = (await import(pathToFileURL(require.resolve("lighthouse")).href)).default;
  const launcher = await import(pathToFileURL(require.resolve("chrome-launcher")).href);
  chrome = await launcher.launch({
    chromePath: CHROMIUM,
    userDataDir: path.join(work, "profile"),
    chromeFlags: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
});

after(async () => {
  if (chrome) await chrome.kill();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Lighthouse's own advice: its scores vary from run to run with the
// machine's load, so each page is measured three times and the middle score
// of each category counts.
const RUNS = 3;

test("Lighthouse: accessibility 100, best practices 100, performance at least 95 on a phone", async () => {
  for (const [file, fast] of [["index.html", true], ["topic-21.html", true], ["print.html", false]]) {
    const runs = [];
    for (let i = 0; i < RUNS; i++) {
      const result = await lighthouse(base + file, {
        port: chrome.port,
        output: "json",
        logLevel: "error",
        onlyCategories: ["performance", "accessibility", "best-practices"],
      });
      const lhr = result.lhr;
      assert.equal(lhr.runtimeError, undefined, `${file}: ${JSON.stringify(lhr.runtimeError)}`);
      const score = (id) => Math.round(lhr.categories[id].score * 100);
      // What fell short, to say why a score is not met.
      const failed = (id) =>
        lhr.categories[id].auditRefs
          .filter((r) => r.weight > 0 && lhr.audits[r.id].score !== null && lhr.audits[r.id].score < 1)
          .map((r) => `${r.id} ${lhr.audits[r.id].score} ${lhr.audits[r.id].displayValue || ""}`);
      runs.push({
        performance: score("performance"),
        accessibility: score("accessibility"),
        bestPractices: score("best-practices"),
        why: { performance: failed("performance"), accessibility: failed("accessibility"), bestPractices: failed("best-practices") },
      });
    }
    const middle = (key) => {
      const sorted = [...runs].sort((a, b) => a[key] - b[key]);
      return sorted[Math.floor(sorted.length / 2)];
    };
    console.log(`# ${file}: ${JSON.stringify(runs.map(({ why, ...scores }) => scores))}`);
    const a = middle("accessibility"), b = middle("bestPractices"), p = middle("performance");
    assert.equal(a.accessibility, 100, `${file}: ${a.why.accessibility}`);
    assert.equal(b.bestPractices, 100, `${file}: ${b.why.bestPractices}`);
    if (fast) assert.ok(p.performance >= 95, `${file}: performance ${p.performance}: ${p.why.performance}`);
  }
});
