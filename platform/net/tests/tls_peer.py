"""A TLS peer for the socket layer's tests, on loopback.

Arguments: the certificate file and its key file. It prints the port it
listens on, then serves connections one after the other until it is
stopped: each sends one line, which comes back; after "end" the session is
ended properly (close notify), after "cut" the connection is closed without
it. A connection whose handshake fails is dropped.
"""
import socket
import ssl
import sys


def serve(context, raw):
    try:
        tls = context.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        return
    try:
        line = b""
        while not line.endswith(b"\n"):
            piece = tls.recv(4096)
            if not piece:
                return
            line += piece
        tls.sendall(line)
        if line == b"end\n":
            tls.unwrap()
    except (ssl.SSLError, OSError):
        pass


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    sys.stdout.write("%d\n" % listener.getsockname()[1])
    sys.stdout.close()
    while True:
        raw, _ = listener.accept()
        with raw:
            serve(context, raw)


if __name__ == "__main__":
    main()
