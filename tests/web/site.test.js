// The web site kvl export writes, in a real browser (Debian's Chromium,
// headless, driven by puppeteer-core): for each guide, the index shows every
// title in its box colour, every topic page its text rows and its picture,
// search finds a word of a third-level text and leads to its page, ranks its
// results and marks the words on the page opened, Tab and Return reach a
// topic, a phone shows the topic on its first screen with the tree folded
// above it and scrolls nothing sideways, breadcrumbs lead to the ancestors,
// the arrow keys page, text and box titles are readable in light and dark,
// printing shows the topic alone across the page, and axe-core finds no
// accessibility violation in either scheme. Pages are opened from file://,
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
const phone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const wide = { width: 1280, height: 800 };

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
async function open(url, viewport = { width: 1280, height: 900 }, withAxe = false, scheme = "light") {
  const key = JSON.stringify([viewport, withAxe, scheme]);
  let page = tabs.get(key);
  if (!page) {
    page = await browser.newPage();
    await page.setViewport(viewport);
    // axe-core from node_modules, put into every page this tab opens.
    if (withAxe) await page.evaluateOnNewDocument(fs.readFileSync(AXE, "utf8"));
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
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

async function axe(url, viewport, scheme = "light") {
  const page = await open(url, viewport, true, scheme);
  return page.evaluate(async () => {
    const result = await window.axe.run(document);
    return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
  });
}

before(async () => {
  const fixtures = path.join(work, "fixtures");
  fs.mkdirSync(fixtures);
  run(FIXTURES, [fixtures]);
  // Topics that hold "sprocket" in the title, a heading or the text, once
  // or more: in tree order the reverse of how search ranks them.
  fs.writeFileSync(
    path.join(fixtures, "rank.txt"),
    [
      "Ranked search",
      "1 2 1 CAFE.PNG Ranking",
      "2 10 2 CAFE.PNG Parts",
      "10 0 3 CAFE.PNG Plain once",
      "11 0 3 CAFE.PNG Plain thrice",
      "12 0 3 CAFE.PNG Headed",
      "13 0 3 CAFE.PNG Sprocket",
      "9999",
      "- 1", "Ranking", "Topics to rank.", "",
      "- 2", "Parts", "The parts of a chain drive.", "",
      "- 10", "Once", "One sprocket alone turns here. @@A second row.", "",
      "- 11", "Thrice", "Sprocket, sprocket and a third sprocket.", "",
      "- 12", "About the sprocket", "Nothing but the heading says the word.", "",
      "- 13", "Teeth", "Its title says the word and nothing more.", "",
      "",
    ].join("\n"),
  );
  for (const name of ["formats", "cp1252", "rank"]) {
    run(KVL, ["pack", path.join(fixtures, `${name}.txt`), path.join(fixtures, `${name}.kvl`)]);
  }
  addGuide("bicycle", path.join(SAMPLES, "bicycle.kvl"));
  addGuide("nightsky", path.join(SAMPLES, "nightsky.kvl"));
  addGuide("formats", path.join(fixtures, "formats.kvl"));
  addGuide("cp1252", path.join(fixtures, "cp1252.kvl"));
  addGuide("rank", path.join(fixtures, "rank.kvl"));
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
    const hits = await page.$$eval("#search-results a", (as) => as.map((a) => a.getAttribute("href").split("#")[0]));
    assert.deepEqual(hits, [target.page], `${g.name}: "${word}" finds its topic`);
    await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press("Enter")]);
    assert.ok(page.url().endsWith(`/${target.page}`), `${g.name}: Return leads to ${target.page}, not ${page.url()}`);
    const marks = await page.$$eval("article mark", (ms) => ms.map((m) => m.textContent.toLowerCase()));
    assert.ok(marks.length > 0 && marks.every((m) => m === word.toLowerCase()), `${g.name}: "${word}" marked: ${marks}`);
    // Every word, any case: a second word from elsewhere finds nothing.
    await page.type("#search-words", `${word} zzzqqq`);
    await page.waitForFunction(() => document.getElementById("search-status").textContent !== "");
    assert.equal(await page.$$eval("#search-results a", (as) => as.length), 0);
  }
});

