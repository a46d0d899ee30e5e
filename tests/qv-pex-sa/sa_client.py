"""The maintenance tool's side of the service agent's ptys, run on the board (the ptys are the board's).

    sa_client.py commands LINK STEPS_JSON     each step a request text (its reply is collected) or "reopen"
                                              (close the slave, wait for the agent's new pty, open it again);
                                              prints the replies as JSON (bytes as latin-1 text)
    sa_client.py shell LINK REQUEST           a remote-shell request: prints the slave name that came back and
                                              what the shell wrote there, until its end of file, as JSON
    sa_client.py raw LINK DATA_HEX            writes the bytes and prints whatever comes back within 2 s (hex)
    sa_client.py interactive LINK TYPED EXPECT END
                                              an interactive shell ("shell:"): types TYPED, reads until EXPECT
                                              shows, then END: "close" closes the connection, "host:kill" sends
                                              that on LINK and reads the connection to its end; prints JSON
    sa_client.py flood LINK SIZE              writes up to SIZE bytes of requests without reading a reply, as long
                                              as the pty takes them, then closes; prints how many went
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
    conn, name = connect(fd, request)
    output = read_to_end(conn)
    if output is None:
        sys.exit("the shell's output did not end")
    print(json.dumps({"name": name, "output": output.decode("latin-1")}))


def connect(fd, request):
    """Sends a remote-shell request on the listener and opens the connection's slave that comes back."""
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
    return conn, name.decode()


def read_to_end(conn, expect=None):
    """What the connection gives until `expect` shows (or, without one, until its end); None when it does not
    come within the time-out."""
    output = b""
    deadline = time.monotonic() + REPLY_TIMEOUT
    while expect is None or expect not in output:
        ready, _, _ = select.select([conn], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            return None
        try:
            chunk = os.read(conn, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            return output if expect is None else None
        output += chunk
    return output


def interactive(link, typed, expect, end):
    fd, _ = open_slave(link)
    conn, _ = connect(fd, "shell:")
    os.write(conn, typed.encode())
    output = read_to_end(conn, expect.encode())
    if output is None:
        sys.exit("the interactive shell did not answer")
    ended = None
    if end == "close":
        os.close(conn)
    else:
        os.write(fd, end.encode())
        ended = read_to_end(conn) is not None
    print(json.dumps({"output": output.decode("latin-1"), "ended": ended}))


def flood(link, size):
    fd, _ = open_slave(link)
    os.set_blocking(fd, False)
    request = b"SA+KERNEL_LOG?" + b"x" * 185  # one read of the agent, answered ERROR without its carriage return
    sent = 0
    stalled = None
    while sent < size:
        try:
            sent += os.write(fd, request)
            stalled = None
        except BlockingIOError:
            # The agent no longer reads: it is stuck on (or waiting out) a reply that nobody takes.
            stalled = stalled or time.monotonic()
            if time.monotonic() - stalled > 2:
                break
            time.sleep(0.01)
    os.close(fd)
    print(sent)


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
    elif kind == "interactive":
        interactive(link, *sys.argv[3:6])
    elif kind == "flood":
        flood(link, int(sys.argv[3]))
    else:
        raw(link, bytes.fromhex(sys.argv[3]))
