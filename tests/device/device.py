"""What every device has: addresses, options, a record of events, and TCP connections.

Options, here and in the other modules, are listed with their defaults in the call of define_options.
Commands are the functions marked @command. A list is written with commas: "0,2".

Events:
    connection  port, sender, senderPort: a TCP connection was accepted.
    violation   problem: the computer broke a rule of one of the protocols.
"""

import collections
import contextlib
import inspect
import socket
import threading

import network

DEFAULTS = {}
COMMANDS = {}
PATIENCE_S = 60
FLEET_BLOCK_BITS = 22
LARGEST_FLEET = 1000

devices = {}  # By each of their addresses. Changed under `vacancy`.
vacancy = threading.Condition()

# Addresses are handed out in rotation, so that a late packet does not find the next test's device.
pool = collections.deque((f"198.51.100.{host}", f"2001:db8::1:{host:x}") for host in range(16, 200))
fleet_blocks = collections.deque(network.ROUTED.subnets(new_prefix=FLEET_BLOCK_BITS))


def define_options(**defaults):
    DEFAULTS.update(defaults)


define_options(
    address="",  # At creation: a fixed IPv4 address (198.51.100.200 to .254) in place of one from the pool.
    address6="",  # The same for IPv6. Creation waits for as long as another device has the address.
    fleet=0,  # At creation: stand for this many routed IPv4 addresses in a row, each with its MAC. UDP only.
    reachable=1,  # 0: the device is unplugged, and answers not even pings.
    listening=1,  # 0: TCP connections are refused.
    oversizedFirst=0,  # 1: a datagram of 9000 bytes goes before each UDP answer and end-of-job datagram.
)


def as_bytes(value):
    return bytes(value) if isinstance(value, (bytes, bytearray)) else str(value).encode()


def convert(value, default):
    """Gives a value from the control connection the type of its default."""
    if isinstance(default, int):
        return int(value)
    if isinstance(default, str):
        return value.decode()
    if isinstance(default, list):
        return [item for item in value.decode().split(",") if item]
    return value


def command(name):
    """Offers a function to the control connection. Arguments that it does not name stay bytes."""

    def register(function):
        defaults = {key: value.default for key, value in inspect.signature(function).parameters.items()}

        def run(device, arguments):
            typed = {key: convert(value, defaults.get(key)) for key, value in arguments.items()}
            return function(device, **typed) or {}

        COMMANDS[name] = run
        return function

    return register


def discoverable_devices():
    with vacancy:
        return [device for device in set(devices.values()) if device["discoverable"] and device["reachable"]]