test("Tab then Return from the index reaches a topic", async () => {
  for (const g of guides) {
    // The skip link and the search field come first, then the boxes.
    const page = await open(fileUrl(g, "index.html"));
    const stops = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press("Tab");
      stops.push(await page.evaluate(() => document.activeElement.className || document.activeElement.id));
    }
    assert.deepEqual(stops.slice(0, 2), ["skip", "search-words"], g.name);
    assert.match(stops[2], /^box /, g.name);
    await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press("Enter")]);
    assert.match(page.url(), /\/topic-\d+\.html$/, g.name);
  }
});

test("on a phone the topic is on the first screen, the tree folded above it, and nothing scrolls sideways", async () => {
  for (const g of guides) {
    for (const file of ["index.html", ...g.topics.map((t) => t.page)]) {
      const page = await open(fileUrl(g, file), phone);
      const layout = await page.evaluate(() => {
        const article = document.querySelector("main article");
        const fold = document.querySelector("details.fold");
        const h1 = article && article.querySelector("h1").getBoundingClientRect();
        return {
          scroll: document.documentElement.scrollWidth,
          width: document.documentElement.clientWidth,
          heading: h1 ? h1.bottom : 0,
          folded: !article || (fold && !fold.open && fold.getBoundingClientRect().bottom <= article.getBoundingClientRect().top),
          img: (() => {
            const i = document.querySelector("article img");
            return !i || (i.complete && i.naturalWidth > 0);
          })(),
        };
      });
      assert.ok(layout.scroll <= layout.width, `${g.name} ${file}: ${layout.scroll} pixels wide in ${layout.width}`);
      assert.ok(layout.folded, `${g.name} ${file}: the tree is folded above the topic`);
      assert.ok(layout.heading <= phone.height, `${g.name} ${file}: the topic's heading ends at y=${layout.heading}`);
      assert.ok(layout.img, `${g.name} ${file}: the picture for a dense screen is loaded`);
    }
  }
  // The fold opens with a tap, without script, and shows the tree.
  const g = guides[0];
  const page = await open(fileUrl(g, g.topics[3].page), phone);
  await page.setJavaScriptEnabled(false);
  await page.reload({ waitUntil: "load" });
  await page.tap("details.fold > summary");
  const boxes = await page.$$eval("details.fold a.box", (as) => as.filter((a) => a.getBoundingClientRect().height > 0).length);
  assert.equal(boxes, g.topics.length, "every box shows once the fold is open");
  await page.setJavaScriptEnabled(true);
});

test("on a wide screen the tree is a sidebar beside the topic, whose lines stay short", async () => {
  for (const g of guides) {
    const page = await open(fileUrl(g, g.topics[1].page), wide);
    const shown = await page.evaluate(() => {
      const nav = document.querySelector("nav.column").getBoundingClientRect();
      const article = document.querySelector("article").getBoundingClientRect();
      // The most characters on one rendered line of the text.
      let most = 0;
      for (const p of document.querySelectorAll("article p")) {
        const lines = new Map();
        const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        while (walker.nextNode()) {
          const node = walker.currentNode;
          for (let i = 0; i < node.length; i++) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const r = range.getClientRects()[0];
            if (r) lines.set(Math.round(r.top), (lines.get(Math.round(r.top)) || 0) + 1);
          }
        }
        for (const n of lines.values()) most = Math.max(most, n);
      }
      return { beside: nav.right <= article.left && nav.height > 0 && nav.top < article.bottom, most };
    });
    assert.ok(shown.beside, `${g.name}: the tree stands beside the topic`);
    assert.ok(shown.most <= 80, `${g.name}: ${shown.most} characters on a line`);
  }
});

