"""Addresses, sockets and threads of the far end."""

import contextlib
import functools
import ipaddress
import socket
import struct
import subprocess
import threading

LINK = "printer"
ROUTED = ipaddress.ip_network("198.18.0.0/15")
BROADCASTS = ("198.51.100.255", "255.255.255.255")
COMPUTER = "198.51.100.1"
OVERSIZED = bytes([0xFE]) * 9000  # More than the computer takes in one datagram.
MAPPED_PREFIX = "::ffff:"


def spawn(function, *arguments):
    threading.Thread(target=function, args=arguments, daemon=True).start()


def ip(*commands):
    subprocess.run(["ip", "-batch", "-"], input="\n".join(commands) + "\n", text=True, check=True)


def accept_routed_addresses():
    ip(f"route add local {ROUTED} dev lo")


def family_of(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def wake(sock, how=socket.SHUT_RDWR):
    """Ends the calls that other threads are blocked in."""
    with contextlib.suppress(OSError):
        sock.shutdown(how)


def reset_on_close(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


class Datagram:
    """A datagram that has arrived, and the way back to its sender."""

    def __init__(self, port, data, destination, sender):
        self.port = port
        self.data = data
        self.destination = destination
        self.sender = sender

    def describe(self):
        return {
            "port": self.port.number,
            "destination": self.destination,
            "sender": self.sender[0].removeprefix(MAPPED_PREFIX),
            "senderPort": self.sender[1],
        }


class UdpPort:
    """One UDP port of every address of both families, so that a thousand devices cost no more than one."""

    # A socket's buffer cannot be made to hold a whole sweep, so the kernel spreads it over several.
    SOCKETS = 4
    BUFFER_SIZE = 1 << 22

    def __init__(self, number, handle, group=None):
        self.number = number
        self.handle = handle
        self.shared_addresses = (*BROADCASTS, group)
        # A multicast may go to any one of several sockets, so a group gets a single one.
        self.sockets = [self.open() for _ in range(1 if group else self.SOCKETS)]
        if group:
            membership = socket.inet_aton(group) + struct.pack("4xi", socket.if_nametoindex(LINK))
            self.sockets[0].setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        for sock in self.sockets:
            spawn(self.receive, sock)

    def open(self):
        sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.BUFFER_SIZE)
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RECVPKTINFO, 1)
        sock.bind(("::", self.number))
        return sock

    def receive(self, sock):
        while True:
            data, [(_, _, packet_info)], _, sender = sock.recvmsg(65536, socket.CMSG_SPACE(20))
            destination = socket.inet_ntop(socket.AF_INET6, packet_info[:16]).removeprefix(MAPPED_PREFIX)
            # Every socket gets a copy of a broadcast.
            if sock is self.sockets[0] or destination not in self.shared_addresses:
                try:
                    self.handle(Datagram(self, data, destination, sender))
                except Exception as error:  # One device's bad options must not silence all the others.
                    print(f"UDP port {self.number}: {error!r}", flush=True)

    def send(self, data, source, to):
        packed = socket.inet_pton(socket.AF_INET6, source if ":" in source else MAPPED_PREFIX + source)
        from_source = (socket.IPPROTO_IPV6, socket.IPV6_PKTINFO, packed + bytes(4))
        with contextlib.suppress(OSError):  # The device may just have lost its address.
            self.sockets[0].sendmsg([data], [from_source], 0, to)


udp_port = functools.cache(UdpPort)
