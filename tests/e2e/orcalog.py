#!/usr/bin/python3
# Runs the screen reader Orca with its debug log written line by line, so that
# what it speaks can be read from the log while it runs (Orca buffers the file).
# Usage: orcalog.py LOG
import builtins
import runpy
import sys

log = sys.argv[1]
_open = builtins.open


def line_buffered(file, mode="r", *args, **kwargs):
    if file == log and "w" in mode:
        return _open(file, mode, buffering=1)
    return _open(file, mode, *args, **kwargs)


builtins.open = line_buffered
# Orca's own modules, not this folder's.
sys.path.pop(0)
sys.argv = ["/usr/bin/orca", "--debug-file=" + log]
runpy.run_path("/usr/bin/orca", run_name="__main__")
