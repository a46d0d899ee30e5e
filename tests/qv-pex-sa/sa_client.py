"""The maintenance tool's side of the service agent's ptys, run on the board (the ptys are the board's).

    sa_client.py commands LINK STEPS_JSON     each step a request text (its reply is collected) or "reopen"
                                              (close the slave, wait for the agent's new pty, open it again);
                                              prints the replies as JSON (bytes as latin-1 text)
    sa_client.py shell LINK REQUEST           a remote-shell request: prints the slave name that came back and
                                              what the shell wrote there, until its end of file, as JSON
    sa_client.py raw LINK DATA_HEX            writes the bytes and prints whatever comes back within 2 s (hex)
"""

import json
import os
import select
import sys
import time
import tty

REPLY_TIMEOUT = 30  # +START_SERVICE alone may take 8 s


def open_slave(link, old_link=None, timeout=30):
    """Opens the pty that `link` names, once the link is another than `old_link` (the agent makes a new link for
    a new pty, which may get the old number), and makes it raw."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            made = os.lstat(link).st_ino
            if made != old_link:
                fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
                tty.setraw(fd)
                return fd, made
        except OSError:
            pass
        if time.monotonic() > deadline:
            sys.exit(f"no pty at {link}")
        time.sleep(0.02)


def read_reply(fd, timeout=REPLY_TIMEOUT):
    """One reply: what arrives until the line ends and nothing more comes for a moment."""
    data = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        wait = 0.3 if data.endswith(b"\r\n") else deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(wait, 0))
        if not ready:
            if data.endswith(b"\r\n"):
                break
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def commands(link, steps):
    fd, target = open_slave(link)
    replies = []
    for step in steps:
        if step == "reopen":
            os.close(fd)
            fd, target = open_slave(link, target)
            continue
        os.write(fd, step.encode("latin-1"))
        replies.append(read_reply(fd).decode("latin-1"))
    os.close(fd)
    print(json.dumps(replies))


def shell(link, request):
    fd, _ = open_slave(link)
    os.write(fd, request.encode())
    name = b""
    while not name:
        ready, _, _ = select.select([fd], [], [], REPLY_TIMEOUT)
        if not ready:
            sys.exit("no slave name came back")
        name = os.read(fd, 512)
    # The connection's slave is opened before the acknowledgement: the shell's output is lost otherwise.
    conn = os.open(name.decode(), os.O_RDWR | os.O_NOCTTY)
    tty.setraw(conn)
    os.write(fd, b"ok")
    output = b""
    while True:
        ready, _, _ = select.select([conn], [], [], REPLY_TIMEOUT)
        if not ready:
            sys.exit(f"the shell's output did not end: {output!r}")
        try:
            chunk = os.read(conn, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            break
        output += chunk
    print(json.dumps({"name": name.decode(), "output": output.decode("latin-1")}))


def raw(link, data):
    fd, _ = open_slave(link)
    os.write(fd, data)
    got = b""
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
        if not ready:
            break
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        got += chunk
    os.close(fd)
    print(got.hex())


if __name__ == "__main__":
    kind, link = sys.argv[1], sys.argv[2]
    if kind == "commands":
        commands(link, json.loads(sys.argv[3]))
    elif kind == "shell":
        shell(link, sys.argv[3])
    else:
        raw(link, bytes.fromhex(sys.argv[3]))
