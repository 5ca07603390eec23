# A parent server that misbehaves on purpose: it serves the files of a
# directory over HTTP/1.1 and gives the paths named in a script a fault.
# The script holds one line per path, "PATH FAULT"; it is read again for
# every request, so a test changes the faults between runs. The faults:
#   truncate   half the body under the whole Content-Length, then a reset
#   flip       the body with one byte changed (the middle one)
#   length     a Content-Length one byte short of the body
#   403 / 500  that status and a short body
#   429        429 with Retry-After: 1
#   stall      the headers, then nothing until the peer leaves
#   silent     the connection accepted, never answered
#   endless    a 200 without Content-Length and a body without end
#   flood      "100 Continue" answers without end
#   drip       the headers, then the body one byte a second
#   headdrip   the whole answer, head first, one byte a second
# Every request is logged to LOG as "STATUS PATH FAULT"; for the last four
# the end of the transfer is logged too, as "held PATH FAULT SECONDS", the
# time from the request to the peer leaving.
# Usage: faultserver.py ROOT SCRIPT PORT_FILE LOG
import os
import select
import socket
import struct
import sys
import threading
import time

root, script, port_file, log_path = sys.argv[1:5]
log_lock = threading.Lock()


def faults():
    table = {}
    try:
        with open(script) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    table[parts[0]] = parts[1]
    except FileNotFoundError:
        pass
    return table


def log(status, path, fault):
    with log_lock, open(log_path, "a") as f:
        f.write("%s %s %s\n" % (status, path, fault))


def hold(conn):
    # Until the peer leaves, or two minutes at most.
    conn.settimeout(120)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def gone(conn, seconds):
    """Waits up to `seconds`; True when the peer has left meanwhile."""
    ready, _, _ = select.select([conn], [], [], seconds)
    if not ready:
        return False
    try:
        return conn.recv(4096, socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def send_until_gone(conn, pieces):
    """Sends each piece of the iterable until the peer leaves."""
    try:
        for piece, pause in pieces:
            conn.sendall(piece)
            if gone(conn, pause):
                return
    except OSError:
        return


def endless(head, body):
    yield head + body, 0
    while True:
        yield b"x" * 65536, 0


def flood():
    while True:
        yield b"HTTP/1.1 100 Continue\r\n\r\n", 0


def dripped(data, first=b""):
    if first:
        yield first, 0
    for i in range(len(data)):
        yield data[i:i + 1], 1.0


def hostile(conn, path, fault, body):
    started = time.time()
    if fault == "endless":
        send_until_gone(conn, endless(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", body))
    elif fault == "flood":
        send_until_gone(conn, flood())
    elif fault == "drip":
        send_until_gone(conn, dripped(body, ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)).encode()))
    else:
        send_until_gone(conn, dripped(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)).encode() + body))
    log("held", path, "%s %.2f" % (fault, time.time() - started))


def reply(conn, status, reason, body, extra=()):
    head = ["HTTP/1.1 %d %s" % (status, reason), "Content-Length: %d" % len(body)] + list(extra)
    conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode() + body)


def serve(conn):
    reader = conn.makefile("rb")
    while True:
        line = reader.readline(8192)
        if not line:
            return
        while True:
            header = reader.readline(8192)
            if header in (b"\r\n", b"\n", b""):
                break
        parts = line.decode("latin-1").split()
        if len(parts) < 2:
            return
        path = parts[1].split("?")[0]
        fault = faults().get(path, "-")
        if fault == "silent":
            log("-", path, fault)
            hold(conn)
            return
        local = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if not local.startswith(os.path.abspath(root)) or not os.path.isfile(local):
            log(404, path, fault)
            reply(conn, 404, "Not Found", b"not found\n")
            continue
        with open(local, "rb") as f:
            body = f.read()
        if fault in ("403", "500"):
            log(fault, path, fault)
            reply(conn, int(fault), "Forbidden" if fault == "403" else "Internal Server Error", b"no\n")
            continue
        if fault == "429":
            log(429, path, fault)
            reply(conn, 429, "Too Many Requests", b"later\n", ["Retry-After: 1"])
            continue
        log(200, path, fault)
        if fault in ("endless", "flood", "drip", "headdrip"):
            hostile(conn, path, fault, body)
            return
        if fault == "truncate":
            conn.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)).encode() + body[: len(body) // 2])
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
            return
        if fault == "stall":
            conn.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)).encode())
            hold(conn)
            return
        if fault == "flip" and body:
            middle = len(body) // 2
            body = body[:middle] + bytes([body[middle] ^ 0xFF]) + body[middle + 1:]
        if fault == "length":
            conn.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (len(body) - 1)).encode() + body)
            conn.close()
            return
        reply(conn, 200, "OK", body)


def handle(conn):
    try:
        serve(conn)
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(port_file + ".part", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".part", port_file)
end = time.time() + 3600
while time.time() < end:
    conn, _ = listener.accept()
    threading.Thread(target=handle, args=(conn,), daemon=True).start()