test("the search field is at the top of every page in both widths, its results over the page", async () => {
  const g = guides.find((x) => x.name === "bicycle");
  for (const viewport of [wide, phone]) {
    for (const file of ["index.html", g.topics[5].page, g.topics[0].page]) {
      const page = await open(fileUrl(g, file), viewport);
      const field = await page.$eval("#search-words", (f) => {
        const r = f.getBoundingClientRect();
        const first = document.querySelector("nav.column, article").getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, visible: r.width > 100 && r.height > 20, above: r.bottom <= first.top };
      });
      const where = `${file} at ${viewport.width}`;
      assert.ok(field.visible && field.top >= 0 && field.bottom <= 160, `${where}: the field at y=${field.top}`);
      assert.ok(field.above, `${where}: above the tree and the topic`);
      const before = await page.$eval("main", (m) => m.getBoundingClientRect().top);
      await page.type("#search-words", "wheel");
      await page.waitForSelector("#search-results a");
      const after = await page.evaluate(() => {
        const box = document.getElementById("search-box").getBoundingClientRect();
        const field = document.getElementById("search-words").getBoundingClientRect();
        return { main: document.querySelector("main").getBoundingClientRect().top, under: box.top >= field.bottom - 1, shown: box.height > 0 };
      });
      assert.equal(after.main, before, `${where}: the results push nothing down`);
      assert.ok(after.under && after.shown, `${where}: the results show under the field`);
      await page.keyboard.press("Escape");
      assert.ok(await page.$eval("#search-box", (b) => b.hidden), `${where}: Escape closes the results`);
    }
  }
});

test("search ranks title hits, then heading hits, then text hits by how often, and marks the words until the reader moves on", async () => {
  const g = guides.find((x) => x.name === "rank");
  const cases = [
    { words: "sprocket", order: ["topic-13.html", "topic-12.html", "topic-11.html", "topic-10.html"] },
    { words: "SPROCKET plain", order: ["topic-11.html", "topic-10.html"] },
    { words: "the word", order: ["topic-12.html", "topic-13.html"] },
  ];
  for (const c of cases) {
    const page = await open(fileUrl(g, "topic-1.html"), wide);
    await page.type("#search-words", c.words);
    await page.waitForSelector("#search-results a");
    const results = await page.$$eval("#search-results li", (lis) =>
      lis.map((li) => ({
        href: li.querySelector("a").getAttribute("href").split("#")[0],
        context: li.querySelector(".context") ? li.querySelector(".context").textContent : "",
        marks: [...li.querySelectorAll("mark")].map((m) => m.textContent.toLowerCase()),
      })),
    );
    assert.deepEqual(results.map((r) => r.href), c.order, c.words);
    const words = c.words.toLowerCase().split(" ");
    for (const r of results) {
      assert.ok(r.context.length > 0, `${c.words}: ${r.href} shows the words around the match`);
      assert.ok(r.marks.length > 0 && r.marks.every((m) => words.includes(m)), `${c.words}: ${r.href} marks ${r.marks}`);
    }
  }
  // "/" goes to the field; a result opens its page with the words marked.
  const page = await open(fileUrl(g, "topic-1.html"), wide);
  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement.id), "search-words");
  await page.keyboard.type("sprocket");
  await page.waitForSelector("#search-results a");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press("Enter")]);
  assert.ok(page.url().endsWith("/topic-12.html"), page.url());
  const marked = await page.$$eval("mark", (ms) => ms.map((m) => [m.closest("h1, h2, p").tagName, m.textContent]));
  assert.deepEqual(marked, [["H2", "sprocket"]]);
  // Moving on: the next page, and this one again by the back button, show no marks.
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press("ArrowRight")]);
  assert.ok(page.url().endsWith("/topic-13.html"), page.url());
  assert.equal(await page.$$eval("mark", (ms) => ms.length), 0);
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.goBack()]);
  assert.ok(page.url().endsWith("/topic-12.html"), page.url());
  assert.equal(await page.$$eval("mark", (ms) => ms.length), 0);
});

