#!/usr/bin/env python3
"""Writes default_patch.json, the golden text of the default patch, from the
tables below alone (controls in table order with their defaults, the demo
sequence), independently of the C++ writer.

Single-precision values are computed with struct's float32 rounding; each is
written as the shortest decimal that reads back as the same float32.

Usage: derive_default_patch.py > default_patch.json
"""
import struct
import sys
from decimal import Decimal


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def float_text(v):
    v = f32(v)
    if v == 0:
        return "0"
    for digits in range(1, 10):
        s = "%.*g" % (digits, v)
        if f32(float(s)) == v:
            break
    text = format(Decimal(s), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


# Controls in table order: (id, default); a str default is a switch's word.
CONTROLS = [
    ("osc1_wave", "sawtooth"), ("osc2_wave", "triangle"), ("osc2_detune", 7.0),
    ("osc2_interval", 0.0), ("harmonic_1", 1.0), ("harmonic_2", 0.35), ("harmonic_3", 0.2),
    ("harmonic_4", 0.0), ("harmonic_5", 0.1), ("harmonic_6", 0.0), ("harmonic_7", 0.0),
    ("harmonic_8", 0.0), ("unison_voices", "1"), ("unison_detune", 20.0),
    ("unison_spread", 60.0), ("osc2_level", 0.28), ("sub_level", 0.15), ("noise_level", 0.0),
    ("filter_type", "lowpass"), ("cutoff", 3500.0), ("res", 1.0),
    ("filter_env_amount", 1800.0), ("filter_env_decay", 0.35), ("filter_key_track", 0.0),
    ("vel_cutoff", 0.0), ("attack", 0.015), ("decay", 0.25), ("sustain", 0.55),
    ("release", 0.35), ("vel_amp", 100.0), ("lfo1_rate", 3.0), ("lfo1_pitch", 0.0),
    ("lfo1_cutoff", 0.0), ("lfo1_amp", 0.0), ("lfo1_shape", "sine"), ("lfo1_sync", "off"),
    ("lfo2_rate", 2.0), ("lfo2_shape", "sine"), ("lfo2_sync", "off"),
]
for n in range(1, 9):
    CONTROLS += [("mod%d_source" % n, "off"), ("mod%d_dest" % n, "cutoff"), ("mod%d_amount" % n, 0.0)]
CONTROLS += [
    ("fm_index", 0.0), ("fm_ratio", 2.0), ("pitch_env_amount", 0.0), ("pitch_env_decay", 0.12),
    ("glide_time", 0.06), ("glide_mode", "slides"), ("drive", 0.0), ("delay_mix", 0.0),
    ("delay_time", 0.28), ("delay_feedback", 0.3), ("delay_sync", "off"), ("reverb_mix", 0.12),
    ("pan", 0.0), ("volume", 0.45), ("sequencer", "off"), ("midi_in_mode", "transpose"),
]
assert len(CONTROLS) == 79


def note(pitch, velocity=0.8, length=1, gate=500, accent=0, slide=0):
    return [pitch, f32(velocity), length, gate, accent, slide]


def step():
    return {"notes": [], "probability": 100, "ratchets": 1, "random": 0}


def pattern(division=16, length=16, swing=0):
    return {"division": division, "length": length, "swing": swing,
            "steps": [step() for _ in range(64)]}


def demo_patterns():
    p0 = pattern(16, 16, 250)
    pitches = [36, 36, 48, 39, 41, 36, 43, 46, 36, 36, 48, 51, 41, 43, 39, 34]
    for s in range(16):
        velocity = f32(f32(0.55) + f32(f32(0.1) * f32(s % 4)))
        p0["steps"][s]["notes"] = [note(pitches[s], velocity, 1, 300 + 37 * s,
                                        1 if s in (0, 4, 8, 12) else 0)]
    n = p0["steps"][2]["notes"][0]
    n[0], n[1], n[3], n[5] = 48, f32(0.8), 900, 1
    p0["steps"][4]["notes"] += [note(60, 0.5, 2, 920), note(63, 0.5, 3, 720), note(67, 0.5, 4, 520)]
    p0["steps"][7]["ratchets"] = 3
    n = p0["steps"][8]["notes"][0]
    n[0], n[1], n[3], n[4], n[5] = 36, f32(0.8), 500, 0, 1
    n = p0["steps"][9]["notes"][0]
    n[0], n[1], n[3], n[5] = 36, f32(0.8), 500, 1
    p0["steps"][11]["ratchets"] = 4
    p0["steps"][11]["random"] = 1
    p0["steps"][12]["notes"] += [note(58, 0.5, 2, 920), note(62, 0.5, 3, 720), note(65, 0.5, 4, 520)]
    p0["steps"][14]["probability"] = 60
    p0["steps"][15]["probability"] = 40

    p1 = pattern(12, 12, 0)
    for s in range(12):
        st = p1["steps"][s]
        st["notes"] = [note([60, 64, 67, 72][s % 4], gate=650)]
        if s % 3 == 0:
            st["notes"].append(note(48, 0.6, 3, 800))
        st["probability"] = 100 if s % 2 == 0 else 70
        st["ratchets"] = s % 3 + 1
        st["random"] = 1 if s in (1, 5, 9) else 0

    p2 = pattern(24, 11, 450)
    st = p2["steps"]
    st[0]["notes"] = [note(55, slide=1)]
    st[1]["notes"] = [note(55, slide=1)]
    st[2]["probability"] = 50
    st[3]["notes"] = [note(61)]
    st[4]["notes"] = [note(63, slide=1)]
    st[6]["notes"] = [note(67)]
    st[7]["probability"] = 50
    st[8]["notes"] = [note(71)]
    st[9]["notes"] = [note(73)]
    st[10]["notes"] = [note(p, 0.35, 1, 1000) for p in (48, 52, 55, 59, 62, 65, 69, 72)]
    st[10]["ratchets"] = 2
    return [p0, p1, p2] + [pattern() for _ in range(5)]


# A tiny order-keeping printer with the file layout: one element per line,
# one space per level, "[]" / "{}" when empty.
class Raw(str):
    pass


class Obj(list):
    """An object: a list of (key, value) pairs in order."""


def show(node, depth, out):
    if isinstance(node, Raw):
        out.append(node)
    elif isinstance(node, str):
        out.append('"' + node + '"')  # the default patch's texts need no escapes
    elif not isinstance(node, Obj):
        if not node:
            out.append("[]")
            return
        out.append("[")
        for i, item in enumerate(node):
            out.append("\n" + " " * (depth + 1))
            show(item, depth + 1, out)
            if i + 1 < len(node):
                out.append(",")
        out.append("\n" + " " * depth + "]")
    else:
        if not node:
            out.append("{}")
            return
        out.append("{")
        for i, (key, value) in enumerate(node):
            out.append("\n" + " " * (depth + 1) + '"' + key + '": ')
            show(value, depth + 1, out)
            if i + 1 < len(node):
                out.append(",")
        out.append("\n" + " " * depth + "}")


def main():
    values = [(cid, d if isinstance(d, str) else Raw(float_text(d))) for cid, d in CONTROLS]
    patterns = []
    for p in demo_patterns():
        rows = []
        for i, st in enumerate(p["steps"]):
            if not st["notes"] and st["probability"] == 100 and st["ratchets"] == 1 and not st["random"]:
                continue
            notes = [[Raw(str(n[0])), Raw(float_text(n[1])), Raw(str(n[2])), Raw(str(n[3])),
                      Raw(str(n[4])), Raw(str(n[5]))] for n in st["notes"]]
            rows.append([Raw(str(i)), Raw(str(st["probability"])), Raw(str(st["ratchets"])),
                         Raw(str(st["random"])), notes])
        patterns.append(Obj([("length", Raw(str(p["length"]))), ("division", Raw(str(p["division"]))),
                         ("swing", Raw(str(p["swing"]))), ("steps", rows)]))
    document = Obj([
        ("format", "drovmere-patch"),
        ("version", Raw("1")),
        ("name", "Init"),
        ("values", Obj(values)),
        ("tempo", Raw("120")),
        ("sequence", Obj([
            ("chain", [Raw("0"), Raw("1"), Raw("2"), Raw("0")]),
            ("meter", [Raw("4"), Raw("4")]),
            ("seed", Raw(str(0xF1A92026))),
            ("patterns", patterns),
        ])),
    ])
    out = []
    show(document, 0, out)
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
