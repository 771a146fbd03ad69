"""The desktop benchmark's table, from its samples (figure, program, round, value).

Each row: the median and the worst over all rounds; for a peer's row, the
viewer's figure divided by the peer's, as the median of the per-round ratios
(a round's figure is the median of its samples) with the lowest and highest
round's ratio. Below the table, the goals and whether they are met.
"""
import statistics
import sys
from collections import defaultdict

path, cores, load, seconds = sys.argv[1:5]
data = defaultdict(lambda: defaultdict(list))  # figure -> program -> [(round, value)]
for line in open(path):
    figure, program, rnd, value = line.rstrip("\n").split("\t")
    data[figure][program].append((int(rnd), float(value)))

FIGURES = [
    "photo to photo",
    "first press, nothing shown yet",
    "photo to photo, scale 2",
    "first press, nothing shown yet, scale 2",
    "resize, 12 MP photo shown",
    "start-up, no window manager",
    "start-up, openbox",
    "peak memory after ten photos",
    "peak memory after ten photos, scale 2",
]
PROGRAMS = ["korval", "korval, guide named", "plain Qt", "plain Qt, no message box", "qimgv", "feh"]
# (figure, the viewer's program, peer, largest ratio allowed, what is asked, the worst counts too)
GOALS = [
    ("photo to photo", "korval", "qimgv", 0.5, "at most half of qimgv's time", True),
    ("photo to photo, scale 2", "korval", "qimgv", 0.5, "at most half of qimgv's time", True),
    ("resize, 12 MP photo shown", "korval", "qimgv", 0.8, "at most 0.8 x qimgv's time", False),
    ("start-up, no window manager", "korval", "plain Qt, no message box", 1.05,
     "within 1.05 x the bare plain Qt window", False),
    ("start-up, openbox", "korval", "plain Qt, no message box", 1.05, "within 1.05 x the bare plain Qt window", False),
    ("peak memory after ten photos", "korval", "qimgv", 0.5, "at most half of qimgv's", False),
    ("peak memory after ten photos, scale 2", "korval", "qimgv", 0.5, "at most half of qimgv's", False),
]


def per_round(rows):
    by_round = defaultdict(list)
    for r, v in rows:
        by_round[r].append(v)
    return {r: statistics.median(v) for r, v in by_round.items()}


def ratios(mine, theirs):
    a, b = per_round(mine), per_round(theirs)
    return [a[r] / b[r] for r in a if r in b and b[r] > 0]


def spread(rs):
    return f"{statistics.median(rs):.2f} ({min(rs):.2f} to {max(rs):.2f})"


print()
print("| figure | program | median | worst | viewer / it, median of per-round ratios (lowest to highest) | rounds |")
print("|---|---|---|---|---|---|")
for figure in FIGURES:
    progs = data.get(figure)
    if not progs:
        continue
    unit = "MiB" if figure.startswith("peak memory") else "ms"
    for p in [p for p in PROGRAMS if p in progs]:
        values = [v for _, v in progs[p]]
        cell = []
        if not p.startswith("korval"):
            # A start-up's two viewer rows: without a guide and with one.
            for mine in ("korval", "korval, guide named"):
                if mine in progs:
                    rs = ratios(progs[mine], progs[p])
                    if rs:
                        cell.append(spread(rs) + (" with a guide" if mine != "korval" else ""))
        label = p
        if figure.startswith("start-up") and p in ("qimgv", "feh"):
            label += " (to photo 1 shown)"
        print(f"| {figure} | {label} | {statistics.median(values):.1f} {unit} | {max(values):.1f} {unit} | "
              f"{'; '.join(cell)} | {len(per_round(progs[p]))} |")

print()
print("Goals:")
any_goal = False
for figure, mine, peer, limit, asked, worst_too in GOALS:
    progs = data.get(figure, {})
    if mine not in progs or peer not in progs:
        continue
    rs = ratios(progs[mine], progs[peer])
    if not rs:
        continue
    any_goal = True
    median_ratio = statistics.median(rs)
    worst_ratio = max(v for _, v in progs[mine]) / max(v for _, v in progs[peer])
    met = median_ratio <= limit and (not worst_too or worst_ratio <= limit)
    text = f"median ratio {median_ratio:.3f}"
    if worst_too:
        text += f", worst to worst {worst_ratio:.3f}"
    print(f"- {figure}: the viewer {asked}: {text}: {'met' if met else 'NOT met'}")
if not any_goal:
    print("- none measured (no peer installed)")
print(f"\n{cores} cores; load average at the end {load}; {seconds} s.")
