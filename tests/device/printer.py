"""Printing: a job on each connection to TCP port 9400.

Events:
    header  raw, version, queueNumber, flags, hostName, jobName, userName, queueName and, when it asks for
            an end-of-job datagram, jobId, listenerAddress and listenerPort.
    stalled The job has reached `stallAfter`.
    job     Once it has ended: the header's fields; length, crc (CRC-32) and data (the first `keep` bytes)
            of the unwrapped job; received (all bytes of the connection); packets, largestPacket, and the
            lists packetSizes and packetFlags (of the first 1000; sizes include the five bytes in front);
            end ("fin", "reset" by the computer, or "aborted" through `resetAfter`); violation (or empty).
    echo    data, correct (0 or 1), senderPort: a datagram came back for an end-of-job datagram. Echoes are
            listened for until two seconds after the first.
"""

import io
import itertools
import socket
import struct
import time
import zlib

import network
from device import PATIENCE_S, command, define_options

define_options(
    header=1,  # 0: jobs come without a header.
    wrapped=1,  # 0: jobs come as raw bytes, not in NPA packets.
    sink=0,  # 1: only count `received`, as fast as can be.
    keep=4 << 20,
    readSize=1 << 18,  # A slow printer reads little at a time...
    readPauseMs=0,  # ...and pauses before each read.
    receiveBuffer=0,  # A fixed size for the socket's buffer, so that the computer feels a stall sooner.
    stallAfter=-1,  # Stop reading after this many bytes of a connection, until the option is changed.
    resetAfter=-1,  # Reset a connection after this many bytes.
    ending="close",  # After the computer's FIN: "close", "reset", or "never" until the option is changed.
    # A scanner's message connection takes "never" too.
    chatter=b"",  # Status bytes to send after each read.
    rejectPackets=[],  # Numbers, from 0 and counting resends, of packets to ask for again.
    ignorePackets=[],  # The same for packets to leave unanswered. Neither kind becomes part of the job.
    announceEnd=1,  # 0: send no end-of-job datagram except on command.
)

PORT = 9400
START_BYTE = 0xA5
REPLY_EXPECTED = 0x10
ACCEPTED = bytes.fromhex("a500020000")
REJECTED = bytes.fromhex("a500028000")
LISTED_PACKETS = 1000

AFTER_NAMES = b"\xff" * 6 + b"\0"
PLAIN_VERSION = 8
# By the header's version: what precedes the job id, what precedes the address, its family and its size.
END_OF_JOB_LAYOUTS = {
    9: (b"\x01", bytes(4), socket.AF_INET, 4),
    12: (bytes(17) + b"\x10" + b"\xff" * 18 + b"\x00\x01", bytes(4) + b"\x10", socket.AF_INET6, 16),
}

echo_values = itertools.count(0x1234)
ECHO_REPEAT_S = 2


class Violation(Exception):
    pass


class Aborted(Exception):
    pass


def require(condition, problem):
    if not condition:
        raise Violation(problem)


def read_exactly(stream, count, what):
    data = stream.read(count)
    require(len(data) == count, f"{what} is cut short")
    return data


def read_header(stream):
    start = read_exactly(stream, 4, "the header")
    length, version = struct.unpack(">HH", start)
    require(version == PLAIN_VERSION or version in END_OF_JOB_LAYOUTS, f"a header begins with {start.hex()}")
    body = read_exactly(stream, length, "the header")
    *names, rest = body[4:].split(b"\0", 4)
    require(len(names) == 4 and rest.startswith(AFTER_NAMES), "the header's names do not end properly")
    require(body[1:4] in (b"\0\x01\0", b"\0\x11\0"), f"the header has the flags {body[1:4].hex()}")
    header = dict(zip(("hostName", "jobName", "userName", "queueName"), names))
    header.update(raw=start + body, version=version, queueNumber=body[0], flags=body[2])

    rest = rest.removeprefix(AFTER_NAMES)
    if version == PLAIN_VERSION:
        require(not rest, "the header is too long")
        return header
    lead, gap, family, size = END_OF_JOB_LAYOUTS[version]
    layout = struct.Struct(f">{len(lead)}sH{len(gap)}s{size}sH")
    require(len(rest) == layout.size, "the header's end-of-job part has the wrong size")
    its_lead, job_id, its_gap, address, port = layout.unpack(rest)
    require((its_lead, its_gap) == (lead, gap), "the header's end-of-job part has wrong fixed bytes")
    header.update(jobId=job_id, listenerAddress=socket.inet_ntop(family, address), listenerPort=port)
    return header


class Intake(io.RawIOBase):
    """A connection's bytes, read with the vices that the options ask for."""

    def __init__(self, device, sock):
        self.device = device
        self.sock = sock
        self.received = 0

    def readable(self):
        return True

    def is_stalled(self):
        return 0 <= self.device["stallAfter"] <= self.received

    def readinto(self, buffer):
        device = self.device
        if self.is_stalled():
            device.record("stalled")
            device.wait_until(lambda: not self.is_stalled())
        if device.removed or 0 <= device["resetAfter"] <= self.received:
            raise Aborted
        if device["readPauseMs"]:
            time.sleep(device["readPauseMs"] / 1000)
        to_marks = (device[mark] - self.received for mark in ("stallAfter", "resetAfter"))
        size = min(len(buffer), device["readSize"], *(distance for distance in to_marks if distance > 0))
        count = self.sock.recv_into(buffer, size)
        self.received += count
        if count and device["chatter"]:
            self.sock.sendall(device["chatter"])
        return count


