#!/usr/bin/env python3
"""Records the datagrams that one player receives in a short real match.

Starts the built server on a free loopback port, joins three players and
plays a fixed script of walks, bombs, a chat line and a leave, and writes
every datagram player 0 receives, one hex line each, to standard output.
The result is timing-dependent; it is recorded once and kept as test data.

    tests/data/golden/client/record_match.py build/game/blastgridserver \
        > tests/data/golden/client/match.datagrams
"""
import random
import socket
import subprocess
import sys
import time


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    server_bin = sys.argv[1]
    port = free_port()
    server = subprocess.Popen([server_bin, "-p", str(port), "-h", "127.0.0.1", "-t", "40"],
                              stdout=subprocess.DEVNULL)
    time.sleep(0.3)
    target = ("127.0.0.1", port)
    names = [b"ann", b"bob", b"cy"]
    players = []
    for name in names:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.settimeout(0.005)
        s.sendto(bytes([4, 5, len(name)]) + name, target)
        players.append(s)
        time.sleep(0.05)
    received = []
    slots = []

    def drain():
        for i, s in enumerate(players):
            while True:
                try:
                    data, _ = s.recvfrom(64)
                except (socket.timeout, BlockingIOError):
                    break
                if i == 0:
                    received.append(data)

    time.sleep(0.1)
    for s in players:
        s.settimeout(1.0)
        data, _ = s.recvfrom(64)
        if s is players[0]:
            received.append(data)
        slots.append(data[1])
        s.settimeout(0.005)

    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 4)
    # Walk commands 0..3, idle 5; bombs often, so that bricks crumble,
    # items burn and players die.
    start = time.monotonic()
    step = 0
    held = [5] * len(players)
    left = [0] * len(players)
    while time.monotonic() - start < 18.0:
        for i, s in enumerate(players):
            if i == 2 and step > 60:
                continue  # the third player has left
            if left[i] == 0:
                held[i] = rng.choice([0, 1, 2, 3, 5])
                left[i] = rng.randint(3, 12)
            left[i] -= 1
            command = held[i]
            if rng.random() < 0.1:
                command |= 0x10
            s.sendto(bytes([command, slots[i]]), target)
        if step == 40:
            text = b"hello there"
            players[1].sendto(bytes([8, slots[1], len(text)]) + text, target)
        if step == 60:
            players[2].sendto(bytes([4, slots[2]]), target)
        step += 1
        time.sleep(0.05)
        drain()
    for i, s in enumerate(players[:2]):
        s.sendto(bytes([4, slots[i]]), target)
    time.sleep(0.2)
    drain()
    server.wait(timeout=5)
    print("# Datagrams received by player 0 (the first line is the JoinReply,")
    print("# which the client reads before the receive loop; the replay skips it).")
    for data in received:
        print(data.hex())


if __name__ == "__main__":
    main()