test("breadcrumbs lead to the guide and each ancestor, and the arrow keys to the previous and next topic", async () => {
  for (const g of guides) {
    // The ancestors as the index's tree nests them.
    const index = await open(fileUrl(g, "index.html"));
    const ancestors = await index.$$eval("nav.column a.box", (as) =>
      Object.fromEntries(
        as.map((a) => {
          const up = [];
          for (let li = a.parentElement.parentElement.closest("li"); li; li = li.parentElement.closest("li")) {
            up.unshift(li.querySelector(":scope > a.box").getAttribute("href"));
          }
          return [a.getAttribute("href"), up];
        }),
      ),
    );
    for (const [i, t] of g.topics.entries()) {
      const page = await open(fileUrl(g, t.page));
      const crumbs = await page.$$eval("nav.crumbs li", (lis) =>
        lis.map((li) => (li.querySelector("a") ? li.querySelector("a").getAttribute("href") : `current:${li.textContent}`)),
      );
      assert.deepEqual(crumbs, ["index.html", ...ancestors[t.page], `current:${t.title}`], `${g.name} ${t.page}`);
      // Left and right follow the tree order the index shows.
      const order = Object.keys(ancestors);
      const at = order.indexOf(t.page);
      const pager = await page.$$eval("nav.pager:not(.end) a", (as) => as.map((a) => [a.rel, a.getAttribute("href")]));
      const expected = [];
      if (at > 0) expected.push(["prev", order[at - 1]]);
      if (at + 1 < order.length) expected.push(["next", order[at + 1]]);
      assert.deepEqual(pager, expected, `${g.name} ${t.page}: previous and next`);
      const below = await page.$$eval("nav.pager.end a", (as) => as.map((a) => a.getAttribute("href")));
      assert.deepEqual(below, expected.map((e) => e[1]), `${g.name} ${t.page}: previous and next below`);
      if (i === 1) {
        // In the search field the arrows move the caret, not the page.
        await page.focus("#search-words");
        await page.keyboard.press("ArrowRight");
        assert.ok(page.url().endsWith(`/${t.page}`));
        await page.evaluate(() => document.activeElement.blur());
        for (const [key, to] of [["ArrowRight", order[at + 1]], ["ArrowLeft", t.page]]) {
          await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.keyboard.press(key)]);
          assert.ok(page.url().endsWith(`/${to}`), `${g.name}: ${key} leads to ${to}, not ${page.url()}`);
        }
      }
    }
  }
});

// Contrast as the web's accessibility rules define it, of CSS colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, b2] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test("text and every box title are readable in the light and the dark scheme, the boxes keeping their colours", async () => {
  for (const scheme of ["light", "dark"]) {
    for (const g of guides) {
      const page = await open(fileUrl(g, g.topics[g.topics.length - 1].page), wide, false, scheme);
      const shown = await page.evaluate(() => {
        const style = (e) => getComputedStyle(e);
        const p = document.querySelector("article p") || document.querySelector("article h1");
        return {
          body: [style(p).color, style(document.body).backgroundColor],
          link: [style(document.querySelector("nav.crumbs a")).color, style(document.body).backgroundColor],
          boxes: [...document.querySelectorAll("a.box")].map((a) => ({
            href: a.getAttribute("href"),
            fg: style(a).color,
            bg: style(a).backgroundColor,
          })),
        };
      });
      const where = `${g.name} in ${scheme}`;
      assert.ok(contrast(...shown.body) >= 4.5, `${where}: body text ${shown.body} at ${contrast(...shown.body)}`);
      assert.ok(contrast(...shown.link) >= 4.5, `${where}: links ${shown.link}`);
      if (scheme === "dark") assert.ok(/rgb\((\d|[1-4]\d), /.test(shown.body[1]), `${where}: a dark ground, not ${shown.body[1]}`);
      assert.equal(shown.boxes.length, g.topics.length);
      for (const b of shown.boxes) {
        const t = g.topics.find((x) => x.page === b.href);
        assert.equal(b.bg, t.rgb, `${where}: ${b.href} keeps its colour`);
        assert.ok(contrast(b.fg, b.bg) >= 4.5, `${where}: ${b.href} title ${b.fg} on ${b.bg}`);
      }
    }
  }
});

