#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Usage: fuzz/make_corpus.py GAME_DIR
GAME_DIR holds the generated Blastgrid.scn and Arial_10.bmp (any build's
game/ directory); the other seeds are built here byte by byte. The committed
corpus is this script's output; run it again after changing an input layout.
"""
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Commands and records of the wire.
DOWN, RIGHT, UP, LEFT, QUIT, IDLE, CHAT, BOMB = 0, 1, 2, 3, 4, 5, 8, 0x10
END, PLAYER, TILE, TEXT, SCORE, SOUND, MUSIC, RANGE = 5, 6, 7, 8, 9, 10, 11, 12


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(bytes(data))


# --- fuzz_server: header, then steps of selector, advance, length, payload ---

def header(speed=3, eternal=False, match_seconds=0, clock_high=0, seed=1, repair=False):
    return [(speed << 1) | int(eternal) | (0x10 if repair else 0), match_seconds, clock_high, seed]


def step(source, payload, advance=0, own_slot=True, repeat_log2=0):
    selector = source | (8 if own_slot else 0) | (repeat_log2 << 4)
    return [selector, advance, len(payload)] + list(payload)


def join(source, name):
    return step(source, [QUIT, 5, len(name)] + list(name.encode()), own_slot=False)


def info_query(first_slot, token):
    return [ord("I"), 1, first_slot, token >> 8, token & 0xFF] + [0] * 43


def server_seeds():
    # One player joins, starts a match and walks around the start corner.
    s = header() + join(0, "ann")
    s += step(0, [IDLE, 0], 100)
    s += step(0, [RIGHT, 0], 100, repeat_log2=3)
    s += step(0, [DOWN, 0], 100, repeat_log2=3)
    s += step(0, [LEFT, 0], 100, repeat_log2=2)
    s += step(0, [UP, 0], 100, repeat_log2=2)
    s += step(0, [IDLE, 0], 100, repeat_log2=6)
    s += step(0, [QUIT, 0], 100)
    write("fuzz_server", "join_walk_leave", s)

    # A bomb dropped in the corner, the player steps aside, the fuse runs out.
    s = header() + join(0, "bob") + join(1, "cy")
    s += step(0, [IDLE, 0], 100) + step(1, [IDLE, 1], 0)
    s += step(0, [IDLE | BOMB, 0], 100)
    s += step(0, [RIGHT, 0], 100, repeat_log2=3)
    s += step(0, [IDLE, 0], 100, repeat_log2=6)
    s += step(1, [IDLE, 1], 100, repeat_log2=3)
    write("fuzz_server", "bomb_and_ticks", s)

    # Five join, a sixth is refused; chat, forged datagrams, junk, a silent player.
    s = header(eternal=True, match_seconds=2)
    for i, name in enumerate(["p0", "p1", "p2", "p3", "p4"]):
        s += join(i, name)
    s += join(5, "late")
    s += step(0, [CHAT, 0, 5] + list(b"hello"), 10)
    s += step(5, [RIGHT, 0], 10, own_slot=False)  # player 0's address, another port
    s += step(6, [IDLE, 3], 10, own_slot=False)
    s += step(2, [0x17, 2, 9, 9, 9], 10)
    s += step(3, [QUIT, 5, 40] + [65] * 40, 10, own_slot=False)
    s += step(1, [IDLE | BOMB, 1] + [0] * 50, 10)
    for i in range(4):
        s += step(i, [IDLE, 0], 100, repeat_log2=5)
    s += step(0, [QUIT, 0], 100) + step(1, [QUIT, 1], 100)
    write("fuzz_server", "five_players_junk", s)

    # Two players with bombs everywhere and a short match, so matches end by time.
    s = header(speed=7, match_seconds=3, clock_high=0xFF, seed=7) + join(0, "a") + join(3, "b")
    s += step(0, [IDLE, 0], 100) + step(3, [IDLE, 0], 100)
    for _ in range(6):
        s += step(0, [RIGHT | BOMB, 0], 100, repeat_log2=1)
        s += step(3, [UP | BOMB, 0], 100, repeat_log2=1)
        s += step(0, [DOWN | BOMB, 0], 100, repeat_log2=1)
        s += step(3, [RIGHT | BOMB, 0], 100, repeat_log2=1)
    s += step(0, [IDLE, 0], 250, repeat_log2=6)
    s += step(3, [IDLE, 0], 250, repeat_log2=6)
    write("fuzz_server", "bombs_and_match_end", s)
    # The same with -repair: its datagram after every tick.
    s[0] |= 0x10
    write("fuzz_server", "bombs_and_match_end_repair", s)

    # With -info: players join and play while strangers and players ask what
    # the game is like, in bursts, from every slot on, and in cut forms.
    s = header(eternal=True)
    s[0] |= 0x20
    s += join(0, "ninechars") + join(1, "bo") + join(2, "") + join(3, "longname9")
    s += step(0, [IDLE, 0], 100)
    for first in range(5):
        s += step(6, info_query(first, first), 30, own_slot=False)
        s += step(5, info_query(first, 7), 0, own_slot=False, repeat_log2=3)
        s += step(1, [IDLE | BOMB, 1], 100)
    s += step(4, info_query(0, 1)[:47], 10, own_slot=False)
    s += step(4, [ord("I"), 1, 9, 0, 0] + [0] * 43, 10, own_slot=False)
    s += step(0, [LEFT, 0], 100, repeat_log2=2)
    s += step(4, info_query(0, 2), 250, own_slot=False, repeat_log2=6)
    write("fuzz_server", "info_queries", s)

    # Long random games: players wander and bomb, so bricks fall, items are
    # taken, diseases pass on and matches end by a last survivor.
    for n, players in ((1, 2), (2, 5)):
        rng = random.Random(n)
        s = header(speed=5, seed=n)
        for i in range(players):
            s += join(i, "r%d" % i)
        while len(s) < 4000:
            i = rng.randrange(players)
            command = rng.choice([DOWN, RIGHT, UP, LEFT, IDLE]) | (BOMB if rng.random() < 0.2 else 0)
            s += step(i, [command, 0], rng.choice([20, 50, 100]), repeat_log2=rng.randrange(4))
        write("fuzz_server", "random_game_%d" % n, s[:4090])


# --- fuzz_client_records: datagrams, each with a length byte ---

def datagram(payload):
    return [len(payload)] + list(payload)


def status_reply(minutes, seconds, figures):
    out = [SCORE, 5, minutes, seconds]
    for i, (score, x, y, frame) in enumerate(figures):
        out += [SCORE, i, score & 0xFF, PLAYER, i, x, y, frame]
    return out + [END]


def client_seeds():
    # The arena sync: record groups packed into datagrams of at most 48 bytes.
    groups = []
    for column in range(1, 14):
        for row in range(1, 12):
            if column % 2 == 0 and row % 2 == 0:
                continue
            groups.append([TILE, column, row, 3 if (column * row) % 3 == 0 else 12])
            if column == 13 and row == 1:
                groups.append([SOUND, 3, MUSIC])
    s, part = [], []
    for group in groups:
        if len(part) + len(group) + 1 > 48:
            s += datagram(part + [END])
            part = []
        part += group
    s += datagram(part + [END])
    figures = [(0, 16, 4, 0), (0, 208, 164, 7), (0, 208, 4, 14), (-3, 16, 164, 21), (12, 112, 84, 28)]
    s += datagram(status_reply(4, 59, figures))
    write("fuzz_client_records", "match_start", s)

    s = datagram([TEXT, 0, 3] + list(b"ann") + [TEXT, 5, 11] + list(b"ann joined.") + [END])
    s += datagram([TILE, 1, 1, 9, RANGE, 2, TILE, 3, 3, 10, END])
    s += datagram([SOUND, 0, TILE, 2, 1, 26, TILE, 1, 2, 17, TILE, 1, 1, 25, SOUND, 1, END])
    s += datagram([TILE, 3, 1, 4, TILE, 3, 1, 53, TILE, 5, 5, 13, SOUND, 2, END])
    s += datagram(status_reply(0, 0, [(99, 0, 255, 35), (-99, 255, 235, 36), (0, 240, 234, 6),
                                      (7, 1, 0, 33), (-7, 100, 100, 31)]))
    s += datagram([END, 99, 99])
    s += datagram([TEXT, 5, 40] + [66] * 40 + [END])
    s += datagram([SCORE, 5, 9, 59, SCORE, 0, 0x9D, PLAYER, 4, 10, 20, 3])  # no RecEnd
    write("fuzz_client_records", "play_and_edges", s)


# --- fuzz_bot_datagrams: level and slot, then steps of advance, length, payload ---

def bot_step(payload, advance=100):
    return [advance] + datagram(payload)


def bot_seeds():
    # A hard bot in slot 2 hears of two players, a match start, bricks, its
    # own figure and another's, a bomb with its reach, its fuse ticking and
    # the flames; then a kill, a leave and a removed player's hidden figure.
    s = [2 + 7 * 2]
    s += bot_step([TEXT, 0, 3] + list(b"ann") + [TEXT, 2, 2] + list(b"me") + [END])
    s += bot_step([TILE, 3, 1, 3, TILE, 1, 3, 3, TILE, 5, 3, 13, SOUND, 3, MUSIC, END])
    figures = [(0, 15, 4, 0), (0, 0, 255, 0), (0, 47, 36, 0), (0, 0, 255, 0), (0, 0, 255, 0)]
    s += bot_step(status_reply(4, 59, figures))
    s += bot_step([TILE, 3, 3, 9, RANGE, 2, END])
    for tick in range(6):
        s += bot_step([TILE, 3, 3, 9 + tick % 3, END])
        figures[2] = (0, 47 + 2 * tick, 36, tick)
        s += bot_step(status_reply(4, 58 - tick, figures), 50)
    s += bot_step([TILE, 3, 3, 25, TILE, 3, 2, 19, TILE, 3, 1, 4, TILE, 4, 3, 22, END], 255)
    s += bot_step([TEXT, 5, 24] + list(b"ann was killed by me.") + [0, 0, 0, END])
    s += bot_step([TEXT, 5, 9] + list(b"ann left.") + [END])
    figures[0] = (0, 15, 255, 7)
    s += bot_step(status_reply(0, 0, figures), 255)
    s += bot_step([END, 99, 99] + [9] * 60)
    write("fuzz_bot_datagrams", "match_with_a_bomb", s)


# --- fuzz_scenery: the file itself ---

def scenery_seeds(game_dir):
    with open(os.path.join(game_dir, "Blastgrid.scn"), "rb") as f:
        write("fuzz_scenery", "game_scenery", f.read())
    write("fuzz_scenery", "cells_and_overlay",
          b"1053\r\n03><\n0000\n1>=R\n1" + bytes([48 + 3, 48 + 4, 48 + 127]) + b"\n0R/0\n")
    write("fuzz_scenery", "end_byte_and_cut", b"0111\n1222" + bytes([255]) + b"XYZ")
    write("fuzz_scenery", "short_last_record", b"1111\n12")


# --- fuzz_font: depth, width - 1 (big-endian), height - 1, raw pixel rows ---

def read_bmp24(path):
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp = struct.unpack_from("<H", data, 28)[0]
    if bpp != 24:
        raise SystemExit("expected a 24-bit font image")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = height - 1 - y if height > 0 else y
        start = offset + source * stride
        row = data[start:start + width * 3]
        rows.append([(row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(width)])
    return width, abs(height), rows


def font_header(depth_choice, second, width, height):
    return [depth_choice | (4 if second else 0), (width - 1) >> 8, (width - 1) & 0xFF, height - 1]


def encode(rows, depth_choice):
    out = []
    for row in rows:
        for r, g, b in row:
            if depth_choice == 0:
                out.append((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6))
            elif depth_choice == 2:
                out += [b, g, r]
            else:
                out += [b, g, r, 0]
    return out


def font_seeds(game_dir):
    width, height, rows = read_bmp24(os.path.join(game_dir, "Arial_10.bmp"))
    for depth, name in ((2, "game_font_24"), (0, "game_font_8")):
        write("fuzz_font", name, font_header(depth, False, width, height) + encode(rows, depth))
    # A small hand-made font: runs at both edges, glyphs between, 32 bits.
    magenta, ink, paper = (255, 0, 255), (0, 0, 0), (255, 255, 255)
    top = [magenta, magenta, paper, paper, magenta, paper, paper, paper, magenta, magenta, magenta,
           paper, magenta]
    body = [[ink if (x + y) % 3 == 0 else paper for x in range(len(top))] for y in range(5)]
    rows = [top] + body + [[paper] * len(top)]
    write("fuzz_font", "tiny_32", font_header(3, False, len(top), len(rows)) + encode(rows, 3))


# --- fuzz_recording: form byte, then a file, entries or watcher steps ---

def entry(step, kind, payload):
    out = []
    while True:
        low = step & 0x7F
        step >>= 7
        out.append(low | (0x80 if step else 0))
        if not step:
            break
    return out + [kind] + payload


def status_entry(step, previous, reply):
    mask = [0] * 6
    changed = []
    for i, (a, b) in enumerate(zip(previous, reply)):
        if a != b:
            mask[i // 8] |= 1 << (i % 8)
            changed.append(b)
    return entry(step, 2, mask + changed)


def recording_seeds():
    figures = [(0, 16 * (i + 1), 4, 0) for i in range(5)]
    first = status_reply(4, 59, figures)
    moved = status_reply(4, 58, [(1, 20, 4, 3)] + figures[1:])
    sync = [TILE, 1, 1, 12, TILE, 1, 2, 3, SOUND, 3, MUSIC, END]
    entries = (entry(0, 1, [len(sync)] + sync) + status_entry(0, [0] * 45, first)
               + status_entry(100, first, moved) + entry(300, 1, [3, SOUND, 0, END]))
    for form in (1, 2):
        write("fuzz_recording", "entries_%d" % form, [form] + entries)
    watchers = []
    for source in range(4):
        watchers += [source, 6, QUIT, 5, 3, ord("w"), ord("a"), ord("t")]
    watchers += [6, len(sync)] + sync + [7, 45] + first + [0, 2, IDLE, 0, 1, 2, QUIT, 0]
    write("fuzz_recording", "watchers", [3] + watchers)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    server_seeds()
    client_seeds()
    recording_seeds()
    bot_seeds()
    scenery_seeds(sys.argv[1])
    font_seeds(sys.argv[1])


if __name__ == "__main__":
    main()
