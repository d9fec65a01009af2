"""The machine-readable result lines bench/all.sh collects (the Python side of
`result` in common.sh; the same target forms)."""

import re


def met(ours, ref, target):
    """"yes", "no", or "-" when there is no target or it cannot be checked."""
    m = re.match(r"^(<=|>=|<|>)(.*)$", target)
    if not m or ours is None:
        return "-"
    op, rest = m.groups()
    number = lambda text: float(re.match(r"^[-+0-9.eE]*", text).group() or 0)
    if rest.startswith("ref+"):
        if ref is None:
            return "-"
        value, limit = ours - ref, number(rest[4:])
    elif rest.endswith("x") or rest.endswith("%"):
        if not ref:
            return "-"
        value, limit = ours / ref * (100 if rest.endswith("%") else 1), number(rest)
    else:
        value, limit = ours, number(rest)
    ok = {"<=": value <= limit, "<": value < limit, ">=": value >= limit, ">": value > limit}[op]
    return "yes" if ok else "no"


def result(name, ours, ref, unit, target):
    """RESULT NAME ours=.. ref=..|- unit=.. target=.. met=yes|no|-"""
    shown = lambda v: "-" if v is None else f"{v:.6g}"
    return f"RESULT {name} ours={shown(ours)} ref={shown(ref)} unit={unit} target={target} met={met(ours, ref, target)}"


def failed(name, reason):
    return f"RESULT {name} failed={reason}"
