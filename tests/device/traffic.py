"""Bytes sent on command. Any device is a stranger to the connections of another.

`on` names a TCP connection: "9400" or "5000" for the newest that the computer has open to that port, and
"outgoing" for the one made by "connect". `address` is the computer's, IPv4 or IPv6.

Events of the outgoing connection:
    received  data: what one read brought.
    hungUp    data (all that was received), end ("fin" or "reset"): the computer, or "hangUp", ended it.
"""

import contextlib
import random
import socket
import time

import network
from device import PATIENCE_S, command

OUTGOING = "outgoing"
MOST_RUBBISH = 100_000
RUBBISH_SIZES = (0, 1, 2, 4, 5, 6, 11, 12, 15, 16, 64, 1400, 8192, 8193, 20000)


def send_in_chunks(sock, data, chunk=0, pause_ms=0, chance=None):
    """Chunks have `chunk` bytes, or with `chance` from 1 to that many."""
    rest = memoryview(data)
    while rest:
        size = (chance.randint(1, chunk) if chance else chunk) if chunk else len(rest)
        sock.sendall(rest[:size])
        rest = rest[size:]
        if pause_ms:
            time.sleep(pause_ms / 1000)


def open_connection(device, address, port, seconds):
    sock = socket.create_connection((address, port), seconds, (device.address_towards(address), 0))
    sock.settimeout(None)
    return sock


def record_received(device, sock):
    received, end = b"", "fin"
    try:
        while data := sock.recv(65536):
            received += data
            device.record("received", data=data)
    except OSError:
        end = "reset"
    device.record("hungUp", data=received, end=end)


@command("connect")
def connect(device, port=0, address=network.COMPUTER):
    """Opens the outgoing connection."""
    device.adopt(open_connection(device, address, port, PATIENCE_S), OUTGOING, record_received)


@command("send")
def send(device, data=b"", on=OUTGOING, chunk=0, pauseMs=0, seed=0):
    """Sends bytes in chunks of `chunk`, or with a `seed` of random sizes up to that, pausing after each."""
    send_in_chunks(device.connection(on), data, chunk, pauseMs, random.Random(seed) if seed else None)


@command("hangUp")
def hang_up(device, on=OUTGOING, reset=0):
    """Ends a connection with a FIN, or with a reset."""
    sock = device.connection(on)
    if reset:
        network.reset_on_close(sock)
    network.wake(sock, socket.SHUT_RD if reset else socket.SHUT_RDWR)
    device.expect(lambda: sock not in device.connections, PATIENCE_S, "end of the connection")


@command("datagram")
def send_datagram(device, port=0, data=b"", address=network.COMPUTER):
    """Sends one datagram."""
    with socket.socket(network.family_of(address), socket.SOCK_DGRAM) as sock:
        sock.bind((device.address_towards(address), 0))
        sock.sendto(data, (address, port))


@command("rubbish")
def send_rubbish(device, ports=[], count=100, tcp=0, seed=1, address=network.COMPUTER):
    """Sends each port `count` random datagrams, empty to oversized; with `tcp`, as many connections."""
    chance = random.Random(seed)
    for port in map(int, ports * min(count, MOST_RUBBISH)):
        if device.removed:
            return
        data = chance.randbytes(chance.choice(RUBBISH_SIZES))
        if tcp:
            with contextlib.suppress(OSError), open_connection(device, address, port, 1) as sock:
                sock.send(data, socket.MSG_DONTWAIT)
        else:
            send_datagram(device, port, data, address)
