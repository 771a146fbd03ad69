// The web site kvl export writes, in a real browser (Debian's Chromium,
// headless, driven by puppeteer-core): for each guide, the index shows every
// title in its box colour, every topic page its text rows and its picture,
// search finds a word of a third-level text and leads to its page, Tab and
// Return reach a topic, a phone-sized viewport scrolls nothing sideways, and
// axe-core finds no accessibility violation. Pages are opened from file://,
// and once more from a web server on the loopback address.
//
// Environment: KVL (the kvl binary), EXPORT_FIXTURES (the fixture writer),
// SAMPLES_DIR (the built samples), CHROMIUM (default /usr/bin/chromium).
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const puppeteer = require("puppeteer-core");

const KVL = process.env.KVL;
const FIXTURES = process.env.EXPORT_FIXTURES;
const SAMPLES = process.env.SAMPLES_DIR;
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const AXE = require.resolve("axe-core/axe.min.js");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "korval-web-"));
let browser;
const guides = [];

function run(command, args) {
  return childProcess.execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// The sections of a guide's plain text as the viewer reads them: a marker
// "- N", a heading line, text lines up to one of at most one character.
function sections(plain) {
  const lines = plain.split("\n").map((l) => l.replace(/\r/g, " "));
  const out = new Map();
  for (let i = 2; i < lines.length; i++) {
    const m = /^-\S*\s+(-?\d+)/.exec(lines[i]);
    if (!m) continue;
    const heading = lines[++i] || "";
    let paragraph = "";
    while (++i < lines.length) {
      paragraph += lines[i] + " ";
      if (lines[i].length <= 1) break;
    }
    out.set(Number(m[1]), { heading, paragraph });
  }
  return out;
}

const squash = (s) => s.replace(/\s+/g, " ").trim();

// The rows a paragraph is broken into at "@@", without the empty rows at its end.
function rows(paragraph) {
  const r = paragraph.split("@@").map(squash);
  while (r.length > 0 && r[r.length - 1] === "") r.pop();
  return r;
}

function addGuide(name, kvlFile) {
  const site = path.join(work, name);
  const result = childProcess.spawnSync(KVL, ["export", kvlFile, "-o", site], { encoding: "utf8" });
  assert.equal(result.status, 0, `kvl export ${name}: ${result.stderr}`);
  assert.doesNotMatch(result.stderr, /warning/, `kvl export ${name} warned: ${result.stderr}`);
  const table = JSON.parse(run(KVL, ["dump", kvlFile, "--json"])).topics;
  const text = sections(run(KVL, ["unpack", kvlFile]));
  const topics = table.map((t) => ({
    id: t.TopicId,
    level: t.TopicLevel,
    title: squash(t.TopicTitle.replace(/@/g, " ")),
    rgb: `rgb(${t.ColorRGB.join(", ")})`,
    picture: t.TopicFileName,
    section: text.get(t.TopicId),
    page: `topic-${t.TopicId}.html`,
  }));
  guides.push({ name, site, topics });
}

// One tab per viewport, reused from page to page (a new tab costs more than
// the page); the requests of the last page opened are kept on it.
const tabs = new Map();
async function open(url, viewport = { width: 1280, height: 900 }, withAxe = false) {
  const key = JSON.stringify([viewport, withAxe]);
  let page = tabs.get(key);
  if (!page) {
    page = await browser.newPage();
    await page.setViewport(viewport);
    // axe-core from node_modules, put into every page this tab opens.
    if (withAxe) await page.evaluateOnNewDocument(fs.readFileSync(AXE, "utf8"));
    page.on("request", (r) => page.requests.push(r.url()));
    page.on("pageerror", (e) => page.errors.push(String(e)));
    tabs.set(key, page);
  }
  page.requests = [];
  page.errors = [];
  await page.goto(url, { waitUntil: "load" });
  return page;
}

function checkQuiet(page, where) {
  const foreign = page.requests.filter((u) => !u.startsWith("file://"));
  assert.deepEqual(foreign, [], `${where}: nothing asked for outside the site`);
  assert.deepEqual(page.errors, [], `${where}: no script error`);
}

const fileUrl = (g, file) => pathToFileURL(path.join(g.site, file)).href;

async function axe(url, viewport) {
  const page = await open(url, viewport, true);
  return page.evaluate(async () => {
    const result = await window.axe.run(document);
    return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
  });
}

before(async () => {
  const fixtures = path.join(work, "fixtures");
  fs.mkdirSync(fixtures);
  run(FIXTURES, [fixtures]);
  for (const name of ["formats", "cp1252"]) {
    run(KVL, ["pack", path.join(fixtures, `${name}.txt`), path.join(fixtures, `${name}.kvl`)]);
  }
  addGuide("bicycle", path.join(SAMPLES, "bicycle.kvl"));
  addGuide("nightsky", path.join(SAMPLES, "nightsky.kvl"));
  addGuide("formats", path.join(fixtures, "formats.kvl"));
  addGuide("cp1252", path.join(fixtures, "cp1252.kvl"));
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: path.join(work, "chromium-profile"),
    args: [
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
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test("the index shows every title in its topic's colour, and needs nothing but its own files", async () => {
  for (const g of guides) {
    const page = await open(fileUrl(g, "index.html"));
    const boxes = await page.$$eval("a.box", (as) =>
      as.map((a) => ({ href: a.getAttribute("href"), text: a.textContent, bg: getComputedStyle(a).backgroundColor })),
    );
    assert.equal(boxes.length, g.topics.length, `${g.name}: one box per topic`);
    for (const t of g.topics) {
      const box = boxes.find((b) => b.href === t.page);
      assert.ok(box, `${g.name}: a box for topic ${t.id}`);
      assert.equal(squash(box.text), t.title, `${g.name}: title of topic ${t.id}`);
      assert.equal(box.bg, t.rgb, `${g.name}: colour of topic ${t.id}`);
    }
    checkQuiet(page, `${g.name} index`);
  }
});

test("each topic page shows its title, its picture and its text rows as the guide breaks them", async () => {
  for (const g of guides) {
    for (const t of g.topics) {
      const page = await open(fileUrl(g, t.page));
      const shown = await page.evaluate(() => {
        const img = document.querySelector("article img");
        return {
          title: document.querySelector("h1").textContent,
          heading: document.querySelector("article h2") ? document.querySelector("article h2").textContent : "",
          paragraph: document.querySelector("article p") ? document.querySelector("article p").innerText : "",
          img: img && { loaded: img.complete && img.naturalWidth > 0, alt: img.alt, width: img.naturalWidth },
          lang: document.documentElement.lang,
          pageTitle: document.title,
        };
      });
      const where = `${g.name} topic ${t.id}`;
      assert.equal(squash(shown.title), t.title, where);
      assert.ok(shown.lang && shown.pageTitle.includes(t.title), `${where}: lang and title`);
      assert.ok(shown.img, `${where}: a picture`);
      assert.ok(shown.img.loaded, `${where}: the picture is loaded, not broken`);
      assert.equal(shown.img.alt, t.title, `${where}: the picture's alt text`);
      assert.ok(shown.img.width <= 1200, `${where}: no wider than the column`);
      assert.equal(squash(shown.heading), squash(t.section.heading), `${where}: heading`);
      assert.deepEqual(shown.paragraph.split("\n").map(squash), rows(t.section.paragraph), `${where}: text rows`);
      checkQuiet(page, where);
    }
  }
});

test("Windows-1252 text arrives as UTF-8, escaped, with its empty row", async () => {
  const g = guides.find((x) => x.name === "cp1252");
  const page = await open(fileUrl(g, "topic-1.html"));
  const p = await page.$eval("article p", (e) => e.innerText);
  assert.deepEqual(p.split("\n").map(squash), [
    "Willkommen im Café am Markt.",
    "Preise in €, Kaffee <stark> & süß.",
    "",
    "Nach einer leeren Zeile geht es weiter.",
  ]);
  assert.equal(await page.$eval("article h2", (e) => e.textContent), "Das Café");
});

test("search finds a word of a third-level text and leads to its page", async () => {
  for (const g of guides) {
    // A word of a third-level topic's text that no other topic holds.
    const others = (t) => g.topics.filter((o) => o !== t).map((o) => `${o.title} ${o.section.heading} ${o.section.paragraph}`.toLowerCase());
    let target, word;
    for (const t of g.topics.filter((x) => x.level === 3)) {
      const words = squash(t.section.paragraph.replace(/@@/g, " ")).split(" ").map((w) => w.replace(/[^\p{L}\p{N}]/gu, ""));
      word = words.sort((a, b) => b.length - a.length).find((w) => w.length > 3 && others(t).every((o) => !o.includes(w.toLowerCase())));
      if (word) {
        target = t;
        break;
      }
    }
    assert.ok(target, `${g.name}: a third-level topic with a word of its own`);
    const page = await open(fileUrl(g, "index.html"));
    await page.type("#search-words", word.toUpperCase());
    await page.waitForSelector("#search-results a");
    const hits = await page.$$eval("#search-results a", (as) => as.map((a) => a.getAttribute("href")));
    assert.deepEqual(hits, [target.page], `${g.name}: "${word}" finds its topic`);
    await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press("Enter")]);
    assert.ok(page.url().endsWith(`/${target.page}`), `${g.name}: Return leads to ${target.page}, not ${page.url()}`);
    // Every word, any case: a second word from elsewhere finds nothing.
    await page.type("#search-words", `${word} zzzqqq`);
    await page.waitForFunction(() => document.getElementById("search-status").textContent !== "");
    assert.equal(await page.$$eval("#search-results a", (as) => as.length), 0);
  }
});

test("Tab then Return from the index reaches a topic", async () => {
  for (const g of guides) {
    const page = await open(fileUrl(g, "index.html"));
    await page.keyboard.press("Tab");
    await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press("Enter")]);
    assert.match(page.url(), /\/topic-\d+\.html$/, g.name);
  }
});