class Job:
    BUFFER_SIZE = 1 << 18

    def __init__(self, device, sock):
        self.device = device
        self.sock = sock
        self.intake = Intake(device, sock)
        self.stream = io.BufferedReader(self.intake, self.BUFFER_SIZE)
        self.header = {}
        self.data = bytearray()
        self.length = self.crc = self.packets = self.largest_packet = 0
        self.packet_sizes, self.packet_flags = [], []
        self.violation = ""

    def receive(self):
        """Reads the connection to its end, and tells which end that was."""
        try:
            if not self.device["sink"]:
                self.parse()
            buffer = bytearray(self.BUFFER_SIZE)
            while self.intake.readinto(buffer):
                pass
            return "fin"
        except Aborted:
            return "aborted"
        except OSError:
            return "reset"

    def parse(self):
        try:
            if self.device["header"] and self.stream.peek(1):
                self.header = read_header(self.stream)
                self.device.record("header", **self.header)
            if self.device["wrapped"]:
                while start := self.stream.read(1):
                    self.read_packet(start)
            else:
                while data := self.stream.read1(self.BUFFER_SIZE):
                    self.take(data)
        except Violation as violation:
            self.violation = str(violation)
            self.device.complain(self.violation)

    def read_packet(self, start):
        require(start[0] == START_BYTE, f"packet {self.packets} begins with {start.hex()}")
        length, flags, code = struct.unpack(">HBB", read_exactly(self.stream, 4, "a packet"))
        require(length > 2, "a packet carries nothing")
        require(flags in (0, REPLY_EXPECTED) and code == 0, f"a packet has flags {flags} and command {code}")
        payload = read_exactly(self.stream, length - 2, "a packet")

        number = str(self.packets)
        self.packets += 1
        self.largest_packet = max(self.largest_packet, length + 3)
        if self.packets <= LISTED_PACKETS:
            self.packet_sizes.append(str(length + 3))
            self.packet_flags.append(str(flags))

        if flags != REPLY_EXPECTED:
            self.take(payload)
        elif number in self.device["rejectPackets"]:
            self.sock.sendall(REJECTED)
        elif number not in self.device["ignorePackets"]:
            self.take(payload)
            self.sock.sendall(ACCEPTED)

    def take(self, payload):
        self.data += payload[: max(0, self.device["keep"] - self.length)]
        self.length += len(payload)
        self.crc = zlib.crc32(payload, self.crc)

    def describe(self):
        return self.header | {
            "length": self.length,
            "crc": self.crc,
            "data": self.data,
            "received": self.intake.received,
            "packets": self.packets,
            "largestPacket": self.largest_packet,
            "packetSizes": ",".join(self.packet_sizes),
            "packetFlags": ",".join(self.packet_flags),
            "violation": self.violation,
        }


def serve(device, sock):
    if device["receiveBuffer"]:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, device["receiveBuffer"])
    job = Job(device, sock)
    end = job.receive()
    device.record("job", end=end, **job.describe())
    if end == "fin":
        device.wait_until(lambda: device["ending"] != "never")
    if end != "fin" or device["ending"] == "reset":
        network.reset_on_close(sock)
    elif device["announceEnd"] and "jobId" in job.header:
        announce_end(device, job.header["jobId"], job.header["listenerAddress"], job.header["listenerPort"])


@command("endOfJob")
def announce_end(device, jobId=-1, address="", port=0):
    """Sends an end-of-job datagram. What is not given comes from the newest header, once there is one."""
    if jobId < 0 or not address or not port:
        header = device.expect(lambda: device.events["header"], PATIENCE_S, "header")[-1]
        jobId = header["jobId"] if jobId < 0 else jobId
        address, port = address or header["listenerAddress"], port or header["listenerPort"]

    value = struct.pack(">H", next(echo_values) % 0x10000)
    sock = socket.socket(network.family_of(address), socket.SOCK_DGRAM)
    sock.bind((device.address_towards(address), 0))
    if device["oversizedFirst"]:
        sock.sendto(network.OVERSIZED, (address, port))
    sock.sendto(b"\x07" + value + struct.pack(">H", jobId), (address, port))
    network.spawn(record_echoes, device, sock, value)


def record_echoes(device, sock, value):
    with sock:
        sock.settimeout(1)
        deadline = time.monotonic() + PATIENCE_S
        while not device.removed and time.monotonic() < deadline:
            try:
                data, sender = sock.recvfrom(65536)
            except TimeoutError:
                continue
            device.record("echo", data=data, correct=int(data == value), senderPort=sender[1])
            # A second echo would follow at once. Waiting longer would keep a socket for each of many jobs.
            deadline = min(deadline, time.monotonic() + ECHO_REPEAT_S)