class Device:
    def __init__(self, tcp_services, options):
        self.tcp_services = tcp_services
        self.options = dict(DEFAULTS)
        self.events = collections.defaultdict(list)
        self.changed = threading.Condition()  # Guards and announces options, events and connections.
        self.connections = {}  # The open TCP connections, oldest first, with their names.
        self.listeners = []
        self.plugged_in = False
        self.removed = False
        self.store(options)
        self.take_addresses()
        try:
            self.follow_options()
        except Exception:
            self.remove()
            raise

    def __getitem__(self, option):
        return self.options[option]

    def store(self, options):
        for name, value in options.items():
            family, dot, _ = name.partition(".")
            if family + dot not in DEFAULTS:
                raise ValueError(f"no option {name}")
            self.options[name] = convert(value, DEFAULTS[family + dot])

    def take_addresses(self):
        def find_free():
            for _ in range(len(pool)):
                if self["fleet"]:
                    fleet_blocks.rotate(-1)
                    self.addresses = [str(fleet_blocks[-1][1 + host]) for host in range(self["fleet"])]
                else:
                    pool.rotate(-1)
                    self.addresses = [self["address"] or pool[-1][0], self["address6"] or pool[-1][1]]
                if devices.keys().isdisjoint(self.addresses):
                    return True
            return False

        if self["fleet"] > LARGEST_FLEET:
            raise ValueError("the fleet is too large")
        with vacancy:
            if not vacancy.wait_for(find_free, PATIENCE_S):
                raise TimeoutError("the address is taken")
            self.address = self.addresses[0]
            self.address6 = "" if self["fleet"] else self.addresses[1]
            devices.update(dict.fromkeys(self.addresses, self))

    def mac(self, asked_at=None):
        return b"\x02\x00" + socket.inet_aton(asked_at if asked_at and self["fleet"] else self.address)

    def address_towards(self, peer):
        return self.address6 if ":" in peer else self.address

    def follow_options(self):
        if self["fleet"]:
            return
        if self.plugged_in != bool(self["reachable"]):
            verb = "del" if self.plugged_in else "add"
            network.ip(
                f"addr {verb} {self.address}/32 dev {network.LINK}",
                f"addr {verb} {self.address6}/128 dev {network.LINK} nodad",
            )
            self.plugged_in = not self.plugged_in
        if not self["listening"]:
            while self.listeners:
                network.wake(self.listeners.pop())
        elif self.plugged_in and not self.listeners:
            for address in self.addresses:
                for port, serve in self.tcp_services.items():
                    listener = socket.create_server((address, port), family=network.family_of(address))
                    self.listeners.append(listener)
                    network.spawn(self.accept, listener, port, serve)

    def accept(self, listener, port, serve):
        with listener, contextlib.suppress(OSError):
            while True:
                sock, sender = listener.accept()
                self.adopt(sock, str(port), serve)
                self.record("connection", port=port, sender=sender[0], senderPort=sender[1])

    def adopt(self, sock, name, serve):
        """Serves a connection on a thread of its own, and closes it afterwards."""

        def run():
            try:
                with sock, contextlib.suppress(OSError):
                    serve(self, sock)
            finally:
                with self.changed:
                    del self.connections[sock]
                    self.changed.notify_all()

        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.changed:
            self.connections[sock] = name
            self.changed.notify_all()
        network.spawn(run)

    def connection(self, name):
        """The newest open connection of that name, once there is one."""

        def find():
            return [sock for sock, its_name in self.connections.items() if its_name == name]

        return self.expect(find, PATIENCE_S, f"connection {name}")[-1]

    def record(self, kind, /, **fields):
        with self.changed:
            self.events[kind].append(fields)
            self.changed.notify_all()

    def complain(self, problem):
        self.record("violation", problem=problem)

    def wait_until(self, condition, seconds=None):
        """Also ends when the device is removed."""
        with self.changed:
            self.changed.wait_for(lambda: self.removed or condition(), seconds)
            return condition()

    def expect(self, condition, seconds, what):
        if result := self.wait_until(condition, seconds):
            return result
        raise TimeoutError(f"no {what} at {self.address}; violations: {self.events['violation'][:3]}")

    def matching(self, kind, wanted):
        def matches(event):
            return all(name in event and as_bytes(event[name]) == value for name, value in wanted.items())

        return list(filter(matches, self.events[kind])) if wanted else self.events[kind]

    def remove(self):
        with self.changed:
            self.removed = True
            self.changed.notify_all()
            for sock in self.connections:
                with contextlib.suppress(OSError):
                    network.reset_on_close(sock)
                network.wake(sock)
            # The computer can hear of their end only while the device still has its addresses.
            self.changed.wait_for(lambda: not self.connections, 1)
        try:
            set_options(self, listening=b"0", reachable=b"0")
        finally:
            with vacancy:
                for address in self.addresses:
                    del devices[address]
                vacancy.notify_all()


@command("set")
def set_options(device, **options):
    """Changes options, also for what is under way."""
    with device.changed:
        device.store(options)
        device.follow_options()
        device.changed.notify_all()


@command("await")
def await_event(device, kind="", index=0, timeoutMs=30000, **wanted):
    """Gives event number `index`, from 0, of those of a kind whose fields have the wanted values."""

    def find():
        return device.matching(kind, wanted)[index : index + 1]

    return device.expect(find, timeoutMs / 1000, f"{kind} number {index}")[0]


@command("count")
def count_events(device, kind="", **wanted):
    """Gives the `count` of such events so far."""
    return {"count": len(device.matching(kind, wanted))}