test("on a phone the tree stacks above the content and nothing scrolls sideways", async () => {
  const phone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  for (const g of guides) {
    for (const file of ["index.html", ...g.topics.map((t) => t.page)]) {
      const page = await open(fileUrl(g, file), phone);
      const layout = await page.evaluate(() => {
        const main = document.querySelector("main article");
        return {
          scroll: document.documentElement.scrollWidth,
          width: document.documentElement.clientWidth,
          stacked: !main || document.querySelector("nav.column").getBoundingClientRect().bottom <= main.getBoundingClientRect().top,
          img: (() => {
            const i = document.querySelector("article img");
            return !i || (i.complete && i.naturalWidth > 0);
          })(),
        };
      });
      assert.ok(layout.scroll <= layout.width, `${g.name} ${file}: ${layout.scroll} pixels wide in ${layout.width}`);
      assert.ok(layout.stacked, `${g.name} ${file}: the tree stands above the content`);
      assert.ok(layout.img, `${g.name} ${file}: the picture for a dense screen is loaded`);
    }
  }
});

test("axe-core finds no accessibility violation", async () => {
  for (const g of guides) {
    for (const file of ["index.html", ...g.topics.map((t) => t.page)]) {
      assert.deepEqual(await axe(fileUrl(g, file)), [], `${g.name} ${file}`);
    }
    const phone = { width: 390, height: 844, isMobile: true };
    assert.deepEqual(await axe(fileUrl(g, "index.html"), phone), [], `${g.name} index on a phone`);
    assert.deepEqual(await axe(fileUrl(g, g.topics[0].page), phone), [], `${g.name} topic on a phone`);
  }
});

test("served by a web server, the site works the same", async () => {
  const g = guides[0];
  const types = { ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript", ".png": "image/png", ".jpg": "image/jpeg" };
  const server = http.createServer((req, res) => {
    const file = path.join(g.site, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!file.startsWith(g.site) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const base = `http://127.0.0.1:${server.address().port}/`;
    const page = await open(base + "index.html");
    const t = g.topics.find((x) => x.level === 3);
    await page.type("#search-words", t.title);
    await page.waitForSelector("#search-results a");
    await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press("Enter")]);
    assert.equal(squash(await page.$eval("h1", (e) => e.textContent)), t.title);
    assert.ok(await page.$eval("article img", (i) => i.complete && i.naturalWidth > 0));
  } finally {
    server.close();
  }
});
