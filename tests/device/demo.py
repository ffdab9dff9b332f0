"""Plays the all-in-one device of scripts/demo while the host named on the command line runs."""

import re
import socket
import subprocess
import sys
import threading
import zlib

import control

JOB = b"#" * 1_000_000


class Remote:
    """One connection to the remote control."""

    def __init__(self):
        self.lines = socket.create_connection(control.ADDRESS).makefile("rwb")

    def __call__(self, verb, **arguments):
        self.lines.write(control.format_line(verb, arguments))
        self.lines.flush()
        outcome, fields = control.parse(self.lines.readline())
        if outcome != "ok":
            sys.exit(f"The simulated device failed: {fields['message'].decode()}")
        return {name: value.decode("latin-1") for name, value in fields.items()}


def scan_when_asked(device):
    remote = Remote()
    request = remote("await", device=device, kind="message")["data"]
    remote("connect", device=device, port=re.search(r"<PortNumber>(\d+)<", request)[1])
    remote("scan", device=device, blocks=16)


def main():
    remote = Remote()
    device = remote("create", discoverable=1)["address"]
    threading.Thread(target=scan_when_asked, args=(device,), daemon=True).start()

    if subprocess.run(sys.argv[1:], timeout=120).returncode != 0:
        sys.exit("The host failed.")

    job = remote("await", kind="job")
    if job["violation"] or job["end"] != "fin" or int(job["crc"]) != zlib.crc32(JOB):
        sys.exit(f"The job did not arrive whole: {job['length']} bytes. {job['violation']}")
    print(f"The device got \"{job['jobName']}\" from {job['userName']} whole: {job['length']} bytes in {job['packets']} packets.")


if __name__ == "__main__":
    main()