test("printed, a topic is its title, picture and text across the page; print.html holds the whole guide in tree order", async () => {
  for (const g of guides) {
    const page = await open(fileUrl(g, g.topics[1].page), wide);
    await page.emulateMediaType("print");
    const shown = await page.evaluate(() => {
      const seen = (sel) => [...document.querySelectorAll(sel)].some((e) => e.getClientRects().length > 0);
      const article = document.querySelector("article").getBoundingClientRect();
      return {
        navigation: ["header", "nav", "details.fold", "form", ".skip"].filter(seen),
        width: article.width,
        page: document.documentElement.clientWidth,
        h1: seen("article h1"),
        img: seen("article img"),
      };
    });
    await page.emulateMediaType(null);
    assert.deepEqual(shown.navigation, [], `${g.name}: printed without navigation`);
    assert.ok(shown.width >= shown.page * 0.95, `${g.name}: the topic is ${shown.width} of ${shown.page} wide`);
    assert.ok(shown.h1 && shown.img, `${g.name}: title and picture printed`);
    // The print page: every topic's title and picture in the index's order.
    const index = await open(fileUrl(g, "index.html"), wide);
    const order = await index.$$eval("a.box", (as) => as.map((a) => a.getAttribute("href")));
    const whole = await open(fileUrl(g, "print.html"), wide);
    // Printing loads every picture, those that wait for the reader to scroll too.
    await whole.pdf({ format: "A4" });
    const titles = await whole.$$eval("article.topic", (as) =>
      as.map((a) => {
        const img = a.querySelector("img");
        return [a.querySelector("h2").textContent.replace(/\s+/g, " ").trim(), !!img && img.complete && img.naturalWidth > 0];
      }),
    );
    assert.deepEqual(titles, order.map((p) => [g.topics.find((t) => t.page === p).title, true]), `${g.name}: print.html`);
    await whole.emulateMediaType("print");
    assert.equal(await whole.$$eval("a", (as) => as.filter((a) => a.getClientRects().length > 0).length), 0, `${g.name}: print.html prints no link`);
    await whole.emulateMediaType(null);
    checkQuiet(whole, `${g.name} print.html`);
  }
});

test("axe-core finds no accessibility violation", async () => {
  for (const g of guides) {
    for (const file of ["index.html", ...g.topics.map((t) => t.page)]) {
      assert.deepEqual(await axe(fileUrl(g, file)), [], `${g.name} ${file}`);
    }
    const small = { width: 390, height: 844, isMobile: true };
    assert.deepEqual(await axe(fileUrl(g, "index.html"), small), [], `${g.name} index on a phone`);
    assert.deepEqual(await axe(fileUrl(g, g.topics[0].page), small), [], `${g.name} topic on a phone`);
    assert.deepEqual(await axe(fileUrl(g, "print.html")), [], `${g.name} print.html`);
    // In the dark scheme, every page once more.
    for (const file of ["index.html", "print.html", ...g.topics.map((t) => t.page)]) {
      assert.deepEqual(await axe(fileUrl(g, file), undefined, "dark"), [], `${g.name} ${file} in dark`);
    }
    assert.deepEqual(await axe(fileUrl(g, g.topics[0].page), small, "dark"), [], `${g.name} topic on a phone in dark`);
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
